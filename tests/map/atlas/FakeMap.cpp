/*
 * Stands in for a real map: answers to map, road, route and address queries come from a
 * FakeMapContent that a test filled in. A test stores content under a stamp, open() reads the
 * stamp from the file and copies the matching content, and the query methods then answer from that
 * copy. Many methods also record what they were asked, either in the map itself or in static lists
 * and counters shared by the maps, so a test can check the calls. The helper classes at the top
 * serve address lists, route parts, hit lists and index cells, and the detector and factory at the
 * end make the format known to a registry.
 */
#include "FakeMap.h"

FakeMapContent::AddressEntry FakeMapContent::AddressEntry::make(uint32_t id, uint32_t parent, const char16_t* name,
    uint32_t position, gfx::Rect area, uint8_t kind, uint8_t flags)
{
    AddressEntry e;
    e.parent = parent;
    e.record.objectId = id;
    e.record.name = os::String(name);
    e.record.names.push_back({1033, e.record.name});
    e.record.flags = flags;
    e.record.area = area;
    // The centre uses integer division, so an area from 10 to 20 gives 15 and one from 10 to 21
    // also gives 15. The two edges are added before halving, so their sum must fit the coordinate
    // type.
    e.record.point = {(area.minX + area.maxX) / 2, (area.minY + area.maxY) / 2};
    e.record.kind = kind;
    e.position = position;
    return e;
}

// Replaces the selection that count() and item() work on. An id without children leaves it empty,
// so count() is then 0 rather than the number from the previous parent.
void FakeAddressSource::selectParent(const AddressObjectRecord& parent)
{
    m_selected.clear();
    const auto found = m_children.find(parent.objectId);
    if (found != m_children.end())
        m_selected = found->second;
}

bool FakeAddressSource::item(uint32_t index, AddressObjectRecord& out, uint32_t)
{
    if (index >= m_selected.size())
        return false;
    out = m_selected[index]->record;
    return true;
}

bool FakeAddressSource::ownIndex(uint32_t& value, uint32_t& position)
{
    // The value is 0 in both cases. The return tells whether the map has an index section, with
    // position 0 meaning that it has none.
    value = 0;
    position = m_ownSection;
    return m_ownSection != 0;
}

uint32_t FakeAddressSource::itemPosition(const AddressObjectRecord& item)
{
    // The constructor fills the table with emplace, which keeps the first entry of a repeated id.
    // An unknown id gives 0, which a caller cannot tell from an entry stored at position 0.
    const auto found = m_positions.find(item.objectId);
    return found != m_positions.end() ? found->second : 0;
}

void FakeAddressSource::selectAll()
{
    // Stores pointers into the entry list, which the source holds by reference, so that list must
    // outlive the source and must not be changed meanwhile. It appends without clearing; the
    // constructor calls it while the selection is still empty.
    for (const FakeMapContent::AddressEntry& e : m_entries)
        m_selected.push_back(&e);
}

FakeRoutePart* FakeRoutePart::through(const std::vector<Point>& points)
{
    auto* own = new OwnRoadRoute;
    // Adds the points from last to first. The test compares before it decrements, so three points
    // give the indices 2, 1, 0, and an empty list skips the body without the unsigned index
    // wrapping into it.
    for (size_t i = points.size(); i-- > 0;) {
        RouteItemRoad road;
        road.x = points[i].x;
        road.y = points[i].y;
        road.link = points[i].element;
        road.cost = 160;
        own->addPoint(road, 0);
    }
    // Comes after the loop because the route is finalised with its points in place. The
    // FakeRoutePart made below takes ownership of the route through its unique_ptr.
    own->finalise();
    own->setRoadReference(1);
    return new FakeRoutePart(own);
}

// Reads the format that write() produces: the count, then 12 bytes per point. Bytes after the last
// point stay in the stream, and a count of 0 gives a part built from no points.
FakeRoutePart* FakeRoutePart::read(os::InputStream& in)
{
    uint8_t word[4];
    if (!os::readFully(in, word, 4))
        return nullptr;
    const uint32_t n = os::loadU32(word);
    const uint64_t at = in.position();
    // Checks the count before memory is reserved for it. The first test keeps the subtraction from
    // wrapping, and the 64-bit product keeps a huge count from wrapping to a small size. A count
    // of 3 needs 36 more bytes.
    if (at > in.size() || uint64_t(n) * pointBytes > in.size() - at)
        return nullptr;
    std::vector<Point> points(n);
    for (Point& p : points) {
        uint8_t record[pointBytes];
        if (!os::readFully(in, record, pointBytes))
            return nullptr;
        // The casts to int32_t bring back negative coordinates, which write() stored as their
        // unsigned bit patterns.
        p = {int32_t(os::loadU32(record)), int32_t(os::loadU32(record + 4)), os::loadU32(record + 8)};
    }
    return through(points);
}

