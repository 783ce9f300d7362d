#include "screens/search/PoiResultsModel.h"

#include "map/layered/MapObjectRef.h"
#include "map/layered/QueryRecord.h"
#include "map/search/ObjectResultIterators.h"
#include "os/core/Exception.h"
#include "os/text/Translator.h"
#include "skin/SkinStyle.h"
#include "ui/Application.h"
#include "ui/lists/RowDrawing.h"

#include <algorithm>
#include <cstring>

namespace search {

namespace {

class QueryResultCursor final : public PoiResultCursor {
public:
    explicit QueryResultCursor(MapQuery* query)
        : m_query(query)
    {
    }
    MapObjectRef* current() override { return m_query->current(); }
    MapObjectRef* next() override { return m_query->next() ? m_query->current() : nullptr; }

private:
    os::OwnedPtr<MapQuery> m_query;
};

class IteratorResultCursor final : public PoiResultCursor {
public:
    explicit IteratorResultCursor(os::OwnedPtr<ObjectResultIterator> iterator)
        : m_iterator(std::move(iterator))
    {
    }
    MapObjectRef* current() override { return m_iterator->current(); }
    MapObjectRef* next() override { return m_iterator->next(); }

private:
    os::OwnedPtr<ObjectResultIterator> m_iterator;
};

// Sets the application's busy flag for the length of a fetch.
class FetchBusyScope {
public:
    FetchBusyScope()
        : m_application(os::Application::instance())
    {
        if (m_application)
            m_application->setBusy(true);
    }
    ~FetchBusyScope()
    {
        if (m_application)
            m_application->setBusy(false);
    }
    FetchBusyScope(const FetchBusyScope&) = delete;
    FetchBusyScope& operator=(const FetchBusyScope&) = delete;

private:
    os::Application* m_application;
};

os::String poiModelText(const char16_t* text)
{
    return os::Translator::instance().translate(text);
}

// Entries of one record of one map: the name index hands out one per language of its
// names. The descriptions alone do not tell objects apart where a map leaves their
// locator out.
bool sameRecord(const MapObjectRef& a, const MapObjectRef& b)
{
    return a.objectId == b.objectId && a.locator == b.locator && a.locatorB == b.locatorB && a.locatorC == b.locatorC;
}

}  // namespace

PoiResultCursor::~PoiResultCursor() = default;

os::OwnedPtr<PoiResultCursor> PoiResultCursor::ofQuery(MapQuery* query)
{
    if (!query)
        return {};
    return os::OwnedPtr<PoiResultCursor>(new QueryResultCursor(query));
}

os::OwnedPtr<PoiResultCursor> PoiResultCursor::ofIterator(os::OwnedPtr<ObjectResultIterator> iterator)
{
    if (!iterator)
        return {};
    return os::OwnedPtr<PoiResultCursor>(new IteratorResultCursor(std::move(iterator)));
}

PoiResultsModel::PoiResultsModel(ImageCache& cache, Settings& settings, PoiSearchFlags& flags, const gfx::Point& centre,
                                 Map* maps, uint16_t mapLanguage)
    : ResultsListModel(cache, settings, {})
    , m_flags(flags)
    , m_maps(maps)
    , m_mapLanguage(mapLanguage)
{
    setEmptyText(poiModelText(u"Searching, please wait..."));
    setReferencePoint(centre);
}

PoiResultsModel::~PoiResultsModel()
{
    // The entries belong to the cursor: forget them before it goes.
    m_loaded.clear();
    m_cursor.reset();
}

int32_t PoiResultsModel::itemCount() const
{
    return m_cursor ? int32_t(m_rowCount) : 0;
}

bool PoiResultsModel::hasMoreItems() const
{
    if (!m_cursor || m_failed)
        return false;
    if (m_flags.busy())
        return true;
    try {
        return m_cursor->current() != nullptr;
    } catch (const os::Exception&) {
        return false;
    }
}

void PoiResultsModel::setSelectedIndex(int32_t index)
{
    if (m_pending != 0 && !m_flags.busy())
        fetchUpTo(m_pending);
    m_pending = 0;
    ResultsListModel::setSelectedIndex(index);
}

void PoiResultsModel::setSource(os::OwnedPtr<PoiResultCursor> cursor)
{
    m_loaded.clear();
    m_cursor = std::move(cursor);
    m_failed = false;
    m_pending = 0;
    const int32_t rows = screenRows();
    m_rowCount = rows >= 6 ? uint32_t(rows) : minimumRows;
    fetchUpTo(m_rowCount);
}

uint16_t PoiResultsModel::firstNameLanguage(MapObjectRef& ref)
{
    const FoundObject& info = ref.info(m_maps);
    const LanguageTextList& texts = info.names.texts();
    return texts.size() != 0 ? texts[0].language : uint16_t(0xFFFF);
}

// The cursor's current entry and the ones after it that denote the same object, reduced
// to the variant in the map language, else the last in the object's first name language,
// else the first. The cursor is left on the entry after the group.
MapObjectRef* PoiResultsModel::takeObjectGroup()
{
    MapObjectRef* current = m_cursor->current();
    if (!current)
        return nullptr;
    std::vector<MapObjectRef*> group{current};
    try {
        MapObjectRef* next = m_cursor->next();
        while (next && sameRecord(*next, *current)) {
            group.push_back(next);
            next = m_cursor->next();
        }
    } catch (const os::Exception&) {
        // The entries in hand are still good; the cursor is not asked again.
        m_failed = true;
    }
    if (group.size() == 1)
        return current;
    for (MapObjectRef* ref : group) {
        if (ref->locatorD == m_mapLanguage)
            return ref;
    }
    const uint16_t language = firstNameLanguage(*current);
    for (auto it = group.rbegin(); it != group.rend(); ++it) {
        if ((*it)->locatorD == language)
            return *it;
    }
    return current;
}

bool PoiResultsModel::fetchUpTo(uint32_t row)
{
    if (!m_cursor)
        return false;
    if (m_loaded.size() > row)
        return true;
    FetchBusyScope busy;
    setEmptyText(poiModelText(u"Searching, please wait..."));
    m_flags.searching = 1;
    try {
        while (m_loaded.size() <= row && !m_failed) {
            MapObjectRef* entry = takeObjectGroup();
            if (!entry)
                break;
            m_loaded.push_back(entry);
            m_rowCount = uint32_t(m_loaded.size());
            setHasNewItems(true);
        }
    } catch (const os::Exception&) {
        // A map that fails half-way keeps the rows read so far; the list ends there.
        m_failed = true;
    }
    m_rowCount = uint32_t(m_loaded.size());
    if (m_loaded.empty())
        setEmptyText(poiModelText(u"No items found"));
    m_flags.searching = 0;
    if (m_loaded.size() <= row) {
        setHasNewItems(true);
        return false;
    }
    return true;
}

bool PoiResultsModel::item(uint32_t index, FoundObject& out)
{
    if (!m_cursor || index >= m_loaded.size())
        return false;
    try {
        out = m_loaded[index]->info(m_maps);
    } catch (const os::Exception&) {
        return false;
    }
    return true;
}

bool PoiResultsModel::itemTexts(uint32_t index, os::String& title, os::String& details)
{
    FoundObject object;
    if (!item(index, object)) {
        title = os::String();
        details = os::String();
        return false;
    }
    return ResultsListModel::itemTexts(index, title, details);
}

float PoiResultsModel::distance(const FoundObject& object) const
{
    const int32_t row = currentRow();
    if (row < 0 || uint32_t(row) >= m_loaded.size())
        return ResultsListModel::distance(object);
    // The cursors keep the distance they measured in the tag, as a float.
    const uint32_t tag = m_loaded[size_t(row)]->getTag();
    float metres = 0;
    std::memcpy(&metres, &tag, sizeof metres);
    return metres;
}

void PoiResultsModel::paintRowContent(os::Canvas* canvas, gfx::Rect& rect, bool measureOnly)
{
    const int32_t row = currentRow();
    if (measureOnly || row < 0 || uint32_t(row) < m_loaded.size()) {
        ResultsListModel::paintRowContent(canvas, rect, measureOnly);
        return;
    }
    if (uint32_t(row) > m_pending)
        m_pending = uint32_t(row);
    if (canvas)
        ui::drawBoxTextLine(*canvas, rect, poiModelText(u"Searching..."), rowBox(), 46);
}

}  // namespace search
