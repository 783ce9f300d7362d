/*
 * Decodes a bit-packed road layer: nodes, the elements between them, their geometry, names, hub
 * costs and junction texts. The header supplies positions, field widths and decoding tables, and a
 * method opens a bit reader at a computed offset, so records can be fetched in any order. A node
 * gives index ranges of elements, an element gives its nodes and the offset of its geometry, and a
 * compound element stands for two parts that meet at its via node. Fields must be read in stored
 * order, since a skipped one shifts what follows. Indexes and counts out of range throw
 * MapFormatException.
 */
#include "map/layered/MapLayer.h"

#include "map/MapFormatException.h"
#include "map/MapMetrics.h"
#include "map/layered/LayerFileHeader.h"
#include "os/core/FastMath.h"
#include "os/io/BitReader.h"
#include "os/io/InputStream.h"

namespace {

constexpr uint32_t nodeStream = 1;
constexpr uint32_t elementStream = 2;
constexpr uint32_t detailStream = 3;
constexpr uint32_t junctionStream = 5;

// A stored coordinate in map units: (base + stored) shifted left by 31 - coordinateBits.
int32_t mapCoordinate(uint32_t base, uint32_t stored, uint32_t coordinateBits)
{
    // The sum and shift are unsigned, so large values wrap instead of overflowing, and the cast
    // then gives the signed coordinate. With 24 coordinate bits the shift is 7: base 1000 and
    // stored 5 give 1005 * 128 = 128640.
    return int32_t((base + stored) << (31 - coordinateBits));
}

// Picks the entry of the speed table. Before version 16 the low three bits choose among 8 speeds;
// later, bits 12 and 13 of the upper half choose a bank of 8 as well. Attribute 0x20000003 gives 3
// in the old form and 3 + 8 * 2 = 19 in the new one.
uint32_t speedIndex(uint32_t attribute, uint32_t version)
{
    const uint32_t attr1 = attribute & 0xFFFF;
    const uint32_t attr2 = attribute >> 16;
    if (version < 16)
        return attr1 & 7;
    return (attr1 & 7) + 8 * ((attr2 >> 12) & 3);
}

// The sorted-record search of bit-packed tables: record 0, the last record, then halving
// until two neighbours remain. compare(i) < 0 when the key sorts before record i.
template <typename Compare>
bool searchSortedRecords(uint32_t count, Compare compare, uint32_t& found)
{
    if (count == 0)
        return false;
    // A key before record 0 is absent, though found is then set to 0 too; callers must go by the
    // returned value.
    int c = compare(0);
    if (c <= 0) {
        found = 0;
        return c == 0;
    }
    uint32_t hi = count - 1;
    c = compare(hi);
    if (c == 0) {
        found = hi;
        return true;
    }
    if (c > 0)
        return false;
    uint32_t lo = 0;
    // Record lo sorts before the key and record hi after it, both already compared. When they are
    // neighbours nothing can lie between them, so the key is absent.
    while (hi - lo > 1) {
        const uint32_t mid = lo + (hi - lo) / 2;
        c = compare(mid);
        if (c == 0) {
            found = mid;
            return true;
        }
        if (c < 0)
            hi = mid;
        else
            lo = mid;
    }
    return false;
}

// Three-way comparison without subtraction, which would wrap on unsigned fields and give the wrong
// sign.
template <typename T>
int compareField(T key, T value)
{
    return key < value ? -1 : (key > value ? 1 : 0);
}

// Records up to end of bits each at position must lie in the stream: counts from damaged
// headers are refused before anything is reserved for them.
void checkRecordRange(os::InputStream& stream, uint64_t position, uint64_t end, uint64_t bits)
{
    const uint64_t size = stream.size();
    // The position is tested first because the later size - position would wrap if it lay past the
    // end.
    if (position > size || end > 0xFFFFFFFFu)
        throw MapFormatException();
    // Dividing back detects a product that overflowed 64 bits. Bits are rounded up to whole bytes:
    // 10 records of 13 bits are 130 bits and need 17 bytes. Records of 0 bits take no room, so the
    // size test is skipped for them.
    const uint64_t endBit = end * bits;
    if (bits && (endBit / bits != end || (endBit + 7) / 8 > size - position))
        throw MapFormatException();
}

// Reserves room for a node's elements, at most what a sane node has; more grow as read.
template <typename T>
void reserveForNode(os::Vector<T>& out, uint32_t count)
{
    out.reserve(count < 4096 ? count : 4096);
}

// A count read from the data that the stream's remaining bits cannot hold is damaged.
void checkCount(uint64_t count, os::BitReader& reader)
{
    // Counts an entry as at least one bit, which bounds the memory a caller allocates for the
    // count before it decodes the entries.
    if (int64_t(count) > reader.bitsLeft())
        throw MapFormatException();
}

}

