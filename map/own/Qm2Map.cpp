/*
 * Gives an own map its names, header facts, drawn-text memos and the search for the road nearest a
 * point on screen. A name request for drawing checks the memo keyed by name and language, then the
 * cache keyed by name alone, then the name tables, and stores what it read on the way back. The
 * memory handler can empty these stores when memory runs low, possibly from another thread, so the
 * name memo is used under a guard. The road search sends a visitor over the 3D elements, which
 * writes its best match straight into the caller's record.
 */
#include "map/own/Qm2Map.h"

#include "map/LocalizedText.h"
#include "map/MapMetrics.h"
#include "map/MapPainter.h"
#include "map/RoadElementVisitor.h"
#include "map/RoadGraphTypes.h"
#include "map/own/RoadGeometry.h"
#include "map/own/OwnMapMemoryHandler.h"
#include "os/core/MemoryManager.h"
#include "os/io/BitReader.h"
#include "os/io/DataReader.h"
#include "os/io/InputStream.h"

#include <algorithm>
#include <new>
#include <string>


Qm2Map::Qm2Map(const MapLocation& location)
    : Map(location)
    , m_handler(new OwnMapMemoryHandler(&Qm2Map::releaseFromHandler, this))
    , m_nameCache(m_handler)
    , m_geometryCache(m_handler)
{
    if (stream())
        m_streamView = stream()->inPlaceView();
    // Registered last, since from here on a release may arrive from another thread and reach the
    // caches.
    os::MemoryManager::instance().addHandler(m_handler);
}

Qm2Map::~Qm2Map()
{
    // Removing waits for a release running on another thread.
    os::MemoryManager::instance().removeHandler(m_handler);
}

void Qm2Map::releaseFromHandler(void* self)
{
    static_cast<Qm2Map*>(self)->releaseCaches();
}

void Qm2Map::releaseCaches()
{
    // When the handler calls this, the thread already holds the mutex, so the lock has to allow
    // nesting. The raised count makes a nested release return at once.
    OwnMapMemoryHandler::Guard guard(m_handler);
    m_geometryCache.release();
    m_nameCache.clearIfUsed();
    m_drawnNames.release();
    m_drawnLabels.release();
    m_clipBuffer.freeBuffer();
}

// Names.

bool Qm2Map::nameText(uint32_t nameId, os::String& out, uint16_t language)
{
    return nameTextIn(nameId, out, language, language);
}

// Reads the text in language and turns to the default language when that text is empty. True with
// an empty out is the answer for the id 0xFFFFFFFF and for a name that is empty in the default
// language too; false means the name could not be read.
bool Qm2Map::nameTextIn(uint32_t nameId, os::String& out, uint16_t language, uint16_t asked)
{
    out = os::String();
    if (nameId == 0xFFFFFFFF)
        return true;
    const NameLanguage* current = m_names.current();
    // The cache is keyed by id alone, so it may hold one language only: the current one, or the
    // sole one of the file. With 2 as the current of several, a text read in language 5 is not
    // stored.
    const bool oneLanguage = m_names.languageCount() == 1;
    if ((oneLanguage || (current && asked == current->language)) && m_nameCache.find(nameId, out))
        return true;
    if (!hasNameTables())
        return false;
    // ownLanguage is resolved in two steps: the language set on the map, then the header's default
    // if that is ownLanguage as well.
    if (language == ownLanguage)
        language = this->language();
    if (language == ownLanguage)
        language = m_header.defaultLanguage();
    NameTable::Location where;
    if (!m_names.lookup(int32_t(nameId), language, where))
        return false;
    os::String text;
    if (!m_names.readText(where, text, 524288))
        return false;
    if (text.isEmpty()) {
        if (language != m_header.defaultLanguage())
            return nameTextIn(nameId, out, m_header.defaultLanguage(), m_header.defaultLanguage());
        return true;
    }
    if (oneLanguage || (current && language == current->language))
        m_nameCache.insert(nameId, text);
    out = text;
    return true;
}

