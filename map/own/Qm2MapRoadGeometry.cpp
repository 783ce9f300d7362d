/*
 * Decodes the shape points of road links from bit-packed records and walks the tree that finds
 * those records by rectangle. A walk goes down from the root through nodes whose rectangle the
 * visitor accepts, decodes the node's run of records and hands over the accepted ones, a second
 * time turned round if the visitor asks and a backward link exists. The record fields must be read
 * before the points, and the reader must end past the record, because the walk takes the next
 * record's offset from it. m_geometryCache keeps points by link, while m_treeCache keeps nodes,
 * record bounds and points between 2D walks. Reading a single record by offset uses the same
 * decoders.
 */
#include "map/own/Qm2Map.h"

#include "map/MapMetrics.h"
#include "map/MapPainter.h"
#include "map/RoadElementVisitor.h"
#include "map/RoadExtraReader.h"
#include "map/own/OwnMapMemoryHandler.h"
#include "map/own/RoadGeometry.h"
#include "os/io/BitReader.h"
#include "os/io/InputStream.h"

#include <algorithm>
#include <cmath>

namespace {

// Stands in backwardLink when the record is one-way; the walks then skip the reversed visit.
constexpr uint32_t geometryNone = 0xFFFFFFFF;
// Subtracted from the link to form the key of a 3D cache entry; the unsigned result wraps, so link
// 5 gives 0xF0000005.
constexpr uint32_t geometryKey3D = 0x10000000;

// Adds the base in 64 bits and shifts as unsigned, so a negative sum or a high bit pushed out
// wraps instead of overflowing. Stored 3 with base -1 and shift 4 gives 2 << 4 = 32.
int32_t shiftedCoordinate(uint64_t stored, int32_t base, uint32_t shift)
{
    return int32_t(uint32_t(uint64_t(int64_t(stored) + base) << shift));
}

// With a count of 0 the result is emptyMapRect() unchanged; otherwise that rectangle is the seed
// which the points widen.
gfx::Rect boundsOf(const gfx::Point* points, uint32_t count)
{
    gfx::Rect r = emptyMapRect();
    for (uint32_t i = 0; i < count; ++i) {
        r.minX = std::min(r.minX, points[i].x);
        r.minY = std::min(r.minY, points[i].y);
        r.maxX = std::max(r.maxX, points[i].x);
        r.maxY = std::max(r.maxY, points[i].y);
    }
    return r;
}

// A tree node of the geometry tree.
struct GeometryTreeNode {
    gfx::Rect rect;
    // Node numbers counted from 1; 0 means no child.
    uint32_t children[4] = {};
    // Offset of the node's first record from the start of the record area. The run ends where the
    // next node's run begins.
    uint32_t first = 0;
};

}

// Reads the leading fields in their stored order and leaves the reader at the point count, where
// decodeGeometryPoints goes on. The order cannot change, since each field's position depends on
// the bits taken before it. out is reset first, so a caller sets its own values, such as forward,
// afterwards.
bool Qm2Map::readGeometryFields(os::BitReader& reader, uint32_t offset, RoadGeometry& out)
{
    const uint32_t linkWidth = m_header.roadGraph[483 - 320];
    out = RoadGeometry{};
    out.offset = offset;
    out.nameRef = uint32_t(readNameRef(reader, m_names.idWidth()));
    // Without table 24 no bits are taken for this field, so the set of loaded tables changes what
    // a record decodes to.
    out.extra = isTableLoaded(24) && !m_tables[24].nodes().empty() ? m_tables[24].decode(reader) : 0;
    const uint32_t typeWord = m_tables[19].decode(reader);
    // The low 12 bits are the type and the bits above them the class: 0x3005 gives type 5 and
    // class 3.
    out.type = uint16_t(typeWord & 0xFFF);
    out.roadClass = uint8_t(typeWord >> 12);
    out.oneWay = uint8_t(reader.read(1));
    out.oneWayCopy = out.oneWay;
    out.forwardLink = reader.read(linkWidth);
    // A one-way record has no bits for a backward link, so reading one here would shift everything
    // after it.
    out.backwardLink = out.oneWay ? geometryNone : reader.read(linkWidth);
    return true;
}

