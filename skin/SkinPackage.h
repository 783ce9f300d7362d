#pragma once

#include "os/io/Path.h"
#include "os/core/String.h"
#include "os/core/Vector.h"
#include "skin/ScreenKey.h"
#include "skin/SkinArchive.h"
#include "skin/SkinLayout.h"

#include <cstdint>

class ImageCache;

namespace os {
class InputStream;
}

// The loaded skin: one package file (".qs2"), its root files (fonts, keyboard layouts)
// and its layout folders ranked for the screen. It decodes nothing; it hands out streams
// of its files, each owned by the caller and to be deleted before the next load of
// another package.
class SkinPackage {
public:
    enum LoadResult : int32_t {
        loadFailed = 0,
        alreadyLoaded = 1,
        loaded = 2,
    };

    // The cache is cleared after every full load; it may be null.
    explicit SkinPackage(ImageCache* cache);
    virtual ~SkinPackage();
    SkinPackage(const SkinPackage&) = delete;
    SkinPackage& operator=(const SkinPackage&) = delete;

    // Loads the package for the screen: loadFailed (the package stays as it was),
    // alreadyLoaded (a full load of the same path for the same key: nothing done) or
    // loaded. A splash-only load reads neither the root files' check nor the style.
    virtual int32_t load(const os::Path& path, const ScreenKey& key, bool splashOnly);

    // The root file of that name (any letter case); null when absent or empty.
    virtual os::InputStream* openFile(const os::String& name) const;
    // The index-th root file whose name begins with "kbrd_layouts_<kind>", in name order.
    virtual os::InputStream* openKeyboardLayout(const os::String& kind, uint32_t index) const;
    // The day or night style text of the best usable layout that has one.
    virtual os::InputStream* openStyle(bool day) const;
    // The pattern strip; only variant 0 exists.
    virtual os::InputStream* openPatternStrip(uint32_t variant) const;
    // The first usable layout; false when there is none.
    virtual bool currentLayout(ScreenKey& key) const;

    const os::Path& path() const { return m_path; }
    bool isSplashOnly() const { return m_splashOnly; }

private:
    // What a load derives from an archive: the sorted root files and the ranked layouts.
    struct State {
        os::Vector<SkinArchive::Entry> rootFiles;
        os::Vector<SkinLayout> layouts;
        ScreenKey key;
    };

    static void index(const SkinArchive& archive, State& state);
    static void rank(State& state, const ScreenKey& key);
    static bool hasRequiredRootFiles(const State& state);
    const SkinArchive::Entry* findRootFile(const os::String& name) const;
    os::InputStream* openEntry(const SkinArchive::Entry& entry) const;

    ImageCache* m_cache;
    SkinArchive* m_archive = nullptr;
    State* m_state = nullptr;
    os::Path m_path;
    bool m_splashOnly = true;
};