route::IteratorPtr<route::RoutePoint> FakeRoutePart::manoeuvreArrows(const MapPainterView& view)
{
    return m_own->manoeuvreArrows(view);
}

// Lists the objects in route order from the start index and passes the skip count on to the
// iterator, whereas roadObjects() hands out the same list reversed.
route::IteratorPtr<route::RoadObjects> FakeRoutePart::roadObjectsFrom(uint32_t skip)
{
    return route::IteratorPtr<route::RoadObjects>(new route::ListIterator<route::RoadObjects>(objects(), skip));
}

route::IteratorPtr<route::RoadObjects> FakeRoutePart::roadObjects()
{
    std::vector<route::RoadObjects> list = objects();
    // Reversing swaps the order of the entries but not the ids inside them: ids[1] is still the
    // element before in route order and ids[2] the one after.
    std::reverse(list.begin(), list.end());
    return route::IteratorPtr<route::RoadObjects>(new route::ListIterator<route::RoadObjects>(list));
}

int32_t FakeRoutePart::contextTotal(OnlineDataLayer* traffic, float speed)
{
    // Counts the call and keeps the layer before the failure check, so failed calls are recorded
    // too. With timeFailures at 2, the first two calls answer -1 and the third asks the route.
    ++timeCalls;
    layersSeen.push_back(traffic);
    if (timeFailures > 0) {
        --timeFailures;
        return -1;
    }
    return m_own->contextTotal(traffic, speed);
}

uint32_t FakeRoutePart::buildLines(const MapPainterView& view, gfx::MapPoint& first, gfx::MapPoint& last,
    route::RouteLines& lines, OnlineDataLayer* traffic)
{
    return m_own->buildLines(view, first, last, lines, traffic);
}

uint32_t FakeRoutePart::jamSections(uint32_t, std::vector<route::JamSection>& sections, OnlineDataLayer* traffic)
{
    route::JamSection section;
    section.length = uint32_t(m_own->length());
    // Without a layer, or with no point left from the start index on, the traffic class keeps its
    // default; the section is still appended with the route's length. The point check also keeps
    // pointAt() within range.
    if (traffic && m_own->pointCount() > m_own->startIndex()) {
        uint32_t level = 3;
        uint32_t a = 0;
        uint32_t b = 0;
        const uint32_t first = m_own->pointAt(m_own->startIndex()).objectId;
        section.trafficClass = int8_t(traffic->elementState(first, level, a, b));
    }
    sections.push_back(section);
    return section.length;
}

bool FakeRoutePart::cut(uint32_t count, uint32_t& removed, route::RoutePoint* last)
{
    return m_own->cut(count, removed, last);
}

void FakeRoutePart::write(os::OutputStream& out) const
{
    // The bytes are gathered first and written in one go. Passed points are left out: with 5
    // points and a start index of 2, the count is 3 and the output is 4 + 36 = 40 bytes.
    std::vector<uint8_t> bytes;
    auto put = [&bytes](uint32_t v) {
        // Puts the lowest byte first, so 0x01020304 becomes 04 03 02 01. read() depends on this
        // order.
        for (uint32_t i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(v >> (8 * i)));
    };
    put(m_own->pointCount() - m_own->startIndex());
    for (uint32_t i = m_own->startIndex(); i < m_own->pointCount(); ++i) {
        const route::RoutePoint& p = m_own->pointAt(i);
        put(uint32_t(p.position.x));
        put(uint32_t(p.position.y));
        put(p.objectId);
    }
    os::writeAll(out, bytes.data(), uint32_t(bytes.size()));
}

std::vector<route::RoadObjects> FakeRoutePart::objects() const
{
    std::vector<route::RoadObjects> list;
    for (uint32_t i = m_own->startIndex(); i < m_own->pointCount(); ++i) {
        route::RoadObjects o;
        o.ids[0] = m_own->pointAt(i).objectId;
        // Looks back past the start index, so the first listed point still names the passed
        // element before it. For elements 7, 8, 9 and a start index of 1, the entries are {8, 7,
        // 9} and {9, 8, 0xFFFFFFFF}, the last value meaning no neighbour.
        o.ids[1] = i > 0 ? m_own->pointAt(i - 1).objectId : 0xFFFFFFFF;
        o.ids[2] = i + 1 < m_own->pointCount() ? m_own->pointAt(i + 1).objectId : 0xFFFFFFFF;
        list.push_back(o);
    }
    return list;
}