// Returns the point count, or -1 on failure. Points are cached in stored order and turned round
// only afterwards, so one entry serves both directions. bounds is written only when there are
// points; for an empty or failed record the caller's rectangle stays as it was.
int32_t Qm2Map::decodeRoadGeometry(os::BitReader& reader, uint32_t offset, RoadGeometry& out, gfx::Point* buffer,
    uint32_t capacity, bool skip, bool forward, gfx::Rect* bounds)
{
    readGeometryFields(reader, offset, out);
    out.forward = forward;
    uint32_t count = capacity;
    uint32_t bits = 0;
    gfx::Rect rect;
    if (buffer && m_geometryCache.find2D(out.forwardLink, buffer, count, bits, &rect)) {
        // The cached bit count runs from the point count to the end of the points, so after the
        // skip the reader stands exactly where a full decode would have left it.
        reader.skip(bits);
        if (count > capacity)
            return -1;
        out.pointCount = count;
        if (!forward)
            std::reverse(buffer, buffer + count);
        if (bounds)
            *bounds = rect;
        return int32_t(count);
    }
    const int32_t n = decodeGeometryPoints(reader, out, buffer, capacity, skip, rect);
    if (n > 0 && buffer && !forward)
        std::reverse(buffer, buffer + n);
    if (n > 0 && bounds)
        *bounds = rect;
    return n;
}

// Expects the reader at the point count, just after readGeometryFields. Without a buffer it
// answers only the count, and passes over the points only if skip is set; otherwise the reader
// stays right behind the count.
int32_t Qm2Map::decodeGeometryPoints(os::BitReader& reader, RoadGeometry& out, gfx::Point* buffer, uint32_t capacity,
    bool skip, gfx::Rect& rect)
{
    const int64_t start = reader.wordPosition() * 8 + reader.bitIndex();
    const uint32_t n = m_tables[20].decode(reader);
    out.pointCount = n;
    if (!buffer) {
        // The first point takes no bits in the record, so n points mean n - 1 pairs of steps.
        if (skip)
            for (uint32_t i = 1; i < n; ++i) {
                m_tables[21].decode(reader);
                m_tables[22].decode(reader);
            }
        return int32_t(n);
    }
    if (n == 0)
        return 0;
    // A record of more points than the walk buffer is damage.
    if (n > capacity)
        return -1;
    RoadLink link;
    RoadNodeHeader header;
    // The first point is the position in the node header that comes with the forward link; without
    // it the steps have nothing to start from.
    if (!readLinkByIndex(out.forwardLink, &link, &header))
        return -1;
    // Limiting the byte to 31 keeps the shift between 0 and 31. A byte of 24 gives shift 7, so one
    // stored step is 128 coordinate units.
    const uint32_t shift = 31 - std::min<uint32_t>(m_header.roadGraph[480 - 320], 31);
    const int32_t biasX = int32_t(m_header.roadGraphWord(380));
    const int32_t biasY = int32_t(m_header.roadGraphWord(384));
    buffer[0] = gfx::Point{header.x, header.y};
    for (uint32_t i = 1; i < n; ++i) {
        // Each step is a decoded value plus a bias, then scaled: 3 with bias -5 is -2, and shift 7
        // makes it -256. The sums are done unsigned so that they wrap instead of overflowing.
        const int64_t dx = int64_t(int32_t(m_tables[21].decode(reader))) + biasX;
        const int64_t dy = int64_t(int32_t(m_tables[22].decode(reader))) + biasY;
        buffer[i].x = int32_t(uint32_t(buffer[i - 1].x) + uint32_t(uint64_t(dx) << shift));
        buffer[i].y = int32_t(uint32_t(buffer[i - 1].y) + uint32_t(uint64_t(dy) << shift));
    }
    rect = boundsOf(buffer, n);
    const int64_t end = reader.wordPosition() * 8 + reader.bitIndex();
    // Stored before any reversal by the caller, and with the bits from the point count on, as the
    // lookups expect.
    m_geometryCache.insert2D(out.forwardLink, n, buffer, uint32_t(end - start), rect);
    return int32_t(n);
}

