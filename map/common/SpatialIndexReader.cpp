/*
 * Searches a tree of rectangles packed as bit fields in a stream and collects the identifiers in
 * its leaves. The constructor reads the header, whose field widths govern the later reads.
 * readList walks the tree with an explicit stack, descending into rectangles the query accepts; a
 * nearest search puts the others into SpatialNodeQueue, keyed by distance. startNearest comes
 * first, as it resets queue and budget; nextNearest then takes the closest queued node until a
 * leaf yields identifiers. Stack, queue and budget belong to the reader, so searches on one reader
 * must not be interleaved.
 */
#include "map/common/SpatialIndexReader.h"

#include "map/MapMetrics.h"
#include "os/core/FastMath.h"
#include "os/io/BitReader.h"
#include "os/io/InputStream.h"

#include <cmath>
#include <typeinfo>

SpatialIndexQuery::SpatialIndexQuery() : m_kind(rectangleKind)
{
    m_rect.setEmpty();
}

SpatialIndexQuery::SpatialIndexQuery(const gfx::Rect& rect) : m_kind(rectangleKind), m_rect(rect) {}

// The cosine is a fixed-point factor for x distances in which 32768 stands for 1.0; distanceTo
// divides by that number.
SpatialIndexQuery::SpatialIndexQuery(const gfx::Point& point, int32_t cosine)
    : m_kind(nearestKind), m_cosine(cosine), m_point(point)
{
    m_rect.setEmpty();
}

// A rectangle query accepts whatever touches its rectangle, edges included; a nearest query
// accepts rectangles that contain its point. Another kind accepts nothing here.
bool SpatialIndexQuery::accepts(const gfx::Rect& rect) const
{
    if (m_kind == rectangleKind)
        return gfx::Rect::intersectsInclusive(rect, m_rect);
    if (m_kind == nearestKind)
        return gfx::Rect::contains(rect, m_point);
    return false;
}

// Measures from the point to the closest place in the rectangle, so a point inside gives 0. With a
// cosine of 16384, an x difference of 8 shrinks to 4, and with a y difference of 3 the distance is
// 5 map units, then turned into metres. The 64-bit differences keep far-apart coordinates from
// overflowing.
float SpatialIndexQuery::distanceTo(const gfx::Rect& rect) const
{
    if (m_kind != nearestKind)
        return 0.0f;
    const gfx::Point clamped = gfx::Rect::clampPoint(rect, m_point);
    const double dx = double(int64_t(clamped.x) - m_point.x) * m_cosine / 32768.0;
    const double dy = double(int64_t(clamped.y) - m_point.y);
    return float(std::hypot(dx, dy) * MapMetrics::metresPerMapUnit);
}

SpatialNodeQueue::SpatialNodeQueue()
{
    reset();
}

// Element 0 of both lists is a placeholder. It lets node index 0 mean "none" in the answers of
// push and popMin, and it starts the heap at slot 1, where the parent of a slot is slot / 2. A
// false answer means the placeholders could not be stored; push then refuses.
bool SpatialNodeQueue::reset()
{
    m_nodes.resize(0);
    m_heap.resize(0);
    return m_nodes.push_back(Node{}) && m_heap.push_back(Slot{0, 0.0f});
}

// Heap entries are moved through here so that a node's heapPosition stays in step with its slot.
void SpatialNodeQueue::place(uint32_t slot, const Slot& entry)
{
    m_heap[slot] = entry;
    m_nodes[entry.node].heapPosition = slot;
}