bool FakeHitList::item(uint32_t index, FoundObject& out, uint32_t)
{
    if (index >= m_objects.size())
        return false;
    const FakeObject& o = m_objects[index];
    out.objectId = o.id;
    out.type = o.type;
    out.kind = uint8_t(o.kind);
    out.labelPoint = o.point;
    out.name = os::String(o.name.data(), uint32_t(o.name.size()));
    // Its own readers leave the word 0; the atlas's list must name the map.
    out.locator = 0;
    return true;
}

// Finds the object by id, not by index, and the first one with that id wins. With an unknown id or
// a max of 0 it returns 0 and leaves the array untouched.
uint32_t FakeHitList::itemPoints(const FoundObject& item, gfx::Point* points, uint32_t max)
{
    for (const FakeObject& o : m_objects) {
        if (o.id == item.objectId && max > 0) {
            points[0] = o.point;
            return 1;
        }
    }
    return 0;
}

bool FakeIndexCursor::next()
{
    // Stops on the last cell without moving off it, so cellRect() still gives that cell after a
    // false return. With three cells, a cursor at 0 moves to 1 and 2 and then answers false.
    if (at + 1 >= int32_t(cells.size()))
        return false;
    ++at;
    return true;
}

bool FakeIndexCursor::first()
{
    // An empty list sets the place to -1, which hasCurrent() rejects, so cellRect() gives a
    // default rectangle instead of reading a cell.
    at = cells.empty() ? -1 : 0;
    return at == 0;
}

bool FakeIndexCursor::seek(const uint32_t* path, uint32_t depth)
{
    // There is one level, so the first path entry picks the cell and deeper entries are ignored. A
    // failed seek keeps the current place.
    if (depth == 0 || path[0] >= cells.size())
        return false;
    at = int32_t(path[0]);
    return true;
}

void FakeMap::setContent(uint32_t stamp, const FakeMapContent& content)
{
    std::lock_guard<std::mutex> hold(contentMutex());
    // Replaces earlier content of the same stamp. Maps already open hold their own copy and do not
    // see the change, so content must be set before open().
    contents()[stamp] = content;
}

void FakeMap::clearContents()
{
    std::lock_guard<std::mutex> hold(contentMutex());
    contents().clear();
}

std::atomic<int32_t>& FakeMap::openings()
{
    static std::atomic<int32_t> count{0};
    return count;
}

std::atomic<int32_t>& FakeMap::alive()
{
    static std::atomic<int32_t> count{0};
    return count;
}

bool FakeMap::open(uint32_t mask)
{
    // Counted before the checks that can fail, because the destructor lowers the count also for a
    // map whose open() returned false.
    alive().fetch_add(1);
    openedMask = mask;
    os::InputStream* in = stream();
    if (!in)
        return false;
    const uint64_t size = in->size();
    // The minimum of 504 bytes covers the header fields read below, the four-byte tag and the two
    // 16-bit counts, so the fixed offsets need no checks of their own. The upper limit of 1 MiB
    // bounds the buffer.
    if (size < payloadAt + 8 || size > (1u << 20))
        return false;
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    in->seek(0, os::seekStart);
    if (!os::readFully(*in, bytes.data(), uint32_t(size)))
        return false;
    m_stamp = os::loadU32(&bytes[12]);
    {
        std::lock_guard<std::mutex> hold(contentMutex());
        // A stamp without an entry is no error: the map keeps the content it had, which is the
        // default unless useContent() set one. The lock covers just the lookup and the copy.
        auto found = contents().find(m_stamp);
        if (found != contents().end())
            m_content = found->second;
    }
    // The file holds the edges at twice the map's scale, so a stored 200 becomes 100. The shift
    // rounds down for negative values too: -3 becomes -2.
    setRect(gfx::Rect{int32_t(os::loadU32(&bytes[20])) >> 1, int32_t(os::loadU32(&bytes[24])) >> 1,
        int32_t(os::loadU32(&bytes[28])) >> 1, int32_t(os::loadU32(&bytes[32])) >> 1});
    m_year = os::loadU16(&bytes[40]);
    m_month = bytes[42];
    m_day = bytes[43];
    // Steps over the four-byte tag, which FakeMapDetector checks and this method does not.
    size_t at = payloadAt + 4;
    // Reads the next 16-bit word and moves on, or answers false at the end of the data and leaves
    // the position alone. The variable parts below go through it, so a count too large for the
    // file ends in a false return, with the entries read so far kept.
    auto u16 = [&](uint32_t& out) {
        if (at + 2 > bytes.size())
            return false;
        out = os::loadU16(&bytes[at]);
        at += 2;
        return true;
    };
    uint32_t n = 0;
    if (!u16(n))
        return false;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t l = 0;
        if (!u16(l))
            return false;
        m_languages.push_back(uint16_t(l));
    }
    if (!u16(n))
        return false;
    // A title is a language word, a length in 16-bit units and then the units. "Hi" in language
    // 1033 is stored as 1033, 2, 'H', 'i', which is 8 bytes.
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t l = 0;
        uint32_t length = 0;
        if (!u16(l) || !u16(length))
            return false;
        LanguageText title;
        title.language = uint16_t(l);
        for (uint32_t c = 0; c < length; ++c) {
            uint32_t unit = 0;
            if (!u16(unit))
                return false;
            title.text.append(char16_t(unit));
        }
        m_titles.push_back(title);
    }
    return true;
}