// Turns a packed road attribute into an access mask. Bits 0 to 7 are set where the matching
// closure bit is clear, bits 8 and 9 copy two bits of the upper half, and exactly one of bits 10
// to 25 states the road class. Attribute 0 has no closures and class 4 + 2 + 1 + 8 = 15, so its
// mask is 0x020000FF.
uint32_t roadAccessMask(uint32_t attribute)
{
    const uint32_t attr1 = attribute & 0xFFFF;
    const uint32_t attr2 = attribute >> 16;
    const uint32_t type = attr2 & 0xFFF;
    // The order of this table decides which mask bit a closure bit clears: 0x2000 clears bit 0,
    // 0x4000 bit 1. Reordering it would change the meaning of the masks.
    static constexpr uint32_t closureBits[8] = {0x2000, 0x4000, 0x400, 0x1000, 0x800, 0x100, 0x200, 0x8000};
    uint32_t mask = 0;
    for (uint32_t v = 0; v < 8; ++v) {
        if ((attr1 & closureBits[v]) == 0)
            mask |= 1u << v;
    }
    // Four independent yes-or-no tests form a number c from 0 to 15. Type 10 with bit 0x80 clear
    // gives 0 + 2 + 1 + 8 = 11 and so sets mask bit 21.
    uint32_t c = 4 * (type != 10 && type != 66) + 2 * (type != 1 && type != 8 && type != 9 && type != 11)
        + ((attr1 & 0x80) == 0);
    if (type != 26 && type != 27)
        c += 8;
    mask |= 1u << (10 + c);
    if (attr2 & 0x4000)
        mask |= 0x100;
    if (attr2 & 0x8000)
        mask |= 0x200;
    return mask;
}

// Widens the mask words of versions before 12 to the layout roadAccessMask produces. The factor
// 1028 is 1024 + 4, so the second byte lands both in bits 10 to 17 and in bits 18 to 25, the class
// bits without and with the 8 added for types other than 26 and 27. Word 0x00020103 becomes
// 0x00040603.
uint32_t unpackOldMask(uint32_t word, uint32_t version)
{
    if (version >= 12)
        return word;
    return (((word >> 8) & 0xFF) * 1028 + ((word >> 16) & 3)) * 256 + (word & 0xFF);
}

// Prices a plain element from its length, the length factor chosen by attribute bits 3 to 5 and
// the speed of its class. All ones means it cannot be priced.
uint32_t LayerRouteParams::travelTimeOf(const LayerHeader& header, uint32_t attribute, uint32_t length)
{
    const uint32_t attr1 = attribute & 0xFFFF;
    const uint32_t f = (attr1 >> 3) & 7;
    const uint32_t denominator = header.lengthFactorDenominators[f];
    const uint32_t speed = header.speeds[speedIndex(attribute, header.version)];
    // A zero denominator is damaged data: the element cannot be priced, like speed 0.
    if (speed == 0 || denominator == 0)
        return 0xFFFFFFFFu;
    const uint32_t base = header.lengthFactorNumerators[f] * length / denominator;
    // The factor 36 / 10 is 3.6, the step from metres at km/h to seconds: a scaled length of 500
    // at speed 50 gives 18000 / 500 = 36. The division rounds down, so a very short element would
    // cost 0; the next line raises that to 1.
    const uint32_t time = uint32_t(uint64_t(base) * 36 / (uint64_t(speed) * 10));
    return time == 0 ? 1 : time;
}

MapLayer::MapLayer(LayerFileHeader* header, LayerStreams* streams)
    : m_header(header)
    , m_streams(streams)
{
}

MapLayer::~MapLayer() = default;

bool MapLayer::routeCostKey(os::Vector<uint32_t>&)
{
    return true;
}

uint32_t MapLayer::nodeCount()
{
    return m_header->nodeCount;
}

uint32_t MapLayer::elementCount()
{
    return m_header->elementCount;
}

// Reads one node record and works out the ranges of its own elements and of its links. Both ranges
// are half open, so equal ends mean an empty range. The given node is filled and its address
// returned, which lets callers chain on the result.
LayerNode* MapLayer::readNode(uint32_t index, LayerNode& node)
{
    const LayerFileHeader& h = *m_header;
    if (index >= h.nodeCount)
        throw MapFormatException();
    os::BitReader reader = layerReaderAt(m_streams->stream(nodeStream), h.nodeRecordsPos,
        uint64_t(index) * h.nodeRecordBits);
    node.index = index;
    node.firstElement = reader.read(h.elementRefBits);
    node.firstLink = reader.read(h.elementRefBits);
    node.x = mapCoordinate(h.minX, reader.read(h.xBits), h.coordinateBits);
    node.y = mapCoordinate(h.minY, reader.read(h.yBits), h.coordinateBits);
    node.z = uint8_t(h.minZ + reader.read(h.zBits));
    // Before version 20 the hub flag is a stored bit, which must be consumed here or the reads
    // below would start one bit early. From version 20 the hubs are the first hubCount nodes.
    if (h.version < 20)
        node.hub = reader.read(1) != 0;
    else
        node.hub = index < h.hubCount;
    const uint32_t linkCount = h.elementCount - h.unlinkedCount;
    // A record stores only where its ranges begin. The next record follows directly and starts
    // with the same two fields, so reading on gives the ends. The last node has no successor and
    // takes the table sizes instead.
    if (index + 1 < h.nodeCount) {
        node.endElement = reader.read(h.elementRefBits);
        node.endLink = reader.read(h.elementRefBits);
    } else {
        node.endElement = h.elementCount;
        node.endLink = linkCount;
    }
    // Checked here so that loops over a node's ranges can rely on ordered ends within the tables.
    if (node.firstElement > node.endElement || node.endElement > h.elementCount || node.firstLink > node.endLink
        || node.endLink > linkCount)
        throw MapFormatException();
    node.elementCountOfNode = node.endElement - node.firstElement;
    return &node;
}