// length is the buffer size on entry and the number of units without the closing zero on return.
// With a size of 8 and a name of 10 units read from the tables, 7 are copied, buffer[7] is 0 and
// length becomes 7.
bool Qm2Map::nameChars(uint32_t nameId, char16_t* buffer, uint32_t& length, uint16_t language)
{
    if (!buffer || length == 0)
        return false;
    buffer[0] = 0;
    if (!hasNameTables()) {
        length = 0;
        return false;
    }
    if (nameId == 0xFFFFFFFF) {
        length = 0;
        return true;
    }
    // The memo keeps a name under the language it was read in.
    const bool memo = language != ownLanguage;
    if (memo) {
        OwnMapMemoryHandler::Guard guard(m_handler);
        if (m_drawnNames.find(nameId, language, buffer, length))
            return true;
    }
    os::String text;
    const bool found = nameText(nameId, text, language);
    if (found && memo) {
        OwnMapMemoryHandler::Guard guard(m_handler);
        // The memo is given the whole text, not the part cut to this caller's buffer.
        m_drawnNames.insert(nameId, language, text.c_str(), text.length());
    }
    const uint32_t n = found ? std::min<uint32_t>(text.length(), length - 1) : 0;
    std::copy_n(text.c_str(), n, buffer);
    buffer[n] = 0;
    length = n;
    return found;
}

void Qm2Map::keepDrawnLabel(uint32_t position, bool detailed, const char16_t* label)
{
    if (language() == ownLanguage || !label)
        return;
    // Labels are keyed by position and language without the detail setting, so a change of setting
    // has to empty the memo, or labels of the other setting would come back.
    if (detailed != m_drawnLabelsDetailed) {
        m_drawnLabels.clear();
        m_drawnLabelsDetailed = detailed;
    }
    m_drawnLabels.insert(position, language(), label, uint32_t(std::char_traits<char16_t>::length(label)));
}

void Qm2Map::forgetDrawnNames()
{
    OwnMapMemoryHandler::Guard guard(m_handler);
    m_drawnNames.clear();
    m_drawnLabels.clear();
}

bool Qm2Map::nameCharsAt(uint32_t nameId, char16_t* buffer, uint32_t& length, uint16_t language)
{
    return nameChars(nameId, buffer, length, language);
}

// The default language decides the result: if its name cannot be read the call fails, while a
// failure in another language only leaves that language out.
bool Qm2Map::allNames(uint32_t nameId, LocalizedText& out)
{
    os::String text;
    const uint16_t fallback = m_header.defaultLanguage();
    if (!nameText(nameId, text, fallback))
        return false;
    if (!text.isEmpty())
        out.set(fallback, text);
    if (m_header.namesSize == 0)
        return true;
    os::Vector<uint16_t> listed;
    languages(listed);
    // languages puts the default first, so index 0 is already done.
    for (uint32_t i = 1; i < listed.size(); ++i) {
        if (nameText(nameId, text, listed[i]))
            out.set(listed[i], text);
    }
    return true;
}

// Metadata.

void Qm2Map::languages(os::Vector<uint16_t>& out)
{
    out.resize(0);
    out.push_back(m_header.defaultLanguage());
    if (m_header.namesSize == 0 || !extraStream(0))
        return;
    os::InputStream& stream = *extraStream(0);
    // The list follows the names block: four skipped bytes, a 16-bit count, then language ids ten
    // bytes apart, the third of them at at + 26.
    const uint64_t at = uint64_t(m_header.namesOffset) + m_header.namesSize;
    if (at + 6 > stream.size())
        return;
    os::BitReader reader(stream, uint32_t(at), 0);
    reader.skip(32);
    const uint32_t n = reader.read(16);
    // Ten bytes an entry; no more than the file holds.
    const uint64_t room = (stream.size() - at - 6) / 10;
    for (uint32_t i = 0; i < n && i < room; ++i) {
        if (i > 0)
            reader.skip(64);
        out.push_back(uint16_t(reader.read(16)));
    }
}

void Qm2Map::describe(LanguageTextList& titles, LanguageTextList& seconds, LanguageTextList& thirds)
{
    titles.resize(0);
    seconds.resize(0);
    thirds.resize(0);
    os::InputStream* stream = extraStream(1);
    if (!stream)
        return;
    // An entry is added even without a text: offset 0, or one at or past the end of the file,
    // gives the default language with an empty string.
    auto readText = [&](uint32_t offset, uint32_t limit, LanguageTextList& list) {
        os::String text;
        if (offset != 0 && uint64_t(offset) < stream->size()) {
            os::DataReader reader(*stream, offset);
            reader.setEncoding(os::encodingUtf16);
            reader.readUtf16Chars(text, limit);
        }
        list.push_back(LanguageText{m_header.defaultLanguage(), text});
    };
    readText(m_header.titleOffset, 64, titles);
    readText(m_header.descriptionOffset, 256, seconds);
}