// Takes the plane points from the 2D decoder and spreads the height difference of the link's two
// ends over them by distance. A cache hit skips all of this. The plane buffer has to hold the
// record even when no 3D buffer is given, so capacity matters in that case too.
int32_t Qm2Map::decodeRoadGeometry3D(os::BitReader& reader, uint32_t offset, RoadGeometry& out,
    RoadElement::Point3D* buffer, uint32_t capacity, gfx::Rect* bounds)
{
    uint32_t count = capacity;
    uint32_t bits = 0;
    gfx::Rect rect;
    readGeometryFields(reader, offset, out);
    if (buffer && m_geometryCache.find3D(out.forwardLink - geometryKey3D, buffer, count, bits, &rect)) {
        reader.skip(bits);
        if (count > capacity)
            return -1;
        out.pointCount = count;
        if (bounds)
            *bounds = rect;
        return int32_t(count);
    }
    // Decode the plane points through the 2D form, then add the heights.
    os::Vector<gfx::Point> plane;
    const uint32_t room = std::max(capacity, 1u);
    if (!plane.resize(room))
        return -1;
    const int64_t start = reader.wordPosition() * 8 + reader.bitIndex();
    // This call also stores the plane points in the 2D cache, so a later 2D read of the same link
    // can use them.
    const int32_t n = decodeGeometryPoints(reader, out, plane.data(), room, false, rect);
    if (n <= 0 || !buffer)
        return n;
    RoadLink link;
    RoadNodeHeader3D source;
    if (!readLinkByIndex3D(out.forwardLink, &link, &source))
        return -1;
    int32_t z0 = source.z;
    // The target's elevation is multiplied by 512 to put it in the unit of source.z, with which it
    // is interpolated below.
    int32_t z1 = int32_t(nodeElevation(link.target)) << 9;
    // z0 has to belong to the first point and z1 to the last; for direction 0 the two ends are the
    // other way round.
    if (link.direction() == 0)
        std::swap(z0, z1);
    double total = 0;
    os::Vector<double> along;
    along.resize(uint32_t(n));
    along[0] = 0;
    const uint32_t shift = 31 - std::min<uint32_t>(m_header.roadGraph[480 - 320], 31);
    for (int32_t i = 1; i < n; ++i) {
        const double dx = double(int64_t(plane[uint32_t(i)].x) - plane[uint32_t(i - 1)].x) / double(1ull << shift);
        const double dy = double(int64_t(plane[uint32_t(i)].y) - plane[uint32_t(i - 1)].y) / double(1ull << shift);
        // Lengths are measured in unscaled steps and rounded down per segment, so the sums are
        // whole numbers and the integer casts below lose nothing. A segment of 3 by 5 steps
        // measures 5.83 and counts as 5.
        total += std::floor(std::sqrt(dx * dx + dy * dy));
        along[uint32_t(i)] = total;
    }
    for (int32_t i = 0; i < n; ++i) {
        buffer[i] = {plane[uint32_t(i)].x, plane[uint32_t(i)].y, z0};
        // Linear in the distance covered: from 1000 to 2000, a point at 5 of 20 gets 1000 + 1000 *
        // 5 / 20 = 1250. A total of 0 would divide by zero, so those points keep z0.
        if (z0 != z1 && total > 0)
            buffer[i].z = z0 + int32_t(int64_t(z1 - z0) * int64_t(along[uint32_t(i)]) / int64_t(total));
    }
    // Sets the end height exactly, also when the total is 0. A record with a single point
    // therefore gets z1.
    buffer[n - 1].z = z1;
    const int64_t end = reader.wordPosition() * 8 + reader.bitIndex();
    m_geometryCache.insert3D(out.forwardLink - geometryKey3D, uint32_t(n), buffer, uint32_t(end - start), rect);
    if (bounds)
        *bounds = rect;
    return n;
}

// Sizes the point buffers of a walk. The header's own maximum is held to what the stream could
// contain and to 2^24, so a damaged value cannot ask for a huge buffer: a stream of 100 bytes
// allows at most 402 points.
uint32_t Qm2Map::largestGeometryPoints() const
{
    // Every point after the first takes at least two bits of the record area.
    const uint64_t size = stream() ? stream()->size() : 0;
    const uint64_t room = std::min<uint64_t>(size * 4 + 2, 1u << 24);
    return uint32_t(std::min<uint64_t>(m_header.roadGraphWord(336), room));
}