LayerElement* MapLayer::readElement(uint32_t index, LayerElement& element)
{
    if (index >= m_header->elementCount)
        throw MapFormatException();
    // Cleared first because the record forms do not fill the same fields; a compound, for one,
    // gets no attribute.
    element = LayerElement();
    element.index = index;
    if (m_header->version < 9)
        readOldElement(index, element);
    else
        readBaseElement(index, element);
    return &element;
}

void MapLayer::readOldElement(uint32_t index, LayerElement& e)
{
    const LayerFileHeader& h = *m_header;
    os::BitReader reader = layerReaderAt(m_streams->stream(elementStream), h.elementRecordsPos,
        uint64_t(index) * h.oldElementRecordBits);
    // The stored mark for a missing part depends on the field width, so it is mapped to the one
    // value splitCompound tests for.
    const auto partRef = [&]() {
        const uint32_t value = reader.read(h.linkRefBits);
        return value == h.noneLinkRef ? LayerElement::noPartRef : value;
    };
    e.forwardOk = reader.read(1) != 0;
    e.backwardOk = reader.read(1) != 0;
    e.viaNode = reader.read(h.nodeRefBits);
    // This form has no compound flag: a via node equal to the node count, which no real node has,
    // marks a plain element.
    e.compound = e.viaNode != h.nodeCount;
    e.firstPartRef = partRef();
    e.secondPartRef = partRef();
    e.startNode = reader.read(h.nodeRefBits);
    e.endNode = reader.read(h.nodeRefBits);
    e.time = reader.read(h.timeBits);
    e.length = reader.read(h.lengthBits);
    const uint32_t attributeIndex = reader.read(h.attributeIndexBits);
    e.precision = uint8_t(h.precisionBase + reader.read(h.precisionBits));
    e.detailsOffset = reader.read(32);
    if (attributeIndex >= h.attributeTable.size())
        throw MapFormatException();
    // The table serves both kinds: for a compound the word is an access mask, for a plain element
    // the packed road attribute from which the mask is derived.
    const uint32_t word = h.attributeTable[attributeIndex];
    if (e.compound) {
        e.mask = unpackOldMask(word, h.version);
    } else {
        e.mask = roadAccessMask(word);
        e.attribute = word;
    }
}

// From version 9 a short base record holds the kind, the attribute index and a sub-index into one
// of two tables: short records for plain elements, long ones for compounds. Fields a plain record
// lacks are filled in, so callers see the same LayerElement either way.
void MapLayer::readBaseElement(uint32_t index, LayerElement& e)
{
    const LayerFileHeader& h = *m_header;
    os::InputStream& stream = m_streams->stream(elementStream);
    uint32_t attributeIndex = 0;
    uint32_t subIndex = 0;
    {
        // The block ends this reader before a second one is opened on the same stream.
        os::BitReader base = layerReaderAt(stream, h.elementBasePos, uint64_t(index) * h.elementBaseBits);
        e.compound = base.read(1) != 0;
        attributeIndex = base.read(h.attributeIndexBits);
        subIndex = base.read(h.subIndexBits);
    }
    if (attributeIndex >= h.attributeTable.size())
        throw MapFormatException();
    const uint32_t word = h.attributeTable[attributeIndex];
    if (!e.compound) {
        os::BitReader reader = layerReaderAt(stream, h.shortElementsPos, uint64_t(subIndex) * h.shortRecordBits);
        e.forwardOk = reader.read(1) != 0;
        e.backwardOk = reader.read(1) != 0;
        e.startNode = reader.read(h.nodeRefBits);
        e.endNode = reader.read(h.nodeRefBits);
        e.length = reader.read(h.lengthBits);
        e.detailsOffset = reader.read(h.detailsOffsetBits);
        e.firstPartRef = LayerElement::noPartRef;
        e.secondPartRef = LayerElement::noPartRef;
        // Plain geometry uses the layer's own resolution; compounds below carry theirs in the
        // record.
        e.precision = uint8_t(h.coordinateBits);
        e.viaNode = h.nodeCount;
        e.mask = roadAccessMask(word);
        e.attribute = word;
        // Plain records store no time, so it is computed from the header's speeds and length
        // factors, while a compound's time is read as stored.
        e.time = LayerRouteParams::travelTimeOf(h.params, word, e.length);
        return;
    }
    os::BitReader reader = layerReaderAt(stream, h.longElementsPos, uint64_t(subIndex) * h.longRecordBits);
    e.forwardOk = reader.read(1) != 0;
    e.backwardOk = reader.read(1) != 0;
    e.viaNode = reader.read(h.nodeRefBits);
    // Part references count from the first element of the via node. They are kept as read;
    // splitCompound and startNode compare them with that node's element count before use.
    e.firstPartRef = reader.read(h.linkRefBits);
    e.secondPartRef = reader.read(h.linkRefBits);
    e.endNode = reader.read(h.nodeRefBits);
    e.time = reader.read(h.timeBits);
    e.length = reader.read(h.longLengthBits);
    e.precision = uint8_t(h.precisionBase + reader.read(h.precisionBits));
    e.detailsOffset = reader.read(h.detailsOffsetBits);
    // The long record holds no start node. The node count is put here as an index no node has, so
    // reading it directly throws; callers must ask startNode(), which derives it from the first
    // part.
    e.startNode = h.nodeCount;
    e.mask = unpackOldMask(word, h.version);
}

