#pragma once

#include "gfx/geometry/Point.h"
#include "map/FoundObject.h"
#include "map/common/CharPattern.h"
#include "os/core/OwnedPtr.h"
#include "os/core/String.h"
#include "ui/lists/ListModel.h"

#include <cstdint>
#include <functional>
#include <vector>

class Settings;
class TextLayout;

namespace search {

// Where a result list's records come from: a count and the record of an index. fetch
// answers false when it cannot fill the record; it may also throw on a damaged map.
class ResultSource {
public:
    virtual ~ResultSource();
    virtual uint32_t count() = 0;
    virtual bool fetch(uint32_t index, FoundObject& out, uint16_t language) = 0;
};

// A small ring of fetched records, so that scrolling a long list reads each record from
// its source once per visit. A miss fetches into the caller's record and overwrites the
// oldest entry; a record that could not be fetched is remembered as failed.
class ResultItemCache {
public:
    using Fetch = std::function<bool(uint32_t index, FoundObject& out)>;
    // Told of a filled entry that is overwritten or cleared.
    using Release = std::function<void(uint32_t index, FoundObject& record)>;

    ResultItemCache(Fetch fetch, Release release);
    virtual ~ResultItemCache();
    ResultItemCache(const ResultItemCache&) = delete;
    ResultItemCache& operator=(const ResultItemCache&) = delete;

    // Makes room for the capacity (at least 1); when that cannot be had, for a tenth of it,
    // and so on down to one entry.
    void init(uint32_t capacity);
    // The ok flag of the row; the record is copied out only when it is set.
    bool lookup(uint32_t index, FoundObject& out);
    void clear();
    uint32_t capacity() const { return uint32_t(m_entries.size()); }

protected:
    // Allocates count entries; false when the memory cannot be had. Tests refuse sizes.
    virtual bool allocate(uint32_t count);

private:
    struct Entry {
        int64_t row = -1;
        FoundObject record;
        bool ok = false;
    };
    void releaseEntry(Entry& entry);

    Fetch m_fetch;
    Release m_release;
    std::vector<Entry> m_entries;
    uint32_t m_next = 0;
};

// The list model of found map objects: the title, details, icon and distance of each row,
// read from a result source through a ring cache. The highlight pattern is the text typed
// in the screen's search field; a name in another language that the pattern finds is shown
// instead of the default name.
class ResultsListModel : public ui::ListModel {
public:
    // The model's language for the source: the map's default.
    static constexpr uint16_t sourceLanguage = 0xFFFF;

    // The reference point starts as the main map view's centre; the settings give the
    // language of the rows' names.
    ResultsListModel(ImageCache& cache, Settings& settings, os::OwnedPtr<ResultSource> source);
    ~ResultsListModel() override;

    int32_t itemCount() const override;
    void paintRowContent(os::Canvas* canvas, gfx::Rect& rect, bool measureOnly) override;
    int32_t contentHeight() const override;

    gfx::Point referencePoint() const { return m_reference; }
    void setReferencePoint(const gfx::Point& point) { m_reference = point; }
    void setPattern(const CharPattern& pattern) { m_pattern = pattern; }
    const CharPattern& pattern() const { return m_pattern; }
    ResultSource* source() const { return m_source.get(); }
    // Replaces the source and starts a new cache of the default size.
    void setSource(os::OwnedPtr<ResultSource> source);

    // The row's title and details; false (both empty) when the row cannot be read.
    virtual bool itemTexts(uint32_t index, os::String& title, os::String& details);
    // The row's record through the cache; false without a cache or when it cannot be read.
    virtual bool item(uint32_t index, FoundObject& out);
    // Metres from the reference point to the object.
    virtual float distance(const FoundObject& object) const;

    // A new cache; 0 takes defaultCacheSize.
    void resetCache(uint32_t capacity);
    // Two screens of rows and one more, never more than the count (and at least one).
    uint32_t defaultCacheSize() const;
    ResultItemCache* itemCache() const { return m_cache.get(); }

private:
    bool fetchFromSource(uint32_t index, FoundObject& out);

    Settings& m_settings;
    CharPattern m_pattern;
    os::OwnedPtr<ResultSource> m_source;
    gfx::Point m_reference;
    os::OwnedPtr<ResultItemCache> m_cache;
    os::OwnedPtr<TextLayout> m_layout;
};

}  // namespace search
