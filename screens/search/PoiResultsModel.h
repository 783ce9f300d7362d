#pragma once

#include "os/core/OwnedPtr.h"
#include "screens/search/ResultsListModel.h"

#include <atomic>
#include <cstdint>
#include <vector>

class MapObjectRef;
class MapQuery;
class ObjectResultIterator;

namespace search {

// The state of a point-of-interest search that its page and its list share: searching
// while a run or a fetch is under way, cancel set by Back (the map queries poll it).
struct PoiSearchFlags {
    uint8_t searching = 0;
    std::atomic<uint8_t> cancel{0};

    bool busy() const { return searching != 0 || cancel.load(std::memory_order_relaxed) != 0; }
};

// The result cursor of one search, nearest first: a map query or the search along the
// route behind one interface. The references stay the cursor's until it is deleted.
class PoiResultCursor {
public:
    virtual ~PoiResultCursor();
    // The entry the cursor stands on; null at the end.
    virtual MapObjectRef* current() = 0;
    // Moves on; the new entry, null at the end.
    virtual MapObjectRef* next() = 0;

    static os::OwnedPtr<PoiResultCursor> ofQuery(MapQuery* query);
    static os::OwnedPtr<PoiResultCursor> ofIterator(os::OwnedPtr<ObjectResultIterator> iterator);
};

// The rows of a point-of-interest search: entries pulled from the cursor only as far as the
// list shows them, the name-language variants of one object collapsed into one row, the
// distance the cursor measured shown in metres. A row the list reaches before it is loaded
// shows "Searching..." and is fetched at the next selection unless the search is busy.
class PoiResultsModel : public ResultsListModel {
public:
    // The fewest rows a new cursor fills at once.
    static constexpr uint32_t minimumRows = 5;

    // The reference point is the search centre; maps resolve the entries' descriptions (null:
    // the entries carry them). mapLanguage picks among an object's language variants.
    PoiResultsModel(ImageCache& cache, Settings& settings, PoiSearchFlags& flags, const gfx::Point& centre, Map* maps,
                    uint16_t mapLanguage);
    ~PoiResultsModel() override;

    int32_t itemCount() const override;
    bool hasMoreItems() const override;
    bool isSearching() const override { return m_flags.busy(); }
    void setSelectedIndex(int32_t index) override;
    void paintRowContent(os::Canvas* canvas, gfx::Rect& rect, bool measureOnly) override;
    bool itemTexts(uint32_t index, os::String& title, os::String& details) override;
    bool item(uint32_t index, FoundObject& out) override;
    float distance(const FoundObject& object) const override;

    // Drops the old cursor and its rows, keeps the new one (or none) and loads a screenful.
    void setSource(os::OwnedPtr<PoiResultCursor> cursor);
    // Loads entries until row exists; false when the cursor ends first (or there is none).
    bool fetchUpTo(uint32_t row);

    bool hasCursor() const { return m_cursor.get() != nullptr; }
    uint32_t loadedCount() const { return uint32_t(m_loaded.size()); }
    MapObjectRef* loadedEntry(uint32_t row) const { return row < m_loaded.size() ? m_loaded[row] : nullptr; }
    uint32_t pendingRow() const { return m_pending; }
    void setMapLanguage(uint16_t language) { m_mapLanguage = language; }
    void setMaps(Map* maps) { m_maps = maps; }

protected:
    // Rows that fit on the screen.
    virtual int32_t screenRows() const { return rowsPerScreen(); }

private:
    MapObjectRef* takeObjectGroup();
    uint16_t firstNameLanguage(MapObjectRef& ref);

    PoiSearchFlags& m_flags;
    Map* m_maps;
    uint16_t m_mapLanguage;
    os::OwnedPtr<PoiResultCursor> m_cursor;
    std::vector<MapObjectRef*> m_loaded;
    uint32_t m_rowCount = minimumRows;
    uint32_t m_pending = 0;
    // The cursor threw: what was loaded stays, nothing more is read.
    bool m_failed = false;
};

}  // namespace search