gfx::Rect* MapLayer::bounds(gfx::Rect& rect)
{
    const LayerFileHeader& h = *m_header;
    const uint32_t s = 31 - h.coordinateBits;
    rect.minX = int32_t(h.minX << s);
    rect.minY = int32_t(h.minY << s);
    rect.maxX = int32_t(h.maxX << s);
    rect.maxY = int32_t(h.maxY << s);
    return &rect;
}

// A node's own elements lie at consecutive indices, so its range is read straight through. The
// output is emptied first, and a node without elements gives 0.
uint32_t MapLayer::nodeElements(const LayerNode& node, os::Vector<LayerElement>& out)
{
    out.resize(0);
    reserveForNode(out, node.elementCountOfNode);
    for (uint32_t i = node.firstElement; i < node.endElement; ++i) {
        LayerElement element;
        readElement(i, element);
        out.push_back(element);
    }
    return out.size();
}

// Gives masks for a range of elements in one sequential pass, without opening their full records.
// The mask agrees with what readElement computes, and a compound's attribute is 0.
uint32_t MapLayer::elementMasks(uint32_t first, uint32_t end, os::Vector<ElementMask>& out)
{
    const LayerFileHeader& h = *m_header;
    out.resize(0);
    if (first > end || end > h.elementCount)
        throw MapFormatException();
    if (first == end)
        return 0;
    // Before version 9 the entries hold just the compound flag and the attribute index; later they
    // are the base records, whose sub-index must be skipped to stay aligned with the next entry.
    const uint32_t recordBits = h.version >= 9 ? h.elementBaseBits : h.attributeIndexBits + 1;
    checkRecordRange(m_streams->stream(detailStream), h.elementBasePos, end, recordBits);
    out.reserve(end - first);
    os::BitReader reader = layerReaderAt(m_streams->stream(detailStream), h.elementBasePos,
        uint64_t(first) * recordBits);
    for (uint32_t i = first; i < end; ++i) {
        const bool compound = reader.read(1) != 0;
        const uint32_t attributeIndex = reader.read(h.attributeIndexBits);
        if (h.version >= 9)
            reader.skip(h.subIndexBits);
        if (attributeIndex >= h.attributeTable.size())
            throw MapFormatException();
        const uint32_t word = h.attributeTable[attributeIndex];
        if (compound)
            out.push_back({unpackOldMask(word, h.version), 0});
        else
            out.push_back({roadAccessMask(word), word});
    }
    return out.size();
}

// Reads the elements named by the node's slice of the link list. Unlike a node's own elements
// these are scattered, so the list stores their indices and each one is fetched separately.
uint32_t MapLayer::linkedElements(const LayerNode& node, os::Vector<LayerElement>& out)
{
    const LayerFileHeader& h = *m_header;
    out.resize(0);
    if (node.firstLink >= node.endLink)
        return 0;
    // Each element meets a node at most at both its ends; with references of 0 bits the
    // stream alone does not bound the list.
    if (uint64_t(node.endLink - node.firstLink) > 2 * uint64_t(h.elementCount))
        throw MapFormatException();
    // The indices first: element reads must not interleave with this reader.
    checkRecordRange(m_streams->stream(detailStream), h.linkListPos, node.endLink, h.elementRefBits);
    os::Vector<uint32_t> indices;
    indices.reserve(node.endLink - node.firstLink);
    {
        os::BitReader reader = layerReaderAt(m_streams->stream(detailStream), h.linkListPos,
            uint64_t(node.firstLink) * h.elementRefBits);
        for (uint32_t i = node.firstLink; i < node.endLink; ++i)
            indices.push_back(reader.read(h.elementRefBits));
    }
    out.reserve(indices.size());
    for (uint32_t index : indices) {
        LayerElement element;
        readElement(index, element);
        out.push_back(element);
    }
    return out.size();
}