// Appends a node and sifts its heap entry up towards the smallest key at slot 1. The answer is the
// node's index, with 0 for failure; the caller fills in the remaining fields through node().
// Pushing 3 onto a heap holding just 5 moves 5 to slot 2 and puts 3 in slot 1.
uint32_t SpatialNodeQueue::push(float key)
{
    if (m_nodes.empty() || m_heap.empty())
        return 0;
    const uint32_t index = m_nodes.size();
    Node node;
    node.key = key;
    node.rect.setEmpty();
    node.heapPosition = m_heap.size();
    if (!m_nodes.push_back(node))
        return 0;
    if (!m_heap.push_back(Slot{index, key})) {
        // The node is taken back so that no node is left without a heap entry.
        m_nodes.resize(index);
        return 0;
    }
    uint32_t slot = m_heap.size() - 1;
    while (slot > 1 && m_heap[slot / 2].key > key) {
        place(slot, m_heap[slot / 2]);
        slot /= 2;
    }
    place(slot, Slot{index, key});
    return index;
}

// Takes the root and lets the last entry sink from the top until no child is smaller. From keys 1,
// 4, 2, 9 it removes 1, lifts 2 to slot 1 and puts 9 in slot 3. The node itself stays in m_nodes,
// so the returned index remains usable until reset.
uint32_t SpatialNodeQueue::popMin()
{
    if (m_heap.size() <= 1)
        return 0;
    const uint32_t top = m_heap[1].node;
    const Slot moved = m_heap.back();
    m_heap.resize(m_heap.size() - 1);
    const uint32_t size = m_heap.size();
    // The size counts the placeholder: 1 means the heap is now empty, 2 that the moved entry is
    // the sole one left.
    if (size <= 2) {
        if (size == 2)
            place(1, moved);
    } else {
        uint32_t slot = 1;
        for (;;) {
            uint32_t child = slot * 2;
            if (child >= size)
                break;
            if (child + 1 < size && m_heap[child].key > m_heap[child + 1].key)
                ++child;
            if (moved.key <= m_heap[child].key)
                break;
            place(slot, m_heap[child]);
            slot = child;
        }
        place(slot, moved);
    }
    m_nodes[top].heapPosition = 0;
    return top;
}

namespace {

// Bit positions the bit reader can be started at: below 2^32 bytes.
constexpr uint64_t spatialMaxStreamBits = (uint64_t(0xFFFFFFFFu) - 3) * 8;

os::BitReader spatialReaderAt(os::InputStream& stream, uint64_t bitPosition)
{
    return os::BitReader(stream, uint32_t(bitPosition / 8), uint32_t(bitPosition % 8));
}

// Offsets from a base in 32-bit wrap-around arithmetic.
int32_t spatialOffset(int32_t base, uint32_t offset)
{
    // Adding as unsigned avoids signed overflow: base -10 with offset 25 gives 15.
    return int32_t(uint32_t(base) + offset);
}

// The low `bits` (0..32) of a value read as one wider field.
uint32_t spatialLowBits(uint64_t value, uint32_t bits)
{
    return bits >= 32 ? uint32_t(value) : uint32_t(value & ((uint64_t(1) << bits) - 1));
}

// The two fields of `bits` (0..32) each that follow in the reader: one call of up to 64
// bits, cut apart, reads them as two calls would.
void spatialReadPair(os::BitReader& reader, uint32_t bits, uint32_t& first, uint32_t& second)
{
    const uint64_t both = reader.readLong(2 * bits);
    first = spatialLowBits(both, bits);
    second = spatialLowBits(bits >= 64 ? 0 : both >> bits, bits);
}

// The low `bits` (0..64) of a value.
uint64_t spatialLow64(uint64_t value, uint32_t bits)
{
    // A shift by 64 is undefined in C++, so the full width is handled apart.
    return bits >= 64 ? value : value & ((uint64_t(1) << bits) - 1);
}

// A rectangle's offsets (two fields of bx bits, then two of by bits; widths 0..32) and flagBits (0..2)
// more bits: one field of up to 64 bits where they fit (every entry of an index with
// coordinates of up to 15 bits), else a pair of fields per axis and the flags.
void spatialReadRect(os::BitReader& reader, uint32_t bx, uint32_t by, uint32_t flagBits, uint32_t (&offsets)[4],
                     uint32_t& flags)
{
    // Widths of 15 bits on both axes need 2 * 30 + 2 = 62 bits and go in one read; widths of 16
    // need 66 and take the split path. Both paths must take the fields in the same order: low x,
    // high x, low y, high y, flags.
    const uint32_t bits = 2 * (bx + by) + flagBits;
    if (bits > 64) {
        spatialReadPair(reader, bx, offsets[0], offsets[1]);
        spatialReadPair(reader, by, offsets[2], offsets[3]);
        flags = reader.read(flagBits);
        return;
    }
    uint64_t fields = reader.readLong(bits);
    offsets[0] = uint32_t(spatialLow64(fields, bx));
    fields >>= bx;
    offsets[1] = uint32_t(spatialLow64(fields, bx));
    fields >>= bx;
    offsets[2] = uint32_t(spatialLow64(fields, by));
    fields >>= by;
    offsets[3] = uint32_t(spatialLow64(fields, by));
    fields >>= by;
    flags = uint32_t(spatialLow64(fields, flagBits));
}

// The unsigned difference is right even where the extent exceeds the int32 range. Object
// rectangles in a leaf have no stored widths; theirs are derived from the leaf's extent through
// this function.
uint32_t spatialBitLength(int32_t minValue, int32_t maxValue)
{
    return os::highestBit(uint32_t(maxValue) - uint32_t(minValue));
}

}  // namespace