void Qm2Map::dataDate(uint16_t& year, uint8_t& month, uint8_t& day)
{
    year = m_header.year;
    month = m_header.month;
    day = m_header.day;
}

uint32_t Qm2Map::dataStamp() { return m_header.dataStamp; }
uint32_t Qm2Map::auxiliaryWord() { return m_header.auxiliaryWord; }
bool Qm2Map::drawsAsOnePass() { return m_header.hasFlag(OwnMapHeader::flagOnePass); }
bool Qm2Map::skipsSecondDrawing() { return m_header.hasFlag(OwnMapHeader::flagSkipsSecondDrawing); }

// True means that the view has to change: level is written when the scale is above the map's
// limit, centre when the visible rectangle misses the map, and each keeps its value otherwise.
bool Qm2Map::isVisibleIn(MapPainter& painter, gfx::Point& centre, uint32_t& level)
{
    if (!painter.view())
        return Map::isVisibleIn(painter, centre, level);
    const MapPainterView& view = *painter.view();
    bool changed = false;
    const uint32_t limit = m_header.scaleLimit & 0xFF;
    if (view.scaleValue() > limit) {
        level = view.levelForScale(limit);
        changed = true;
    }
    const gfx::Rect visible = view.visibleMapRect(0);
    const gfx::Rect& mine = rect();
    if (!(visible.minX <= mine.maxX && mine.minX <= visible.maxX && visible.minY <= mine.maxY &&
            mine.minY <= visible.maxY)) {
        // Added in 64 bits, since two coordinates of 2000000000 would overflow 32.
        centre.x = int32_t((int64_t(mine.minX) + mine.maxX) / 2);
        centre.y = int32_t((int64_t(mine.minY) + mine.maxY) / 2);
        changed = true;
    }
    return changed;
}

// Operations whose bodies come with drawing, search and routing.

RouteObject* Qm2Map::readRoute(os::InputStream&) { return nullptr; }
uint32_t Qm2Map::appendLayerValue(uint32_t) { return 0; }

namespace {

// The road element nearest to a point as the view shows it: screen distance first (through
// the view's projection), then the distance on the ground. One-way roads have no opposite.
class ScreenRoadVisitor final : public RoadElementVisitor {
public:
    // Keeps references to view and match, so both must outlive the visitor. The search covers a
    // square reaching 50 metres each way, cut to the visible rectangle; if the point does not
    // project or the cut is empty, acceptRect refuses everything.
    ScreenRoadVisitor(const gfx::Point& point, const MapPainterView& view, uint32_t option, int32_t cosine,
        RoadMatch& match)
        : m_point(point)
        , m_view(view)
        , m_cosine(cosine)
        , m_match(match)
    {
        const int32_t half = MapMetrics::metresToMapUnits(50.0f);
        const gfx::Rect square{point.x - half, point.y - half, point.x + half, point.y + half};
        m_box = gfx::Rect::intersection(square, view.visibleMapRect(option));
        m_onScreen = view.projectPoints(&point, 1, &m_screenPoint, 1) == 1 && !m_box.isEmpty();
    }

    bool found() const { return m_found; }
    uint32_t height() const { return m_height; }
    uint32_t nameRef() const { return m_nameRef; }