// Searches the via node's own elements for the first that ends at the given node and is open in
// the needed direction. Used when a compound does not name its part.
bool MapLayer::findHalf(const LayerNode& via, uint32_t end, bool needForward, uint32_t& found)
{
    for (uint32_t i = via.firstElement; i < via.endElement; ++i) {
        LayerElement candidate;
        readElement(i, candidate);
        if (candidate.endNode == end && (needForward ? candidate.forwardOk : candidate.backwardOk)) {
            found = i;
            return true;
        }
    }
    return false;
}

// Replaces a compound from s to t by its two halves, in travel order. Both halves belong to the
// via node and run away from it, so whichever way the compound is driven, the first half is taken
// backward and the second forward. False means a plain element or a half that could not be found.
bool MapLayer::splitCompound(const LayerElementRef& ref, LayerElementRef& first, LayerElementRef& second)
{
    LayerElement element;
    readElement(ref.element, element);
    if (!element.compound)
        return false;
    const uint32_t s = startNode(element);
    const uint32_t t = element.endNode;
    LayerNode via;
    readNode(element.viaNode, via);
    // With a via node whose elements start at 200, part reference 3 means element 203. The bound
    // keeps the reference among that node's elements.
    const auto stored = [&](uint32_t partRef, uint32_t& index) {
        if (partRef == LayerElement::noPartRef || partRef >= via.elementCountOfNode)
            return false;
        index = via.firstElement + partRef;
        return true;
    };
    uint32_t halfS = 0;
    uint32_t halfT = 0;
    bool hasS = stored(element.firstPartRef, halfS);
    bool hasT = stored(element.secondPartRef, halfT);
    // The two stored parts may come in either order. If the supposed t half ends at s, they are
    // exchanged so that the directions given below fit.
    if (hasS && hasT) {
        LayerElement part;
        readElement(halfT, part);
        if (part.endNode == s)
            std::swap(halfS, halfT);
    }
    const bool forward = ref.forward != 0;
    // The search must ask for the direction in which the half will be driven: going forward, the s
    // half runs backward to the via node, and going backward it is driven forward. The t half is
    // the reverse.
    if (!hasS)
        hasS = findHalf(via, s, !forward, halfS);
    if (!hasT)
        hasT = findHalf(via, t, forward, halfT);
    if (!hasS || !hasT)
        return false;
    if (forward) {
        first = {0, halfS};
        second = {1, halfT};
    } else {
        first = {0, halfT};
        second = {1, halfS};
    }
    return true;
}

// Breaks compounds down to plain elements in travel order, with an explicit stack instead of
// recursion. An element that cannot be split, or that sits at the depth limit, is passed on as it
// is. The output is appended to, not emptied.
void MapLayer::expandCompounds(const os::Vector<LayerElementRef>& refs, os::Vector<LayerElementRef>& out)
{
    struct Pending {
        LayerElementRef ref;
        uint32_t depth;
    };
    std::vector<Pending> stack;
    // Damaged compounds can contain themselves: depth and the number of splits are bounded.
    uint32_t splits = 0;
    for (const LayerElementRef& input : refs) {
        stack.push_back({input, 0});
        while (!stack.empty()) {
            // A copy, because the stack entry is overwritten and the stack may move while the
            // reference is still needed.
            const Pending top = stack.back();
            LayerElementRef first;
            LayerElementRef second;
            if (top.depth < maxCompoundDepth && splitCompound(top.ref, first, second)) {
                if (++splits > maxCompoundSplits)
                    throw MapFormatException();
                // The second half takes the compound's place and the first goes on top, so the
                // first is finished before the second. If A splits into B and C, and C into D and
                // E, the output is B, D, E.
                stack.back() = {second, top.depth + 1};
                stack.push_back({first, top.depth + 1});
                continue;
            }
            stack.pop_back();
            out.push_back(top.ref);
        }
    }
}

// Joins the geometry of a path. Points are stored from start to end and so are reversed for
// elements driven backward. The output is not emptied, and the returned size includes what it held
// before. A node joining two elements appears twice, as the end of one and the start of the next.
uint32_t MapLayer::pathPoints(const os::Vector<LayerElementRef>& refs, os::Vector<gfx::Point>& out)
{
    os::Vector<gfx::Point> points;
    for (const LayerElementRef& ref : refs) {
        LayerElement element;
        readElement(ref.element, element);
        elementPoints(element, points);
        if (ref.forward == 0)
            points.reverse();
        out.append(points.data(), points.size());
    }
    return out.size();
}