bool FakeMap::loadSections(uint32_t mask)
{
    // Overwrites the mask instead of adding to it. createQuery() wants the four bits of 120
    // together, so loading 56 and then 64 leaves 64 and does not satisfy it.
    loadedMask = mask;
    return true;
}

ObjectHitList* FakeMap::findObjectsNear(uint8_t, bool, int32_t x, int32_t y, float radiusMetres,
    const ObjectTypeSet& types, const char16_t*, Progress*)
{
    calls().fetch_add(1);
    ++nearCalls;
    // The search area is a box with its edges included, so an object near a corner is found
    // although it lies farther away than the radius.
    const gfx::Rect box = MapMetrics::rectAroundPoint(gfx::Point{x, y}, radiusMetres);
    std::vector<FakeObject> found;
    for (const FakeObject& o : m_content.objects) {
        if (o.point.x >= box.minX && o.point.x <= box.maxX && o.point.y >= box.minY && o.point.y <= box.maxY &&
            types.contains(o.kind, o.type))
            found.push_back(o);
    }
    // No match gives null, not an empty list. The list takes over the found objects and copies
    // what it needs from the content, so it does not refer back to the map.
    return found.empty() ? nullptr : new FakeHitList(std::move(found), m_content);
}

MapQuery* FakeMap::createQuery(const QueryRecord& record)
{
    ++queryCalls;
    if (m_content.needsSections && (m_content.sectionsNeverLoad || (loadedMask & 120) != 120)) {
        // The record is const, yet its status is written through it. It must be set on both paths,
        // because a null result alone does not tell missing sections (2) from a search without
        // matches, which reports queryStatus.
        record.strategy = 2;
        return nullptr;
    }
    record.strategy = m_content.queryStatus;
    auto* list = new RefListCursor(record.anchor);
    for (const FakeObject& o : m_content.objects) {
        // Both filters are optional: without a type set every type passes, and without a pattern,
        // or with an empty one, every name passes.
        if (record.types && !record.types->contains(o.kind, o.type))
            continue;
        uint32_t at = 0;
        if (record.namePattern && !record.namePattern->isEmpty() &&
            !record.namePattern->find(os::String(o.name.data(), uint32_t(o.name.size())), at, true))
            continue;
        MapObjectRef* ref = MapObjectRefPool::instance().acquire();
        // objectId takes the word from the record, while the object's own id goes into locator.
        // resolveObject() looks the object up by locator, so the two must not be swapped.
        ref->objectId = record.objectIdWord;
        ref->locator = o.id;
        ref->locatorB = o.kind;
        ref->locatorC = o.type;
        ref->position = o.point;
        ref->anchor = record.anchor;
        list->append(ref);
    }
    if (list->size() == 0) {
        delete list;
        return nullptr;
    }
    return list;
}

void FakeMap::resolveObject(MapObjectRef& ref)
{
    // The first object with the id fills the reference. When no object has it, the reference stays
    // as it was.
    for (const FakeObject& o : m_content.objects) {
        if (o.id != ref.locator)
            continue;
        FoundObject record;
        record.objectId = o.id;
        record.name = os::String(o.name.data(), uint32_t(o.name.size()));
        ref.setInfo(record);
        return;
    }
}

std::atomic<int32_t>& FakeMap::calls()
{
    static std::atomic<int32_t> count{0};
    return count;
}

void FakeMap::setLanguage(uint16_t language)
{
    Map::setLanguage(language);
    ++languageCalls;
}

void FakeMap::describe(LanguageTextList& titles, LanguageTextList& seconds, LanguageTextList& thirds)
{
    titles = m_titles;
    seconds.resize(0);
    thirds.resize(0);
}

void FakeMap::languages(os::Vector<uint16_t>& out)
{
    out.resize(0);
    for (uint16_t l : m_languages)
        out.push_back(l);
}

void FakeMap::dataDate(uint16_t& year, uint8_t& month, uint8_t& day)
{
    year = m_year;
    month = m_month;
    day = m_day;
}