    bool acceptRect(const gfx::Rect& rect) override { return m_onScreen && MapMetrics::intersectsInclusive(rect, m_box); }
    void visit(const RoadGeometry&, const gfx::Point*) override {}
    void visit3D(const RoadGeometry& g, const Point3D* points) override
    {
        if (!m_onScreen || g.pointCount < 2)
            return;
        gfx::Rect bounds;
        bounds.setEmpty();
        for (uint32_t i = 0; i < g.pointCount; ++i)
            gfx::Rect::extend(bounds, gfx::Point{points[i].x, points[i].y});
        if (!MapMetrics::intersectsInclusive(bounds, m_box))
            return;
        for (uint32_t i = 0; i + 1 < g.pointCount; ++i) {
            const gfx::Point ends[2] = {{points[i].x, points[i].y}, {points[i + 1].x, points[i + 1].y}};
            gfx::Point screen[2];
            if (m_view.projectPoints(ends, 2, screen, 2) != 2)
                continue;
            // A later segment replaces the kept one only if it is no farther on screen and
            // strictly nearer on the ground.
            const int64_t d2 = screenDistance2(screen[0], screen[1]);
            if (m_found && d2 > m_screenDistance2)
                continue;
            gfx::Point nearest;
            const float y = MapMetrics::nearestPointOnSegment(ends[0], ends[1], m_point, m_cosine, nearest);
            if (m_found && y >= m_match.distance2)
                continue;
            m_found = true;
            m_screenDistance2 = d2;
            m_match.start = {points[i].x, points[i].y, points[i].z};
            m_match.end = {points[i + 1].x, points[i + 1].y, points[i + 1].z};
            m_match.nearest = nearest;
            m_match.distance2 = y;
            m_match.link = g.forwardLink;
            m_match.opposite = g.oneWayCopy ? 0xFFFFFFFFu : g.backwardLink;
            // The height of the segment's second end, as the point is taken back to the map.
            m_height = uint32_t(std::max(points[i + 1].z, 0));
            m_nameRef = g.nameRef;
        }
    }

private:
    // The squared screen distance from the point's pixel to the segment, the foot clamped.
    int64_t screenDistance2(const gfx::Point& a, const gfx::Point& b) const
    {
        const int64_t dx = int64_t(b.x) - a.x;
        const int64_t dy = int64_t(b.y) - a.y;
        const int64_t px = int64_t(m_screenPoint.x) - a.x;
        const int64_t py = int64_t(m_screenPoint.y) - a.y;
        const int64_t length2 = dx * dx + dy * dy;
        int64_t fx = 0;
        int64_t fy = 0;
        if (length2 > 0) {
            // t is the foot's position scaled by length2, kept whole until the division. From
            // (0,0) to (10,0) with the point at (4,3), t is 40 of 100, the foot is (4,0) and the
            // result 9. A segment of no length keeps the foot at its first end.
            const int64_t t = std::clamp<int64_t>(px * dx + py * dy, 0, length2);
            fx = dx * t / length2;
            fy = dy * t / length2;
        }
        const int64_t ex = px - fx;
        const int64_t ey = py - fy;
        return ex * ex + ey * ey;
    }

    gfx::Point m_point;
    const MapPainterView& m_view;
    int32_t m_cosine;
    RoadMatch& m_match;
    gfx::Rect m_box;
    gfx::Point m_screenPoint;
    bool m_onScreen = false;
    bool m_found = false;
    int64_t m_screenDistance2 = 0;
    uint32_t m_height = 0;
    uint32_t m_nameRef = 0xFFFFFFFF;
};

}  // namespace

bool Qm2Map::findNearestNamedRoad(uint32_t& height, const gfx::Point& point, const MapPainterView& view,
    uint32_t viewOption, RoadMatch& match, os::String* name)
{
    height = 0;
    if (!isRoutable() || !loadSections(sectionGeometry))
        return false;
    // Cleared before the walk, so a search that finds nothing leaves no link in match; the
    // refusals above leave match untouched.
    match.link = 0xFFFFFFFF;
    match.opposite = 0xFFFFFFFF;
    ScreenRoadVisitor visitor(point, view, viewOption, m_cosLatitude, match);
    walkRoadElements3D(&visitor, 0);
    if (!visitor.found())
        return false;
    height = visitor.height();
    if (name) {
        char16_t text[64];
        // Room for 63 units and the zero, so a longer name is cut. A road without a readable name
        // gives an empty string and the call still succeeds.
        uint32_t length = 64;
        if (visitor.nameRef() != 0xFFFFFFFF && nameCharsAt(visitor.nameRef(), text, length, language()))
            *name = os::String(text, std::min<uint32_t>(length, 64));
        else
            *name = os::String();
    }
    return true;
}


// The pointer returned is the address of out, so it is valid only as long as the caller's
// variable.
uint32_t* Qm2Map::topLevelCode(uint32_t& out, uint32_t)
{
    out = 0x44F;
    return &out;
}

// Drops its values, as topLevelCode answers with a constant.
void Qm2Map::setTopLevelCode(uint32_t, uint32_t) {}
void Qm2Map::reserved86() {}
void Qm2Map::reserved87() {}
void Qm2Map::versionHook(SearchResultList&, uint32_t) {}