// Reads an optional magic number with a format word, then the entry total, five field widths of 8
// bits and, for a non-zero format, one flag bit. Without the magic number the stream is set back
// and the header starts at the original position.
SpatialIndexReader::SpatialIndexReader(os::InputStream& stream)
{
    const uint64_t size = stream.size();
    m_streamBits = size * 8 < spatialMaxStreamBits ? size * 8 : spatialMaxStreamBits;
    uint64_t start = stream.position();
    if (start + 4 <= size && stream.readUInt32() == magic) {
        m_format = start + 8 <= size ? stream.readUInt32() : 0;
        start += 8;
    } else {
        stream.seek(int64_t(start), os::seekStart);
    }
    const uint64_t headerBits = 32 + 5 * 8 + (m_format != 0 ? 1 : 0);
    if (start * 8 + headerBits > m_streamBits) {
        // A stream with nothing left at the header is taken as an empty index; one with a partial
        // header is damaged.
        m_damaged = start * 8 < m_streamBits;
        return;
    }
    os::BitReader reader = spatialReaderAt(stream, start * 8);
    const uint32_t total = reader.read(32);
    if (total == 0)
        return;
    m_idBits = reader.read(8);
    m_countBits = reader.read(8);
    m_xWidthBits = reader.read(8);
    m_yWidthBits = reader.read(8);
    m_childOffsetBits = reader.read(8);
    m_objectRects = m_format != 0 && reader.read(1) != 0;
    m_rootPosition = reader.bitPosition();
    // A width byte can hold up to 255, while fields are read into 32 bits. m_total is set after
    // this test, so a header that fails it does not open the index to queries.
    if (m_idBits > 32 || m_countBits > 32 || m_xWidthBits > 32 || m_yWidthBits > 32 || m_childOffsetBits > 32) {
        m_damaged = true;
        return;
    }
    m_total = total;
}

// The budget bounds the work on a damaged index whose lists overlap and would be walked again and
// again. A stream of 800 bits allows 401 entries. The damage flag starts afresh here and so speaks
// for the current query or nearest search.
void SpatialIndexReader::resetBudget(os::InputStream&)
{
    // Every entry takes at least two bits, and a sound index reaches each entry once.
    m_entryBudget = m_streamBits / 2 + 1;
    m_damaged = false;
}

// The root list has no parent entry, so its rectangles are read as 32-bit offsets from the world
// rectangle.
uint32_t SpatialIndexReader::queryWorld(os::InputStream& stream, const SpatialIndexQuery& query,
                                        os::Vector<Hit>& results, gfx::Rect* bounds)
{
    if (m_total == 0)
        return 0;
    return readNodeList(stream, query, ListDescriptor{m_rootPosition, world, 32, 32}, results, bounds);
}