void FakeMap::drawPass(MapPainter& painter, OnlineDataLayer* layer, uint32_t)
{
    const gfx::Point centre{rect().centerX(), rect().centerY()};
    // The three states are separate bits, so they can be told apart in one number: reduced areas
    // with background mode but no clip polygons give 1 + 4 = 5.
    const uint32_t flags = (painter.reducedAreas() ? 1u : 0u) | (painter.clipPolygons() ? 2u : 0u) |
                           (painter.backgroundMode() ? 4u : 0u);
    painter.addPoint(uint16_t(m_stamp), centre, nullptr, nullptr, 0, this, flags);
    passLayers().push_back({m_stamp, layerStateOf(layer)});
}

bool FakeMap::drawBackground(MapPainter& painter, const CoverageRaster& raster, uint32_t colour)
{
    // Paints coverageObjects, while walkRoadExtraBlock() paints coveragePolygons. The return tells
    // whether there was anything to paint.
    for (const auto& polygon : m_content.coverageObjects)
        painter.fillAreaPolygon(raster, polygon.data(), uint32_t(polygon.size()), colour, 0);
    return !m_content.coverageObjects.empty();
}

void FakeMap::backgroundPolygons(MapPainter&, gfx::Rect& bounds, PointBufferList& polygons)
{
    appendPolygons(m_content.coverageObjects, bounds, polygons);
}

void FakeMap::walkRoadExtraBlock(MapPainter& painter, const CoverageRaster& raster, uint32_t colour)
{
    for (const auto& polygon : m_content.coveragePolygons)
        painter.fillAreaPolygon(raster, polygon.data(), uint32_t(polygon.size()), colour, 0);
}

void FakeMap::roadGraphBounds(gfx::Rect& bounds, PointBufferList& polygons)
{
    appendPolygons(m_content.coveragePolygons, bounds, polygons);
}

bool FakeMap::useSecondaryGraph(bool secondary)
{
    // Chooses which of the two border node lists nextBorderNode() and roadElementLinks() use. The
    // mode stays until the next call.
    m_secondary = secondary;
    return true;
}

bool FakeMap::findNearestNamedRoad(uint32_t& height, const gfx::Point&, const MapPainterView&, uint32_t,
    RoadMatch& match, os::String* name)
{
    ++roadQueries;
    // The call and the graph mode are noted before the early return, so a query without an answer
    // is recorded as well. In that case match, height and name are left untouched.
    secondaryDuringQuery = m_secondary;
    if (m_content.nearestRoad.link == 0xFFFFFFFF)
        return false;
    match = m_content.nearestRoad;
    height = m_content.nearestHeight;
    if (name)
        *name = os::String(m_content.nearestName.data(), uint32_t(m_content.nearestName.size()));
    return true;
}

bool FakeMap::findNearestRoadElement(const gfx::Point&, const TrafficOptions*, RoadMatch& match, FoundObject*)
{
    ++roadQueries;
    secondaryDuringQuery = m_secondary;
    // 0xFFFFFFFE stands for a query without a hint, which keeps it distinct from 0xFFFFFFFF, the
    // link value used for no road.
    hintSeen = match.hint ? match.hint->link : 0xFFFFFFFE;
    if (m_content.nearestRoad.link == 0xFFFFFFFF)
        return false;
    // match carries the caller's hint in and the answer out. Assigning the whole struct would
    // replace the hint pointer, so it is saved and put back.
    const RoadMatch::Hint* hint = match.hint;
    match = m_content.nearestRoad;
    match.hint = hint;
    return true;
}

bool FakeMap::findNearestRoad2D(const gfx::Point&, float, RoadCandidateList& candidates)
{
    ++roadQueries;
    // Appends to the caller's list without clearing it, so candidates from earlier calls stay.
    for (const RoadCandidate& c : m_content.roadCandidates)
        candidates.push_back(c);
    return !m_content.roadCandidates.empty();
}

uint32_t FakeMap::roadElementLinks(uint32_t, uint32_t node, RoadNodeHeader* header, RoadLink* links,
    const TrafficOptions*)
{
    if (header) {
        header->border = 0;
        header->transitionSet = -1;
    }
    const auto found = m_content.nodeLinks.find(node);
    if (found != m_content.nodeLinks.end()) {
        // With a null links pointer the call just reports the number of links. Otherwise the array
        // must have room for that many, since no size is passed in to check against.
        if (links)
            std::copy(found->second.begin(), found->second.end(), links);
        return uint32_t(found->second.size());
    }
    // A border node answers its number of links of the selected graph mode.
    for (const auto& border : m_content.borderNodes[m_secondary ? 1 : 0])
        if (border.id == node)
            return std::min(border.linkCount, maxNodeLinks());
    return 0;
}