// Reads one record by its offset within the record area, in stored direction, or answers -1 when
// the offset lies outside the area or the stream. Unlike walkTree it does not load the geometry
// sections itself. Null points give the fields and the count only.
int32_t Qm2Map::readRoadGeometry(uint32_t offset, RoadGeometry& out, gfx::Point* points, uint32_t capacity, bool skip)
{
    os::InputStream* in = extraStream(6);
    // Added in 64 bits so that a large offset cannot wrap round and pass the size check.
    const uint64_t at = uint64_t(m_header.roadGraphWord(348)) + offset;
    if (!in || at >= in->size() || offset >= m_header.roadGraphWord(344))
        return -1;
    os::BitReader reader(*in, uint32_t(at), 0);
    return decodeRoadGeometry(reader, offset, out, points, capacity, skip, true, nullptr);
}

// Same offset rules as the 2D form. Even with null points, capacity must cover the record's point
// count, or the answer is -1.
int32_t Qm2Map::readRoadGeometry3D(uint32_t offset, RoadGeometry& out, RoadElement::Point3D* points,
    uint32_t capacity)
{
    os::InputStream* in = extraStream(6);
    const uint64_t at = uint64_t(m_header.roadGraphWord(348)) + offset;
    if (!in || at >= in->size() || offset >= m_header.roadGraphWord(344))
        return -1;
    os::BitReader reader(*in, uint32_t(at), 0);
    return decodeRoadGeometry3D(reader, offset, out, points, capacity, nullptr);
}