// Hits are appended, and the answer is the size of the whole list, including what the caller had
// in it. Bounds, when given, are extended and not cleared first. A walk that breaks off keeps the
// hits found so far.
uint32_t SpatialIndexReader::readNodeList(os::InputStream& stream, const SpatialIndexQuery& query,
                                          const ListDescriptor& list, os::Vector<Hit>& results, gfx::Rect* bounds)
{
    // A nearest search spends one budget over all its steps.
    if (!query.isNearest())
        resetBudget(stream);
    readList(stream, query, list, results, bounds);
    return results.size();
}

// Walks depth first from the given list. False means the walk broke off, either on damage or
// because the queue could not grow; the latter also sets m_searchEnded. Child lists that are
// merely unusable are skipped and do not make the answer false.
bool SpatialIndexReader::readList(os::InputStream& stream, const SpatialIndexQuery& query, const ListDescriptor& list,
                                  os::Vector<Hit>& results, gfx::Rect* bounds)
{
    const bool nearest = query.isNearest();
    // The plain query's test is called directly; a derived query's through its override.
    const bool plainQuery = typeid(query) == typeid(SpatialIndexQuery);
    auto accepts = [&](const gfx::Rect& rect) {
        return plainQuery ? query.SpatialIndexQuery::accepts(rect) : query.accepts(rect);
    };
    // An inner body's child widths and offset, read as one field where they fit 64 bits.
    const uint32_t innerBits = m_xWidthBits + m_yWidthBits + m_childOffsetBits;
    m_stack.clear();
    if (list.bitPosition >= m_streamBits || list.bx > 32 || list.by > 32) {
        m_damaged = true;
        return false;
    }
    m_stack.push_back(list);
    // One reader over the whole walk, moved to each list as it is taken up.
    const os::InPlaceView view = stream.inPlaceView();
    os::BitReader reader(stream, view, uint32_t(list.bitPosition / 8), uint32_t(list.bitPosition % 8));
    bool first = true;
    while (!m_stack.empty()) {
        // A copy, because pushing a child list may move the stack's storage.
        const ListDescriptor frame = m_stack.back();
        // The reader was constructed at the first list, so moving starts with the second.
        if (!first)
            reader.moveTo(uint32_t(frame.bitPosition / 8), uint32_t(frame.bitPosition % 8));
        first = false;
        bool listDone = false;
        bool descended = false;
        while (!listDone) {
            const uint64_t position = reader.bitPosition();
            // Comparing before subtracting keeps the unsigned difference from wrapping when the
            // reader is past the end.
            const uint64_t left = m_streamBits > position ? m_streamBits - position : 0;
            if (m_entryBudget == 0 || uint64_t(frame.bx) * 2 + uint64_t(frame.by) * 2 + 2 > left) {
                m_damaged = true;
                m_stack.clear();
                return false;
            }
            --m_entryBudget;
            uint32_t offsets[4];
            uint32_t flags = 0;
            spatialReadRect(reader, frame.bx, frame.by, 2, offsets, flags);
            // Both corners are offsets from the parent's minimum corner: with a parent minX of
            // 100, offsets 5 and 20 give 105 to 120. The stream stores x before y, hence the
            // crossed indices.
            const gfx::Rect rect{spatialOffset(frame.parent.minX, offsets[0]), spatialOffset(frame.parent.minY, offsets[2]),
                                 spatialOffset(frame.parent.minX, offsets[1]), spatialOffset(frame.parent.minY, offsets[3])};
            // Bit 0 marks a leaf and bit 1 the last entry of the list.
            const bool leaf = (flags & 1) != 0;
            listDone = (flags & 2) != 0;
            const bool matches = accepts(rect);
            // A nearest search sets aside what does not contain the point, to be visited later by
            // distance; a rectangle query passes over it.
            const bool queue = !matches && nearest;

            if (!leaf) {
                const uint64_t fieldsLeft = m_streamBits - reader.bitPosition();
                if (innerBits > fieldsLeft) {
                    m_damaged = true;
                    m_stack.clear();
                    return false;
                }
                uint32_t childBx = 0;
                uint32_t childBy = 0;
                uint32_t offset = 0;
                if (innerBits <= 64) {
                    const uint64_t fields = reader.readLong(innerBits);
                    childBx = uint32_t(spatialLow64(fields, m_xWidthBits));
                    childBy = uint32_t(spatialLow64(fields >> m_xWidthBits, m_yWidthBits));
                    offset = uint32_t(spatialLow64(fields >> (m_xWidthBits + m_yWidthBits), m_childOffsetBits));
                } else {
                    childBx = reader.read(m_xWidthBits);
                    childBy = reader.read(m_yWidthBits);
                    offset = reader.read(m_childOffsetBits);
                }
                // The offset counts from the end of this entry's body, so a child list lies behind
                // its parent and the walk cannot run in a circle.
                const uint64_t child = reader.bitPosition() + offset;
                if (childBx > 32 || childBy > 32 || child >= m_streamBits) {
                    // A child list outside the stream or of impossible widths is left out.
                    m_damaged = true;
                    continue;
                }
                if (queue) {
                    // Without room for a node the order by distance would have gaps, so the whole
                    // search ends; nextNearest then answers 0.
                    const uint32_t n = m_queue.push(query.distanceTo(rect));
                    if (n == 0) {
                        m_searchEnded = true;
                        m_stack.clear();
                        return false;
                    }
                    // The reference is filled in before another push, which could move the nodes.
                    SpatialNodeQueue::Node& node = m_queue.node(n);
                    node.bitPosition = child;
                    node.rect = rect;
                    node.bx = uint8_t(childBx);
                    node.by = uint8_t(childBy);
                    node.leaf = 0;
                } else if (matches) {
                    // Depth first: the rest of this list is taken up after the child's.
                    m_stack.back().bitPosition = reader.bitPosition();
                    // A list whose last entry was just read has nothing to resume and leaves the
                    // stack before its child goes on.
                    if (listDone)
                        m_stack.pop_back();
                    m_stack.push_back(ListDescriptor{child, rect, childBx, childBy});
                    descended = true;
                    break;
                }
                continue;
            }

            // A queued leaf is remembered at its count field, from where nextNearest reads the
            // count and the identifiers again.
            const uint64_t countPosition = reader.bitPosition();
            if (queue) {
                const uint32_t n = m_queue.push(query.distanceTo(rect));
                if (n == 0) {
                    m_searchEnded = true;
                    m_stack.clear();
                    return false;
                }
                SpatialNodeQueue::Node& node = m_queue.node(n);
                node.bitPosition = countPosition;
                node.rect = rect;
                node.leaf = 1;
            }
            if (uint64_t(m_countBits) > m_streamBits - countPosition) {
                m_damaged = true;
                m_stack.clear();
                return false;
            }
            const uint32_t count = reader.read(m_countBits);
            const uint32_t bw = m_objectRects ? spatialBitLength(rect.minX, rect.maxX) : 0;
            const uint32_t bh = m_objectRects ? spatialBitLength(rect.minY, rect.maxY) : 0;
            // The body holds the identifiers and, with object rectangles, four offsets per object.
            // Three objects with 20-bit identifiers, bw 7 and bh 6 take 3 * (20 + 26) = 138 bits.
            const uint64_t bodyBits = uint64_t(count) * (m_idBits + 2 * (bw + bh));
            const uint64_t bodyLeft = m_streamBits - reader.bitPosition();
            // A leaf cannot hold more objects than bits are left, even with ids of no bits.
            if (bodyBits > bodyLeft || count > bodyLeft) {
                m_damaged = true;
                m_stack.clear();
                return false;
            }
            if (!matches) {
                // Within the stream (checked above): the reader is moved past the body, which
                // takes the word there from memory where a skip would seek the stream.
                const uint64_t after = reader.bitPosition() + bodyBits;
                reader.moveTo(uint32_t(after / 8), uint32_t(after % 8));
            } else if (!m_objectRects) {
                // Without object rectangles the leaf's own rectangle stands for its objects, so
                // they are accepted together.
                for (uint32_t i = 0; i < count; ++i)
                    results.push_back(Hit{reader.read(m_idBits), 0});
                if (bounds)
                    gfx::Rect::extendByRect(*bounds, rect);
            } else {
                // The identifiers come first and the rectangles after them, so the identifiers are
                // held until the rectangle with the same index has been tested.
                m_leafIds.resize(count);
                for (uint32_t i = 0; i < count; ++i)
                    m_leafIds[i] = reader.read(m_idBits);
                for (uint32_t i = 0; i < count; ++i) {
                    uint32_t o[4];
                    uint32_t none = 0;
                    spatialReadRect(reader, bw, bh, 0, o, none);
                    const gfx::Rect object{spatialOffset(rect.minX, o[0]), spatialOffset(rect.minY, o[2]),
                                           spatialOffset(rect.minX, o[1]), spatialOffset(rect.minY, o[3])};
                    if (!accepts(object))
                        continue;
                    results.push_back(Hit{m_leafIds[i], 0});
                    if (bounds)
                        gfx::Rect::extendByRect(*bounds, object);
                }
            }
        }
        // After a descent the stack is already in order: the child is on top, above this list if
        // entries remain.
        if (!descended)
            m_stack.pop_back();
    }
    return true;
}

