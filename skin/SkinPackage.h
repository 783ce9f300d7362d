#pragma once

#include "os/core/OwnedPtr.h"
#include "os/core/String.h"
#include "os/core/Vector.h"
#include "os/io/Path.h"
#include "skin/ScreenKey.h"
#include "skin/SkinArchive.h"
#include "skin/SkinImageTable.h"
#include "skin/SkinLayout.h"
#include "skin/SkinSource.h"

#include <cstdint>

class ImageCache;
class ImageRef;
class LaneImageNaming;

namespace gfx {
struct Rect;
}

namespace os {
class InputStream;
}

// The index of a warning picture in the warning list: by type, for types 4 and 11 by a
// second number too, and 44 further for the night form.
int32_t warningImageIndex(bool nightForm, int32_t type, int32_t value);

// The loaded skin: one package file (".qs2"), its root files (fonts, keyboard layouts),
// its layout folders ranked for the screen and its pictures bound to picture ids. It
// decodes nothing; it hands out streams of its files, each owned by the caller. A stream
// reads a file handle of its own, so it stays readable after another package is loaded.
class SkinPackage : public SkinSource {
public:
    enum LoadResult : int32_t {
        loadFailed = 0,
        alreadyLoaded = 1,
        loaded = 2,
    };

    using KeyboardLayoutReset = void (*)();

    // The cache is cleared after every full load and every exchange of tables; it may be
    // null. The first package of the process sorts the picture-name registry.
    explicit SkinPackage(ImageCache* cache);
    ~SkinPackage() override;
    SkinPackage(const SkinPackage&) = delete;
    SkinPackage& operator=(const SkinPackage&) = delete;

    // Binds lane pictures through the lane code's naming; without it they are ignored.
    void setLaneImageNaming(const LaneImageNaming* naming) { m_laneNaming = naming; }
    // Called when a load switches to another archive, so that the keyboard reads its
    // layouts again.
    void setKeyboardLayoutReset(KeyboardLayoutReset reset) { m_keyboardReset = reset; }

    // Loads the package for the screen: loadFailed (the package stays as it was, except
    // that an exchange of tables for a known key stays when only the style fails),
    // alreadyLoaded (a full load of the same path for the same key: nothing done) or
    // loaded. A splash-only load binds only the "splash_" pictures and checks neither the
    // root files nor the style.
    int32_t load(const os::Path& path, const ScreenKey& key, bool splashOnly) override;

    // The root file of that name (any letter case); null when absent or empty.
    os::InputStream* openFile(const os::String& name) const override;
    // The index-th root file whose name begins with "kbrd_layouts_<kind>", in name order.
    os::InputStream* openKeyboardLayout(const os::String& kind, uint32_t index) const override;
    // The day or night style text of the best usable layout that has one.
    os::InputStream* openStyle(bool day) const override;
    // The pattern strip; only variant 0 exists.
    os::InputStream* openPatternStrip(uint32_t variant) const override;
    // The picture file bound to the id (the night file when the night style is selected
    // and one is bound); null when none is.
    os::InputStream* openImage(int32_t id) const override;
    bool hasImage(int32_t id) const override;
    // The place of "flag_<code>.png" among the flag pictures, or -1.
    int32_t flagIndex(const os::String& countryCode) const override;
    // Binds the "ct_" pictures of the given country codes, nine slots per code.
    void assignCountryImages(const os::String* codes, uint32_t count) override;
    // The distinct numbers of the "poi" pictures, ascending.
    const os::Vector<int32_t>& poiNumbers() const override;
    // The first usable layout; false when there is none.
    bool currentLayout(ScreenKey& key) const override;
    // The picture of the waypoint symbol, through the image cache.
    void waypointImage(ImageRef& out, int32_t index) const;
    // Measures the POI picture or the waypoint symbol picture through the image cache.
    bool pictureSize(PictureRange range, int32_t number, int32_t& width, int32_t& height) const override;
    // A POI picture: the frame (a POI-type index) stretched to its natural size with the
    // symbol laid over it, or either alone; -1 is none. content, when given, becomes the
    // frame's content area.
    void poiImage(ImageRef& out, int32_t frame, int32_t symbol, gfx::Rect* content) const;
    // The image cache is going away before the package.
    void forgetImageCache();
    // Whether the five required root files are there (fonts and keyboard layouts).
    bool hasRequiredRootFiles() const;

    const os::Path& path() const;
    bool isSplashOnly() const;

    // Marks the layouts usable or not for the screen and orders them best first.
    static void rankLayouts(os::Vector<SkinLayout>& layouts, const ScreenKey& key);

private:
    // Everything a load may change; a failed load puts the previous one back whole.
    struct State {
        os::Path path;
        os::Vector<PackageEntry> entries;
        os::Vector<PackageEntry> rootFiles;
        os::Vector<SkinLayout> layouts;
        os::OwnedPtr<SkinImageTable> images;
        os::OwnedPtr<SkinImageTable> spareImages;
        os::Vector<int32_t> poiNumbers;
        bool splashOnly = true;
    };

    static State* copyOf(const State& state);
    bool indexEntries(State& state, bool splashOnly) const;
    static void compactImages(State& state);
    static bool requiredPicturesPresent(const State& state, bool splashOnly);
    static bool requiredRootFilesPresent(const State& state);
    static PackageEntry* resolveImage(const State& state, int32_t id);
    int32_t exchangeTables(const ScreenKey& key);
    void switchedArchive();
    os::InputStream* openEntry(PackageEntry& entry) const;
    const PackageEntry* findRootFile(const os::String& name) const;

    ImageCache* m_cache;
    const LaneImageNaming* m_laneNaming = nullptr;
    KeyboardLayoutReset m_keyboardReset = nullptr;
    os::OwnedPtr<SkinArchive> m_archive;
    os::OwnedPtr<State> m_state;
};