// Gives the polyline from start node to end node. A details offset of 0 means no stored geometry:
// a compound is then pieced together from its parts, and a plain element becomes a straight line
// between its nodes.
uint32_t MapLayer::elementPoints(const LayerElement& element, os::Vector<gfx::Point>& out)
{
    const LayerFileHeader& h = *m_header;
    out.resize(0);
    LayerNode start;
    LayerNode end;
    if (element.detailsOffset == 0) {
        if (element.compound) {
            // The geometry of the plain parts; a part that is itself without geometry
            // gives its two end points, so nothing here recurses.
            os::Vector<LayerElementRef> refs;
            os::Vector<LayerElementRef> parts;
            refs.push_back({1, element.index});
            expandCompounds(refs, parts);
            for (const LayerElementRef& ref : parts) {
                LayerElement part;
                readElement(ref.element, part);
                os::Vector<gfx::Point> points;
                if (part.detailsOffset != 0 && !part.compound) {
                    elementPoints(part, points);
                } else {
                    points.push_back(readNode(startNode(part), start)->point());
                    points.push_back(readNode(part.endNode, end)->point());
                }
                if (ref.forward == 0)
                    points.reverse();
                out.append(points.data(), points.size());
            }
            return out.size();
        }
        out.push_back(readNode(startNode(element), start)->point());
        out.push_back(readNode(element.endNode, end)->point());
        return out.size();
    }
    // A larger precision would make the shift below wrap around.
    if (element.precision > 31)
        throw MapFormatException();
    os::BitReader reader = layerReaderAt(m_streams->stream(detailStream), h.detailsPos + element.detailsOffset);
    const uint32_t count = reader.read(h.geometryCountBits);
    checkCount(count, reader);
    readNode(startNode(element), start);
    const uint32_t shift = 31 - element.precision;
    if (!out.resize(count + 2))
        throw MapFormatException();
    // Deltas count steps of the geometry grid, so they are added to the start rounded down to that
    // grid, while the first point keeps the exact node position. At precision 28 the shift is 3
    // and a start of 1005 is taken as 1000.
    uint32_t x = uint32_t(start.x >> shift) << shift;
    uint32_t y = uint32_t(start.y >> shift) << shift;
    out[0] = start.point();
    for (uint32_t i = 0; i < count; ++i) {
        // Symbols are stored with 32767 added so that negative steps fit. At shift 3, symbol 32770
        // moves by +24 and 32766 by -8; the unsigned sum wraps to the right value.
        x += (h.deltaXTable.decode(reader) - 32767u) << shift;
        y += (h.deltaYTable.decode(reader) - 32767u) << shift;
        out[i + 1] = {int32_t(x), int32_t(y)};
    }
    out[count + 1] = readNode(element.endNode, end)->point();
    return out.size();
}

// Adds heights to the polyline. Just the two end nodes have a stored height, so inner points are
// interpolated by distance travelled along the line.
uint32_t MapLayer::elementPoints3D(const LayerElement& element, os::Vector<gfx::MapPoint>& out)
{
    os::Vector<gfx::Point> points;
    elementPoints(element, points);
    out.resize(0);
    const uint32_t n = points.size();
    if (n == 0)
        return 0;
    LayerNode node;
    // Both calls fill the same node, so the first height must be taken before the second call.
    const int32_t z0 = int32_t(readNode(startNode(element), node)->z) * 512;
    const int32_t z1 = int32_t(readNode(element.endNode, node)->z) * 512;
    if (!out.resize(n))
        throw MapFormatException();
    if (z0 != z1 && n > 2) {
        const int32_t low = z0 < z1 ? z0 : z1;
        const int32_t high = z0 < z1 ? z1 : z0;
        out[0] = {points[0].x, points[0].y, z0};
        float sum = 0;
        for (uint32_t i = 1; i + 1 < n; ++i) {
            sum += MapMetrics::distanceMetres(points[i - 1], points[i]);
            // Past the element's length the height is z1 anyway; clamping keeps the
            // conversion in range on damaged lengths.
            const int32_t d = sum < float(element.length) ? int32_t(sum) : int32_t(element.length);
            // With heights 512 and 1024, length 100 and 25.7 metres covered, d is 25 and the
            // height 512 + 512 * 25 / 100 = 640. The clamp below keeps it between the end heights.
            int32_t z = z0 + os::mulDiv(z1 - z0, d, int32_t(element.length));
            z = z < low ? low : (z > high ? high : z);
            out[i] = {points[i].x, points[i].y, z};
        }
        out[n - 1] = {points[n - 1].x, points[n - 1].y, z1};
        return n;
    }
    // Reached with equal heights or no inner points; the last point takes the end height and the
    // others the start height.
    for (uint32_t i = 0; i < n; ++i)
        out[i] = {points[i].x, points[i].y, i + 1 == n ? z1 : z0};
    return n;
}