bool FakeMap::loadRoadElement(uint32_t id, RoadElement& element, uint32_t)
{
    const auto found = m_content.elementNodes.find(id);
    if (found == m_content.elementNodes.end())
        return false;
    element.sourceNode = found->second.first;
    element.targetNode = found->second.second;
    return true;
}

void FakeMap::linkPairInfo(uint32_t first, uint32_t second, uint8_t& a, uint8_t& b)
{
    // Keeps the latest pair, replacing the one before. The answer is the same two bytes whatever
    // pair is asked.
    pairAsked = {first, second};
    a = m_content.pairA;
    b = m_content.pairB;
}

RouteObject* FakeMap::calculateRoute(const route::RoadPosition* start, const route::RoadPosition* destination,
    const TrafficOptions*, OnlineDataLayer*, os::Progress*)
{
    // Each call adds two entries, the start first and then the destination, also when no route
    // comes back. The entries of call k, counted from 0, are therefore at 2k and 2k + 1.
    routeAsked.push_back(start->objectIds);
    routeAsked.push_back(destination->objectIds);
    if (m_content.routeThrough.empty())
        return nullptr;
    std::vector<FakeRoutePart::Point> points;
    for (const gfx::Point& p : m_content.routeThrough)
        points.push_back({p.x, p.y, uint32_t(points.size())});
    return FakeRoutePart::through(points);
}

bool FakeMap::locateOnRoad(const route::RoadPosition& point, uint32_t, uint32_t, const TrafficOptions&,
    LocatedPoint& located, uint32_t)
{
    // Replaces the ids of the previous call, whereas the links below are appended to what the
    // caller's located point already holds.
    locatedCandidates.assign(point.objectIds.begin(), point.objectIds.end());
    for (const RoadLink& link : m_content.locatedLinks) {
        PartialLink part;
        part.link = link;
        located.links.push_back(std::move(part));
    }
    return !m_content.locatedLinks.empty();
}

void FakeMap::roadNodePoint(uint32_t node, gfx::Point& point)
{
    // An unknown node leaves the caller's point unchanged, and nothing reports this.
    const auto found = m_content.nodePoints.find(node);
    if (found != m_content.nodePoints.end())
        point = found->second;
}

uint32_t FakeMap::appendLayerValue(uint32_t value)
{
    announcedBorderNodes.push_back(value);
    // Returns the count after adding, so the first value gets 1, not 0.
    return uint32_t(announcedBorderNodes.size());
}

bool FakeMap::findTransition(const RouteSearchNode* arrival, const RoadLink& outgoing, const RoadTransition*,
    uint32_t count)
{
    // Holds the latest question in a fixed order: arrival node, arrival link, then source, target
    // and index of the outgoing link, then the transition count. 0xFFFFFFFE marks a missing
    // arrival.
    turnAsked = {arrival ? arrival->node : 0xFFFFFFFE, arrival ? arrival->link : 0xFFFFFFFE, outgoing.source,
        outgoing.target, outgoing.index, count};
    return m_content.turnForbidden;
}

os::InputStream* FakeMap::roadGraphSource()
{
    const std::vector<uint8_t>& copy = m_content.roadGraphCopy;
    return copy.empty() ? nullptr : new os::MemoryInputStream(copy.data(), uint32_t(copy.size()));
}

bool FakeMap::writeRoutingData(os::OutputStream& out)
{
    const std::vector<uint8_t>& copy = m_content.roadGraphCopy;
    // An empty copy and a partial write both give false.
    return !copy.empty() && out.write(copy.data(), uint32_t(copy.size())) == copy.size();
}

uint32_t FakeMap::nextBorderNode(uint32_t nodeId, gfx::Point& point)
{
    const auto& nodes = m_content.borderNodes[m_secondary ? 1 : 0];
    size_t next = 0;
    // 0xFFFFFFFF asks for the first node, and a node's id asks for the one after it. With ids 5
    // and 9 the answers are 5, 9 and then 0xFFFFFFFF. Ids must be unique within a mode, because a
    // repeated id would lead back to the same place without end.
    if (nodeId != 0xFFFFFFFF) {
        while (next < nodes.size() && nodes[next].id != nodeId)
            ++next;
        // Also runs when the id was not found. The index is then past the end, so an unknown id
        // ends the walk.
        ++next;
    }
    if (next >= nodes.size())
        return 0xFFFFFFFF;
    point = nodes[next].point;
    return nodes[next].id;
}

uint32_t FakeMap::maxNodeLinks()
{
    uint32_t most = 0;
    // Takes the largest count over both graph modes, not just the selected one.
    for (const auto& nodes : m_content.borderNodes)
        for (const auto& node : nodes)
            most = std::max(most, node.linkCount);
    return most;
}