// The 2D walk over nodes and record lists kept from earlier walks. A node is read from the file on
// its first visit, and its records are listed the first time its rectangle is accepted; later
// walks test the listed bounds and decode only records kept without points. walkTree must have
// filled the cache key and sized the node array, since offsets and counts are taken from there.
template <typename ReadNode>
void Qm2Map::walkTreeCached(RoadElementVisitor* visitor, uint32_t root, ReadNode& readNode, uint32_t capacity)
{
    GeometryTreeCache& cache = m_treeCache;
    const uint32_t m = cache.nodes.size();
    const uint32_t base = uint32_t(cache.key[3]);
    const uint32_t end = uint32_t(cache.key[4]);
    const uint32_t gw = m_header.roadGraph[486 - 320];
    const uint64_t nodeBits = cache.key[5];
    const uint32_t treeOffset = uint32_t(cache.key[2]);
    os::InputStream* tree = extraStream(2);
    os::InputStream* records = extraStream(6);
    os::Vector<gfx::Point>& points = cache.scratchPoints;
    if (points.size() != capacity && !points.resize(capacity))
        return;
    // A stamp per walk marks the nodes reached; on wrapping every mark is cleared.
    if (++cache.walk == 0) {
        for (GeometryTreeCache::Node& node : cache.nodes)
            node.visited = 0;
        cache.walk = 1;
    }
    const uint32_t stamp = cache.walk;
    // Changes the geometry and the scratch points in place for the reversed visit, so whatever is
    // to be cached must be copied out before this is called.
    auto deliver = [&](RoadGeometry& geometry, int32_t n, uint32_t options) {
        visitor->visit(geometry, points.data());
        if ((options & RoadElementVisitor::optionReverse) && geometry.backwardLink != geometryNone) {
            std::swap(geometry.forwardLink, geometry.backwardLink);
            geometry.forward = 0;
            geometry.oneWayCopy = 0;
            std::reverse(points.data(), points.data() + n);
            visitor->visit(geometry, points.data());
        }
    };
    os::Vector<uint32_t>& stack = cache.stack;
    stack.resize(0);
    stack.push_back(root);
    while (!stack.empty()) {
        const uint32_t i = stack.back();
        stack.popBack();
        // A node reached twice, or a child that is not numbered after its parent, is damage:
        // the walk ends.
        GeometryTreeCache::Node& node = cache.nodes[i - 1];
        if (node.visited == stamp)
            return;
        node.visited = stamp;
        if (!node.decoded) {
            GeometryTreeNode decoded;
            readNode(i, decoded);
            node.rect = decoded.rect;
            std::copy(std::begin(decoded.children), std::end(decoded.children), std::begin(node.children));
            node.first = decoded.first;
            // The last node's run ends with the record area; any other node's ends at the next
            // node's first offset.
            node.recordsEnd = end;
            if (i < m) {
                // Only the first record offset of the next node, the last field of its record.
                const uint64_t bit = uint64_t(i) * nodeBits + (nodeBits - gw);
                // Nodes count from 1, so bit i * nodeBits begins node i + 1. With 152 bits per
                // node and gw 24, node 2's offset for i = 1 starts at bit 152 + 128 = 280, byte
                // 35.
                os::BitReader reader(*tree, uint32_t(treeOffset + bit / 8), uint32_t(bit % 8));
                node.recordsEnd = reader.read(gw);
            }
            node.decoded = 1;
        }
        // A refused rectangle drops the node's records and its whole subtree, because children are
        // pushed only further down.
        if (!visitor->acceptRect(node.rect))
            continue;
        bool damaged = false;
        if (node.first < end && node.first < node.recordsEnd) {
            const uint32_t options = visitor->visitOptions();
            // 0 means not listed yet, 1 a complete list, 2 a list that stops at a damaged record.
            if (node.records) {
                // Listed before: only the records whose bounds the visitor accepts are read.
                for (uint32_t k = 0; k < node.recordCount; ++k) {
                    const GeometryTreeCache::Record record = cache.records[node.recordStart + k];
                    if (!visitor->acceptRect(record.rect))
                        continue;
                    if (record.detail != GeometryTreeCache::none) {
                        const GeometryTreeCache::Detail& detail = cache.details[record.detail];
                        // A copy, because deliver swaps the links and the kept detail must stay in
                        // stored direction.
                        RoadGeometry geometry = detail.geometry;
                        const gfx::Point* kept = cache.points.data() + detail.pointStart;
                        // Handed over where they are kept unless they must be turned round.
                        if (!(options & RoadElementVisitor::optionReverse) || geometry.backwardLink == geometryNone) {
                            visitor->visit(geometry, kept);
                            continue;
                        }
                        // The kept points are copied to the scratch buffer because the reversed
                        // visit turns them round in place.
                        std::copy_n(kept, geometry.pointCount, points.data());
                        deliver(geometry, int32_t(geometry.pointCount), options);
                        continue;
                    }
                    os::BitReader reader(*records, base + record.offset, 0);
                    RoadGeometry geometry;
                    const int32_t n =
                        decodeRoadGeometry(reader, record.offset, geometry, points.data(), capacity, false, true, nullptr);
                    if (n < 0) {
                        damaged = true;
                        break;
                    }
                    deliver(geometry, n, options);
                }
                // Repeats the outcome of the first walk: the records before the damage are
                // delivered, the children are left out.
                damaged = damaged || node.records == 2;
            } else {
                const uint32_t listStart = cache.records.size();
                bool listed = true;
                uint32_t o = node.first;
                while (o < node.recordsEnd && o < end) {
                    const uint64_t at = uint64_t(base) + o;
                    if (at >= records->size()) {
                        damaged = true;
                        break;
                    }
                    os::BitReader reader(*records, uint32_t(at), 0);
                    RoadGeometry geometry;
                    gfx::Rect rect;
                    const int32_t n =
                        decodeRoadGeometry(reader, o, geometry, points.data(), capacity, false, true, &rect);
                    if (n < 0) {
                        damaged = true;
                        break;
                    }
                    // Once the budget is used up or an entry cannot be added, listing stops for
                    // this node but delivery goes on, and the next walk reads its records from the
                    // file again.
                    if (listed && cache.bytes() < cache.budget) {
                        GeometryTreeCache::Record record{o, rect, GeometryTreeCache::none};
                        // A count other than the decoded one (a record without points) keeps no detail.
                        if (geometry.pointCount == uint32_t(n) && cache.details.size() < GeometryTreeCache::none &&
                            cache.details.push_back(GeometryTreeCache::Detail{geometry, cache.points.size()})) {
                            // The detail already holds the start index of these points, so they
                            // must be appended right after it. If that fails the detail is taken
                            // back, and the record stays listed by its bounds and is decoded again
                            // when wanted.
                            if (cache.points.append(points.data(), uint32_t(n)))
                                record.detail = cache.details.size() - 1;
                            else
                                cache.details.popBack();
                        }
                        listed = cache.records.push_back(record);
                    } else {
                        listed = false;
                    }
                    // Comes after the listing since deliver may reverse the points. Refused
                    // records are listed too, because a later walk may ask for another rectangle.
                    if (visitor->acceptRect(rect))
                        deliver(geometry, n, options);
                    const uint64_t next = reader.bytePosition() - base;
                    // An offset that does not move forward would loop for ever. It ends this
                    // node's run without counting as damage, so the children are still visited.
                    if (next <= o || next > 0xFFFFFFFFu)
                        break;
                    o = uint32_t(next);
                }
                if (listed) {
                    node.recordStart = listStart;
                    node.recordCount = cache.records.size() - listStart;
                    node.records = damaged ? 2 : 1;
                } else {
                    // The details of an unlisted node stay unreferenced until the cache is cleared.
                    cache.records.resize(listStart);
                }
            }
        }
        // Damage in the records costs only this node's subtree; nodes already on the stack are
        // still walked.
        if (damaged)
            continue;
        // Children go on the stack last first, so they are visited in order.
        for (int c = 3; c >= 0; --c) {
            const uint32_t child = node.children[c];
            if (child == 0)
                continue;
            if (child <= i || child > m)
                return;
            stack.push_back(child);
        }
    }
}