// Reads what is stored behind an element's geometry: speed, names and further values. Compounds
// carry just a speed, and before version 13 not even that, so they return with defaults.
ElementDetails* MapLayer::elementDetails(const LayerElement& element, ElementDetails& details)
{
    const LayerFileHeader& h = *m_header;
    details = ElementDetails();
    if (element.compound) {
        details.speed = 0;
        if (h.version < 13)
            return &details;
    }
    os::BitReader reader = layerReaderAt(m_streams->stream(detailStream), h.detailsPos + element.detailsOffset);
    const uint32_t count = reader.read(h.geometryCountBits);
    checkCount(count, reader);
    // The deltas have no use here, but their coded length is not known in advance, so they must be
    // decoded to reach the fields behind them.
    for (uint32_t i = 0; i < count; ++i) {
        h.deltaXTable.decode(reader);
        h.deltaYTable.decode(reader);
    }
    if (element.compound) {
        details.speed = h.detailTable ? uint8_t(h.detailTable->decode(reader)) : 0;
        return &details;
    }
    details.speed = uint8_t(h.params.speeds[speedIndex(element.attribute, h.params.version)]);
    // Names read after the reader: they go through other streams.
    int32_t ref1 = -1;
    int32_t ref2 = -1;
    // A presence bit precedes each name reference; -1 stays where there is none, and the text then
    // stays empty.
    if (reader.read(1))
        ref1 = int32_t(reader.read(h.nameRefBits));
    if (reader.read(1))
        ref2 = int32_t(reader.read(h.nameRefBits));
    details.flagA = uint8_t(reader.read(1));
    details.flagB = uint8_t(reader.read(1));
    details.valueB = h.version >= 10 && h.detailTable ? uint8_t(h.detailTable->decode(reader)) : details.speed;
    // Whether these fields exist depends on the header alone, so the conditions must match the
    // stored form or later fields are misread.
    if (h.hasJunctions && h.pairTable) {
        details.pairA = uint8_t(h.pairTable->decode(reader));
        details.pairB = uint8_t(h.pairTable->decode(reader));
    }
    if (h.hasSingleTable && h.singleTable)
        details.valueD = uint8_t(h.singleTable->decode(reader));
    details.nameRef1 = ref1;
    details.nameRef2 = ref2;
    if (ref1 != -1)
        name(ref1, details.name1);
    if (ref2 != -1)
        name(ref2, details.name2);
    return &details;
}

void MapLayer::name(int32_t nameRef, os::String& text)
{
    nameIn(nameRef, 0xFFFF, text);
}

// Language 0xFFFF asks for the current language of the name table. The text is emptied first, so a
// missing reference, language or name leaves it empty.
void MapLayer::nameIn(int32_t nameRef, uint16_t language, os::String& text)
{
    text = os::String();
    if (nameRef == -1)
        return;
    NameTable& names = m_header->names;
    if (language == 0xFFFF) {
        if (!names.current())
            return;
        language = names.current()->language;
    }
    // An empty text in another language is read again in the default one.
    os::String decoded;
    if (names.readName(nameRef, language, decoded))
        text = decoded;
}

uint32_t MapLayer::hubNodes(os::Vector<uint32_t>& out)
{
    const LayerFileHeader& h = *m_header;
    out.resize(0);
    if (h.hubCount == 0)
        return 0;
    out.reserve(h.hubCount);
    os::BitReader reader = layerReaderAt(m_streams->stream(nodeStream), h.hubBlockPos);
    for (uint32_t i = 0; i < h.hubCount; ++i)
        out.push_back(reader.read(h.nodeRefBits));
    return h.hubCount;
}

// Finds a node's place in the hub list by binary search, which needs the list sorted by node
// index. All ones means the node is not a hub.
uint32_t MapLayer::hubPosition(uint32_t node)
{
    const LayerFileHeader& h = *m_header;
    os::InputStream& stream = m_streams->stream(nodeStream);
    uint32_t found = 0xFFFFFFFFu;
    const auto compare = [&](uint32_t i) {
        os::BitReader reader = layerReaderAt(stream, h.hubBlockPos, uint64_t(i) * h.nodeRefBits);
        return compareField(node, reader.read(h.nodeRefBits));
    };
    if (!searchSortedRecords(h.hubCount, compare, found))
        return 0xFFFFFFFFu;
    return found;
}

// Looks up the precomputed cost between two hubs for a profile key. All ones means no answer:
// unknown key, a node that is not a hub, or no stored cost. Equal nodes cost 0 even for an unknown
// key.
uint32_t MapLayer::hubCost(uint32_t from, uint32_t to, uint32_t key)
{
    const LayerFileHeader& h = *m_header;
    if (from == to)
        return 0;
    const uint32_t* profile = h.profileMap.find(key);
    if (!profile)
        return 0xFFFFFFFFu;
    // From version 11 the node indices serve directly as hub positions. A failed search gives all
    // ones, which the range check below refuses.
    if (h.version < 11) {
        from = hubPosition(from);
        to = hubPosition(to);
    }
    if (from >= h.hubCount || to >= h.hubCount || *profile >= h.profileCount)
        return 0xFFFFFFFFu;
    const uint64_t hubs = h.hubCount;
    // The costs follow the hub list as one square table per profile, with rows by origin. With 3
    // hubs, profile 1, from 2 and to 0, the entry is (1 * 3 + 2) * 3 + 0 = 15.
    const uint64_t bit = hubs * h.nodeRefBits + ((uint64_t(*profile) * hubs + from) * hubs + to) * h.hubCostBits;
    os::BitReader reader = layerReaderAt(m_streams->stream(nodeStream), h.hubBlockPos, bit);
    const uint32_t cost = reader.read(h.hubCostBits);
    return cost == 0 ? 0xFFFFFFFFu : cost;
}

