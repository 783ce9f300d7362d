/*
 * Feeds a list with found map objects and paints their rows. A row's record travels from the
 * result source through fetchFromSource into a ring cache, and item hands out copies of it;
 * painting, texts and distance all work on such copies. The cache knows rows only by index, so it
 * has to be replaced whenever the source is. Its default size depends on the source's count, which
 * is why the source is set before resetCache runs.
 */
#include "screens/search/ResultsListModel.h"

#include "gps/UnitOptions.h"
#include "gps/ValueFormat.h"
#include "os/core/Exception.h"
#include "os/text/Translator.h"
#include "render/geometry/GroundGeometry.h"
#include "render/view/MapView.h"
#include "screens/search/ResultTexts.h"
#include "skin/SkinStyle.h"
#include "skin/text/Font.h"
#include "skin/text/TextLayout.h"
#include "ui/Application.h"
#include "ui/lists/MatchedLetters.h"
#include "ui/lists/RowDrawing.h"

#include <algorithm>
#include <exception>
#include <new>

namespace search {

namespace {

int32_t lineHeightOf(const SkinStyle* style, uint32_t font)
{
    if (!style || style->fontCount() == 0)
        return 0;
    Font* f = style->font(font);
    return f ? f->lineHeight() : 0;
}

int32_t screenHeight()
{
    os::ScreenSize size{};
    if (os::Application* application = os::Application::instance())
        application->screenSize(size);
    else
        size = os::Dispatcher::screenSize();
    return size.height;
}

}  // namespace

ResultSource::~ResultSource() = default;

ResultItemCache::ResultItemCache(Fetch fetch, Release release)
    : m_fetch(std::move(fetch))
    , m_release(std::move(release))
{
}

ResultItemCache::~ResultItemCache()
{
    clear();
}

bool ResultItemCache::allocate(uint32_t count)
{
    try {
        m_entries.clear();
        // Asks for the old block to be given back before the new one is requested, so that both
        // need not fit in memory together.
        m_entries.shrink_to_fit();
        m_entries.resize(count);
        return true;
    } catch (const std::bad_alloc&) {
        m_entries.clear();
        return false;
    }
}

void ResultItemCache::init(uint32_t capacity)
{
    // Entries still held get their release call here; allocate would drop them without one.
    clear();
    uint32_t wanted = std::max<uint32_t>(capacity, 1);
    while (!allocate(wanted)) {
        if (wanted == 1) {
            // Not even one entry: the cache stays empty and every lookup fetches.
            m_entries.clear();
            break;
        }
        // A refused request for 250 entries is followed by 25, then 2, then 1, as 2 / 10 is 0 and
        // is raised to 1. The loop ends because the size falls each time until 1 is refused too.
        wanted = std::max<uint32_t>(wanted / 10, 1);
    }
    m_next = 0;
}

void ResultItemCache::releaseEntry(Entry& entry)
{
    // Unused and failed entries hold no fetched record, so the release callback does not hear of
    // them.
    if (entry.row >= 0 && entry.ok && m_release)
        m_release(uint32_t(entry.row), entry.record);
}

bool ResultItemCache::lookup(uint32_t index, FoundObject& out)
{
    for (const Entry& entry : m_entries) {
        // Rows are kept in 64 bits so that the -1 of an unused entry cannot equal any 32-bit
        // index.
        if (entry.row != int64_t(index))
            continue;
        if (entry.ok)
            out = entry.record;
        // A remembered failure answers false without asking the source again, until its slot is
        // overwritten or the cache is cleared. The caller's record is left as it was.
        return entry.ok;
    }
    // The fetch comes before any slot is touched, so an exception from the callback leaves the
    // ring as it was.
    const bool ok = m_fetch && m_fetch(index, out);
    if (m_entries.empty())
        return ok;
    Entry& slot = m_entries[m_next];
    // Must come before the slot's fields are overwritten, since the callback receives the old row
    // and record.
    releaseEntry(slot);
    slot.row = index;
    slot.ok = ok;
    slot.record = ok ? out : FoundObject();
    // With three entries the slots fill in the order 0, 1, 2, 0. Hits do not move an entry, so age
    // counts from the fetch and not from the last use.
    m_next = m_next + 1 >= m_entries.size() ? 0 : m_next + 1;
    return ok;
}

void ResultItemCache::clear()
{
    // Empties the entries but keeps their number, so the cache goes on working at the same
    // capacity.
    for (Entry& entry : m_entries) {
        releaseEntry(entry);
        entry.row = -1;
        entry.ok = false;
        entry.record = FoundObject();
    }
    m_next = 0;
}

ResultsListModel::ResultsListModel(ImageCache& cache, Settings& settings, os::OwnedPtr<ResultSource> source)
    : ListModel(cache, false)
    , m_settings(settings)
    , m_pattern(os::String(), false)
    , m_source(std::move(source))
    , m_reference{globalMapView().centerX, globalMapView().centerY}
    , m_layout(new TextLayout())
{
    setEmptyText(os::Translator::instance().translate(
        u"Please define the search criteria (fill out the upper fields) and press \"Find\"."));
    resetCache(0);
}

ResultsListModel::~ResultsListModel() = default;

void ResultsListModel::setSource(os::OwnedPtr<ResultSource> source)
{
    m_source = std::move(source);
    // Row 5 of the old source would otherwise be answered for row 5 of the new one.
    resetCache(0);
}

int32_t ResultsListModel::itemCount() const
{
    if (!m_source)
        return 0;
    // The list counts rows in signed numbers; a larger count would turn negative without the
    // clamp.
    return int32_t(std::min<uint32_t>(m_source->count(), INT32_MAX));
}

bool ResultsListModel::fetchFromSource(uint32_t index, FoundObject& out)
{
    if (!m_source || index >= m_source->count())
        return false;
    try {
        return m_source->fetch(index, out, sourceLanguage);
    } catch (const os::Exception&) {
        // A record that cannot be read is drawn as an empty row.
        return false;
    } catch (const std::exception&) {
        return false;
    }
}

void ResultsListModel::resetCache(uint32_t capacity)
{
    // The callback captures this, which holds because the model owns the cache. Records are plain
    // copies, so no release function is given.
    m_cache.reset(new ResultItemCache([this](uint32_t index, FoundObject& out) { return fetchFromSource(index, out); },
                                      nullptr));
    m_cache->init(capacity == 0 ? defaultCacheSize() : capacity);
}

uint32_t ResultsListModel::defaultCacheSize() const
{
    const os::RefPtr<SkinStyle> style = SkinStyle::current();
    const int32_t scale = style ? std::max<int32_t>(style->pixelScale(), 1) : 1;
    const int32_t row = rowHeight(0);
    uint32_t size = 1;
    // A screen 800 high with rows of 50 gives 2 * 16 + 1 = 33 entries at scale 1, and 2 * 8 + 1 =
    // 17 at scale 2. Ten results lower either to 10, and an empty list still gets 1.
    if (row > 0)
        size = 2 * uint32_t(std::max(screenHeight(), 0) / row / scale) + 1;
    const uint32_t count = uint32_t(std::max(itemCount(), 0));
    return std::max<uint32_t>(std::min(size, count), 1);
}

bool ResultsListModel::item(uint32_t index, FoundObject& out)
{
    return m_cache && m_cache->lookup(index, out);
}

float ResultsListModel::distance(const FoundObject& object) const
{
    return mapDistanceMetres(m_reference, object.labelPoint);
}

bool ResultsListModel::itemTexts(uint32_t index, os::String& title, os::String& details)
{
    title = os::String();
    details = os::String();
    FoundObject object;
    if (!item(index, object))
        return false;
    // The pattern is tried against the object's names in its languages, and the name of the
    // language that matched replaces the default one. Only the local copy changes, so the cached
    // record keeps its own name when the pattern is changed later.
    if (!m_pattern.isEmpty()) {
        os::Vector<CharPattern::Entry> names;
        for (const LanguageText& text : object.names.texts())
            names.push_back(CharPattern::Entry{text.language, text.text});
        uint16_t language = 0;
        uint32_t offset = 0;
        if (m_pattern.findInList(names, language, offset, true)) {
            const os::String* matched = object.names.find(language);
            if (matched && !matched->isEmpty())
                object.name = *matched;
        }
    }
    foundObjectTexts(m_settings, object, title, details);
    return true;
}

int32_t ResultsListModel::contentHeight() const
{
    const os::RefPtr<SkinStyle> style = SkinStyle::current();
    const int32_t scale = style ? int32_t(style->pixelScale()) : 0;
    const int32_t icon = style ? style->primaryIconSize.height : 0;
    const int32_t first = std::max(lineHeightOf(style.get(), 46), icon);
    const int32_t second = std::max(lineHeightOf(style.get(), 47), lineHeightOf(style.get(), 48));
    // With an icon 32 high, a title line of 20, a second line of 16 and scale 2 the content needs
    // 32 + 16 + 6 = 54, unless the base row height is greater.
    return std::max(ListModel::baseRowHeight(), first + second + 3 * scale);
}

void ResultsListModel::paintRowContent(os::Canvas* canvas, gfx::Rect& rect, bool measureOnly)
{
    if (measureOnly) {
        // The sum is made in 64 bits because minY plus the height could pass the 32-bit range in a
        // long list.
        rect.maxY = int32_t(std::min<int64_t>(int64_t(rect.minY) + contentHeight(), INT32_MAX));
        return;
    }
    if (!canvas || rect.maxY <= rect.minY || currentRow() < 0)
        return;
    const uint32_t row = uint32_t(currentRow());
    FoundObject object;
    const bool ok = item(row, object);
    os::String title, details, distanceText;
    if (ok) {
        // Looks the same row up again, normally a cache hit after the call above. The record read
        // here keeps its default name, while the texts may use the matched one.
        itemTexts(row, title, details);
        UnitOptions units;
        units.refresh();
        distanceText = formatDistance(distance(object), units);
    }
    // The object's icon by its kind and type.
    const int32_t kind = ok ? int32_t(object.kind) : 0;
    const uint16_t type = ok ? object.type : uint16_t(0);
    ui::MatchedLetters matched(m_pattern);
    ui::drawObjectIconRow(*canvas, rect, kind, type, title, details, distanceText, matched.layout(*m_layout),
                          rowBox(), 3);
}

}  // namespace search