// Checks the header's tree values against the streams, then walks through the tree cache if it
// can, or with buffers of its own. The visitor sees the same kind of calls either way.
void Qm2Map::walkTree(RoadElementVisitor* visitor, bool threeD)
{
    if (!visitor || !isRoutable() || !loadSections(sectionGeometry))
        return;
    const uint32_t m = m_header.roadGraphWord(360);
    const uint32_t root = m_header.roadGraphWord(364);
    const uint32_t treeOffset = m_header.roadGraphWord(368);
    const uint32_t base = m_header.roadGraphWord(348);
    const uint32_t end = m_header.roadGraphWord(344);
    const uint8_t* rg = m_header.roadGraph;
    const uint32_t xw = rg[484 - 320];
    const uint32_t yw = rg[485 - 320];
    const uint32_t gw = rg[486 - 320];
    const uint32_t cw = rg[488 - 320];
    // Four coordinates, four child numbers and one record offset, packed without padding: widths
    // xw = yw = 20, cw = 12 and gw = 24 give 24 + 2 * (40 + 24) = 152 bits.
    const uint64_t nodeBits = gw + 2ull * (xw + yw + 2ull * cw);
    os::InputStream* tree = extraStream(2);
    os::InputStream* records = extraStream(6);
    if (!tree || !records || m == 0 || root == 0 || root > m || nodeBits == 0)
        return;
    // Every node takes its bits in the file; a count beyond that is damage.
    if (treeOffset >= tree->size() || uint64_t(m) * nodeBits / 8 > tree->size() - treeOffset)
        return;
    const uint32_t shift = 31 - std::min<uint32_t>(rg[480 - 320], 31);
    const int32_t baseX = int32_t(m_header.roadGraphWord(372));
    const int32_t baseY = int32_t(m_header.roadGraphWord(376));
    // Nodes can start in the middle of a byte, hence the split into byte and bit. The record
    // offset comes last, which is what lets the walks read it alone for the following node.
    auto readNode = [&](uint32_t i, GeometryTreeNode& node) {
        const uint64_t bit = uint64_t(i - 1) * nodeBits;
        os::BitReader reader(*tree, uint32_t(treeOffset + bit / 8), uint32_t(bit % 8));
        node.rect.minX = shiftedCoordinate(reader.read(xw), baseX, shift);
        node.rect.minY = shiftedCoordinate(reader.read(yw), baseY, shift);
        node.rect.maxX = shiftedCoordinate(reader.read(xw), baseX, shift);
        node.rect.maxY = shiftedCoordinate(reader.read(yw), baseY, shift);
        for (uint32_t& child : node.children)
            child = reader.read(cw);
        node.first = reader.read(gw);
    };

    const uint32_t capacity = std::max(largestGeometryPoints(), 1u);
    // Only the outermost 2D walk may use the tree cache. A walk started from within a visitor call
    // takes the path below, so the lists and points in use by the outer walk are not moved or
    // cleared.
    if (!threeD && m_treeCache.depth == 0) {
        // Everything the cached nodes and records depend on; a change in any value rebuilds the
        // cache. The loaded tables belong here because they decide which fields are decoded.
        // walkTreeCached reads entries 2 to 5 by index, so their order must be kept.
        const uint64_t key[] = {m, root, treeOffset, base, end, nodeBits, uint64_t(shift), uint64_t(uint32_t(baseX)),
            uint64_t(uint32_t(baseY)), uint64_t(uintptr_t(tree)), uint64_t(uintptr_t(records)), capacity, m_loadedTables};
        GeometryTreeCache& cache = m_treeCache;
        if (!cache.ready || !std::equal(std::begin(key), std::end(key), std::begin(cache.key))) {
            cache.clear();
            if (cache.nodes.resize(m)) {
                std::copy(std::begin(key), std::end(key), std::begin(cache.key));
                cache.ready = true;
            }
        }
        // A cache that is not ready leaves the work to the walk below, which reads nodes and
        // records afresh.
        if (cache.ready) {
            ++cache.depth;
            walkTreeCached(visitor, root, readNode, capacity);
            --cache.depth;
            return;
        }
    }
    os::Vector<gfx::Point> points;
    os::Vector<RoadElement::Point3D> points3D;
    // Only the buffer for the wanted form is allocated; the other stays empty and is not touched.
    if (!(threeD ? points3D.resize(capacity) : points.resize(capacity)))
        return;
    os::Vector<uint8_t> visited;
    if (!visited.resize(m))
        return;
    std::fill(visited.begin(), visited.end(), uint8_t(0));
    os::Vector<uint32_t> stack;
    stack.push_back(root);
    while (!stack.empty()) {
        const uint32_t i = stack.back();
        stack.popBack();
        // A node reached twice, or a child that is not numbered after its parent, is damage:
        // the walk ends.
        if (visited[i - 1])
            return;
        visited[i - 1] = 1;
        GeometryTreeNode node;
        readNode(i, node);
        if (!visitor->acceptRect(node.rect))
            continue;
        // The node's run of records ends at the first offset of the next node, or at the end of
        // the area for the last node.
        uint32_t recordsEnd = end;
        if (i < m) {
            // Only the first record offset of the next node, the last field of its record.
            const uint64_t bit = uint64_t(i) * nodeBits + (nodeBits - gw);
            os::BitReader reader(*tree, uint32_t(treeOffset + bit / 8), uint32_t(bit % 8));
            recordsEnd = reader.read(gw);
        }
        bool damaged = false;
        if (node.first < end && node.first < recordsEnd) {
            const uint32_t options = visitor->visitOptions();
            uint32_t o = node.first;
            while (o < recordsEnd && o < end) {
                const uint64_t at = uint64_t(base) + o;
                if (at >= records->size()) {
                    damaged = true;
                    break;
                }
                os::BitReader reader(*records, uint32_t(at), 0);
                RoadGeometry geometry;
                gfx::Rect rect;
                const int32_t n = threeD
                    ? decodeRoadGeometry3D(reader, o, geometry, points3D.data(), capacity, &rect)
                    : decodeRoadGeometry(reader, o, geometry, points.data(), capacity, false, true, &rect);
                if (n < 0) {
                    damaged = true;
                    break;
                }
                // The bounds are those of the plane points in both forms, so heights play no part
                // in the choice.
                if (visitor->acceptRect(rect)) {
                    if (threeD)
                        visitor->visit3D(geometry, points3D.data());
                    else
                        visitor->visit(geometry, points.data());
                    // The second visit hands over the same record from its other end: links
                    // exchanged, forward cleared and points reversed.
                    if ((options & RoadElementVisitor::optionReverse) && geometry.backwardLink != geometryNone) {
                        std::swap(geometry.forwardLink, geometry.backwardLink);
                        geometry.forward = 0;
                        geometry.oneWayCopy = 0;
                        if (threeD) {
                            std::reverse(points3D.data(), points3D.data() + n);
                            visitor->visit3D(geometry, points3D.data());
                        } else {
                            std::reverse(points.data(), points.data() + n);
                            visitor->visit(geometry, points.data());
                        }
                    }
                }
                // Works after a hit in the geometry cache as well, because the decoders skip the
                // cached bits.
                const uint64_t next = reader.bytePosition() - base;
                if (next <= o || next > 0xFFFFFFFFu)
                    break;
                o = uint32_t(next);
            }
        }
        if (damaged)
            continue;
        // Children go on the stack last first, so they are visited in order.
        for (int c = 3; c >= 0; --c) {
            const uint32_t child = node.children[c];
            if (child == 0)
                continue;
            if (child <= i || child > m)
                return;
            stack.push_back(child);
        }
    }
}

// 3D walks do not use the tree cache, so each one reads the nodes again; only the points of single
// links may come from the geometry cache.
void Qm2Map::walkRoadElements3D(RoadElementVisitor* visitor, uint32_t)
{
    walkTree(visitor, true);
}

void Qm2Map::walkRoadElements(RoadElementVisitor* visitor, uint32_t)
{
    walkTree(visitor, false);
}