// A compound's first part runs from the via node to the compound's start, so that part's end node
// is the answer. End nodes are stored for compounds too, so one level suffices even if the part is
// itself a compound.
uint32_t MapLayer::startNode(const LayerElement& element)
{
    if (!element.compound || m_header->version < 9)
        return element.startNode;
    LayerNode via;
    readNode(element.viaNode, via);
    if (element.firstPartRef >= via.elementCountOfNode)
        return element.startNode;
    LayerElement part;
    readElement(via.firstElement + element.firstPartRef, part);
    return part.endNode;
}

// Looks up the texts shown for going from one element to another. The index is sorted by details
// offset and direction of the first element, then of the second, so the same pair driven the other
// way is a different key.
bool MapLayer::junctionInfo(const LayerElementRef& fromRef, const LayerElementRef& toRef, JunctionInfo& info)
{
    const LayerFileHeader& h = *m_header;
    info = JunctionInfo();
    if (h.junctionCount == 0)
        return false;
    LayerElement from;
    LayerElement to;
    readElement(fromRef.element, from);
    readElement(toRef.element, to);
    // The index stores direction as 1 for backward, the opposite of the reference's forward field.
    const uint32_t fromBit = fromRef.forward == 0 ? 1 : 0;
    const uint32_t toBit = toRef.forward == 0 ? 1 : 0;
    const uint64_t recordBits = 2 * (uint64_t(h.detailsOffsetBits) + 1) + h.junctionOffsetBits;
    os::InputStream& stream = m_streams->stream(junctionStream);
    uint32_t infoOffset = 0;
    const auto compare = [&](uint32_t i) {
        os::BitReader reader = layerReaderAt(stream, h.junctionIndexPos, uint64_t(i) * recordBits);
        // Later key fields are read only while the earlier ones are equal, which keeps the reader
        // on the right field. On a full match the block offset comes next; the search stops there,
        // so infoOffset belongs to the record found.
        int c = compareField<uint64_t>(from.detailsOffset, reader.read(h.detailsOffsetBits));
        if (c == 0)
            c = compareField(fromBit, reader.read(1));
        if (c == 0)
            c = compareField<uint64_t>(to.detailsOffset, reader.read(h.detailsOffsetBits));
        if (c == 0)
            c = compareField(toBit, reader.read(1));
        if (c == 0)
            infoOffset = reader.read(h.junctionOffsetBits);
        return c;
    };
    uint32_t found = 0;
    if (!searchSortedRecords(h.junctionCount, compare, found))
        return false;
    // Name references first; the texts go through the element stream afterwards.
    struct PendingEntry {
        int32_t ref;
        JunctionEntry entry;
    };
    struct PendingGroup {
        std::vector<int32_t> texts;
        std::vector<PendingEntry> entries;
    };
    std::vector<PendingGroup> groups;
    {
        os::BitReader reader = layerReaderAt(stream, h.junctionBlockPos + infoOffset);
        if (reader.read(1) && h.pairTable) {
            info.pairA = uint8_t(h.pairTable->decode(reader));
            info.pairB = uint8_t(h.pairTable->decode(reader));
        }
        // Groups, and the texts and entries within a group, are lists without a count: a 1 bit
        // announces another item and a 0 bit ends the list. The bitsLeft tests stop a damaged list
        // that runs past the end of the stream.
        while (reader.read(1)) {
            if (reader.bitsLeft() <= 0)
                throw MapFormatException();
            PendingGroup group;
            while (reader.read(1)) {
                if (reader.bitsLeft() <= 0)
                    throw MapFormatException();
                group.texts.push_back(int32_t(reader.read(h.nameRefBits)));
            }
            while (reader.read(1)) {
                if (reader.bitsLeft() <= 0)
                    throw MapFormatException();
                PendingEntry pending;
                pending.ref = int32_t(reader.read(h.nameRefBits));
                pending.entry.kind = uint8_t(reader.read(3));
                pending.entry.a = uint16_t(reader.read(16));
                pending.entry.b = uint16_t(reader.read(16));
                group.entries.push_back(pending);
            }
            groups.push_back(std::move(group));
        }
    }
    for (PendingGroup& pending : groups) {
        JunctionGroup group;
        for (int32_t ref : pending.texts) {
            os::String text;
            name(ref, text);
            group.texts.push_back(text);
        }
        for (PendingEntry& entry : pending.entries) {
            name(entry.ref, entry.entry.text);
            group.entries.push_back(entry.entry);
        }
        info.groups.push_back(std::move(group));
    }
    return true;
}