RouteObject* FakeMap::readRoute(os::InputStream& stream)
{
    return m_content.givesNoRoute ? nullptr : FakeRoutePart::read(stream);
}

std::vector<FakeMap::DetailDraw>& FakeMap::detailDraws()
{
    static std::vector<DetailDraw> draws;
    return draws;
}

void FakeMap::drawDetails(MapPainter& painter, OnlineDataLayer* layer)
{
    uint32_t level = 3;
    uint32_t a = 0;
    uint32_t b = 0;
    const uint32_t state = layer ? layer->elementState(0, level, a, b) : 0xFFFFFFFF;
    detailDraws().push_back({m_stamp, state, painter.clipPolygons() != nullptr});
}

// Callers must hold contentMutex() for as long as they use the returned table, as setContent(),
// clearContents() and open() do.
std::map<uint32_t, FakeMapContent>& FakeMap::contents()
{
    static std::map<uint32_t, FakeMapContent> table;
    return table;
}

std::mutex& FakeMap::contentMutex()
{
    static std::mutex m;
    return m;
}

void FakeMap::appendPolygons(const std::vector<std::vector<gfx::Point>>& from, gfx::Rect& bounds,
    PointBufferList& polygons)
{
    // Bounds start afresh, while the polygons are appended to the caller's list. With no polygons,
    // bounds stays the empty rectangle.
    bounds = emptyMapRect();
    for (const auto& polygon : from) {
        PointBuffer buffer;
        buffer.append(polygon.data(), uint32_t(polygon.size()));
        polygons.push_back(std::move(buffer));
        bounds.extendByPoints(polygon.data(), int32_t(polygon.size()));
    }
}

AddressSource* FakeMap::addressSource(uint32_t level)
{
    // The level is tested first because it indexes an array of four. A level without items still
    // gets a source when the map has an address section, so that ownIndex() can report it.
    if (level > 3 || (m_content.addressItems[level].empty() && m_content.ownAddressSection == 0))
        return nullptr;
    // Level 0 has no parent to select, so its source starts with its entries selected. The source
    // refers to the list inside this map's content, so it must not outlive the map or a change of
    // that content.
    return new FakeAddressSource(m_content.addressItems[level], level == 0, m_content.ownAddressSection);
}

uint32_t* FakeMap::recordTypeScheme(uint32_t& out, AddressItem& item)
{
    auto found = m_content.addressSchemes.find(item.entry);
    out = found == m_content.addressSchemes.end() ? AddressItem::noCode : found->second;
    // Returns the address of the caller's own variable, so the pointer is valid just as long as
    // that variable.
    return &out;
}

bool FakeMap::coverageOrigin(gfx::Point& origin, uint8_t& bits)
{
    // Origin and bits are written even when the answer is false, so the caller must go by the
    // return value.
    origin = m_content.coverageOrigin;
    bits = m_content.coverageBits;
    return m_content.hasCoverageOrigin;
}

bool FakeMap::hasAddressDetails()
{
    if (m_content.ownAddressSection != 0)
        return true;
    for (const auto& level : m_content.addressItems)
        if (!level.empty())
            return true;
    return false;
}

bool FakeMap::searchNearRecord(AddressItem& street, const CharPattern& pattern, SearchResultInfo&, AddressItem&,
    SearchResultList& exact, SearchResultList&)
{
    ++houseSearches;
    const auto found = m_content.houseNumbers.find(street.houseIndexOffset);
    if (found == m_content.houseNumbers.end())
        return false;
    bool any = false;
    for (uint32_t i = 0; i < found->second.size(); ++i) {
        const os::String number(found->second[i].c_str(), uint32_t(found->second[i].size()));
        if (!pattern.isEmpty() && !pattern.matchesPrefix(number, int32_t(pattern.length())))
            continue;
        // Passes the number's place in the full list, not among the matches. For 1, 21, 12 and the
        // pattern 1, the items get 0 and 2.
        AddressItem* item = AddressItem::create(&street, street.mapIndex, i, 0, nullptr, nullptr, 0xFFFF,
            street.code, 0, 5, 0);
        item->details().defaultName = number;
        exact.addItem(item);
        any = true;
    }
    return any;
}

void FakeMap::loadObjectDetails(AddressItem& item, uint32_t)
{
    os::String wanted = item.bestName();
    wanted.toLower();
    // Levels are searched from 0 upwards and the first match ends the search, so a country wins
    // over a settlement of the same name. Without a match the item keeps its details and the
    // loaded flag is not set.
    for (const std::vector<FakeMapContent::AddressEntry>& level : m_content.addressItems) {
        for (const FakeMapContent::AddressEntry& e : level) {
            os::String name = e.record.name;
            name.toLower();
            if (name != wanted)
                continue;
            MultilingualName& details = item.details();
            details.defaultName = e.record.name;
            details.language = e.record.names.empty() ? 0xFFFF : e.record.names[0].first;
            for (const auto& [language, text] : e.record.names)
                details.names.set(language, text);
            item.flags |= AddressItem::flagDetailsLoaded;
            return;
        }
    }
}