// Collects the hits around the point itself and queues the rest for nextNearest. Queue and budget
// are reset before the walk because readNodeList leaves the budget alone for a nearest query.
// Point and cosine are kept to rebuild the query in later steps.
uint32_t SpatialIndexReader::startNearest(os::InputStream& stream, const gfx::Point& point, int32_t cosine,
                                          os::Vector<Hit>& results)
{
    if (m_total == 0)
        return 0;
    m_point = point;
    m_cosine = cosine;
    m_searchEnded = !m_queue.reset();
    resetBudget(stream);
    if (m_searchEnded)
        return results.size();
    const SpatialIndexQuery query(point, cosine);
    return queryWorld(stream, query, results, nullptr);
}

// Opens inner nodes in order of distance until a leaf comes up, then appends its identifiers and
// answers their number, not the size of the list as startNearest does. The order is that of the
// leaf rectangles, not of single objects.
uint32_t SpatialIndexReader::nextNearest(os::InputStream& stream, float limit, os::Vector<Hit>& results)
{
    for (;;) {
        if (m_total == 0 || m_searchEnded || m_queue.isEmpty())
            return 0;
        // A negative limit means no limit. The node is tested before it is popped, so a later call
        // with a larger limit can go on from it.
        if (limit >= 0.0f && m_queue.topKey() > limit)
            return 0;
        const uint32_t index = m_queue.popMin();
        // A copy, since readList pushes further nodes and may move the storage.
        const SpatialNodeQueue::Node node = m_queue.node(index);
        if (node.leaf) {
            if (uint64_t(m_countBits) > m_streamBits - node.bitPosition)
                return 0;
            os::BitReader reader = spatialReaderAt(stream, node.bitPosition);
            const uint32_t count = reader.read(m_countBits);
            const uint64_t left = m_streamBits - reader.bitPosition();
            if (count == 0 || uint64_t(count) * m_idBits > left || count > left)
                return 0;
            for (uint32_t i = 0; i < count; ++i)
                results.push_back(Hit{reader.read(m_idBits), 0});
            return count;
        }
        const SpatialIndexQuery query(m_point, m_cosine);
        // The answer can be ignored: a queue failure is seen through m_searchEnded at the top of
        // the loop, and after damage the nodes still queued are tried.
        readList(stream, query, ListDescriptor{node.bitPosition, node.rect, node.bx, node.by}, results, nullptr);
    }
}