IndexCursor* FakeMap::createIndexCursor(const QueryRecord& record, uint32_t, bool flag)
{
    // The cursor copies the cells, so it stays usable when the map's content changes.
    return new FakeIndexCursor(m_content.indexCells, record.objectIdWord, flag);
}

std::vector<std::pair<uint32_t, uint32_t>>& FakeMap::passLayers()
{
    static std::vector<std::pair<uint32_t, uint32_t>> layers;
    return layers;
}

std::vector<FakeMap::ExtraCall>& FakeMap::extraCalls()
{
    static std::vector<ExtraCall> calls;
    return calls;
}

uint32_t FakeMap::layerStateOf(OnlineDataLayer* layer)
{
    uint32_t level = 3;
    uint32_t a = 0;
    uint32_t b = 0;
    return layer ? layer->elementState(0, level, a, b) : 0xFFFFFFFF;
}

std::string FakeMap::extraText(os::InputStream* extra)
{
    if (!extra)
        return "-";
    std::string text;
    for (uint32_t i = 0; i < 2; ++i) {
        uint8_t byte = 0;
        // A stream with a single byte gives a text of one character. The bytes read are consumed,
        // so the stream ends up to two bytes further on.
        if (extra->read(&byte, 1) != 1)
            break;
        text.push_back(char(byte));
    }
    return text;
}

void FakeMap::resolveObjectWith(MapObjectRef& ref, os::InputStream* extra)
{
    // Notes the call before resolving, so a reference that matches no object is recorded too. The
    // extra data does not affect the result.
    extraCalls().push_back({"resolve", m_stamp, 0, ref.locator, extraText(extra)});
    resolveObject(ref);
}

bool FakeMap::hasChildrenWith(AddressItem& item, uint32_t, os::InputStream* extra)
{
    extraCalls().push_back({"children", m_stamp, item.entry, item.houseIndexOffset, extraText(extra)});
    return childrenWith;
}

void FakeMap::findByName(AddressItem& item, NameMatcher&, uint32_t, SearchResultList& exact, SearchResultList&,
    os::InputStream* extra)
{
    extraCalls().push_back({"find", m_stamp, item.entry, item.houseIndexOffset, extraText(extra)});
    // Adds the very item that was passed in, not a copy, so the list refers to the caller's
    // object.
    exact.addItem(&item);
}

int32_t FakeMap::routeCostToNode(int32_t fromNode, const LocatedElements&, int32_t toNode, const LocatedElements&,
    const TrafficOptions&, RouteNodeFilter* filter)
{
    costAsked.push_back({fromNode, toNode, filter != nullptr});
    // A from node of -2 marks a start, and the cost is then looked up by the to node: (-2, 7) uses
    // 7. Otherwise the from node is the key, so (7, 9) also uses 7.
    const auto found = m_content.localRouteCosts.find(fromNode == -2 ? toNode : fromNode);
    return found == m_content.localRouteCosts.end() ? -1 : found->second;
}

bool FakeMapDetector::probe(os::InputStream* stream)
{
    // Needs 500 bytes, enough for the tag. open() asks for 504, so a file of 500 to 503 bytes can
    // be recognised here and still fail to open.
    if (!stream || stream->size() < FakeMap::payloadAt + 4)
        return false;
    uint8_t head[4] = {};
    uint8_t tag[4] = {};
    // Seeks to the start itself, so the stream may arrive at another position. It is not moved
    // back afterwards.
    stream->seek(0, os::seekStart);
    if (!os::readFully(*stream, head, 4))
        return false;
    stream->seek(FakeMap::payloadAt, os::seekStart);
    if (!os::readFully(*stream, tag, 4))
        return false;
    return head[0] == 'G' && head[1] == 'Q' && head[2] == 'T' && head[3] == 'M' && tag[0] == 'F' &&
           tag[1] == 'A' && tag[2] == 'K' && tag[3] == 'E';
}

Map* createFakeMap(const MapLocation& location)
{
    // A failed allocation gives null instead of throwing, so the caller has to check the result.
    return new (std::nothrow) FakeMap(location);
}

void registerFakeMapFormat(MapFormatRegistry& registry)
{
    registry.insert(0, new MapFormatEntry(u"Fake map", u"*.fake", u"fake", new FakeMapDetector, &createFakeMap));
}
