#include "map/layered/RTree.h"

#include "map/atlas/BitFieldReader.h"
#include "os/core/FastMath.h"
#include "os/io/BitReader.h"
#include "os/io/BitWriter.h"
#include "os/io/InputStream.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

namespace {

// A stored width field: 0 stands for 32.
uint32_t rtreeStoredWidth(uint32_t field)
{
    return field == 0 ? 32 : field;
}

constexpr uint32_t rtreeHeaderBits = 32 + 3;
constexpr uint32_t rtreeCountBits = 3;
constexpr uint32_t rtreeOffsetLimit = 1u << 24;

// Where the entries of one stored node start and how they are coded.
struct RTreeNodeFrame {
    uint64_t position;
    uint32_t xWidth, yWidth;
    int32_t baseX, baseY;
    uint32_t node;  // the in-memory node a load fills
};

// Reads stored entries through the stream's bit reader, each bounded by the data: for a tree
// whose bytes do not lie in memory.
class RTreeStreamReader {
public:
    RTreeStreamReader(os::InputStream& stream, uint64_t byteOffset) : m_stream(stream), m_byteOffset(byteOffset)
    {
        const uint64_t size = stream.size();
        m_totalBits = size > byteOffset ? (size - byteOffset) * 8 : 0;
        m_origin = m_byteOffset * 8;
    }

    uint64_t totalBits() const { return m_totalBits; }

    // Positions the reader at a bit of the tree; false past the data or the 32-bit reach of
    // the reader. One read through the stream goes on from its position.
    bool seek(uint64_t bit)
    {
        const uint64_t byte = m_byteOffset + bit / 8;
        if (bit >= m_totalBits || byte > 0xFFFFFFFFu)
            return false;
        m_reader.emplace(m_stream, uint32_t(byte), uint32_t(bit % 8));
        return true;
    }
    uint64_t position() const { return m_reader->bitPosition() - m_origin; }
    // False when fewer than n bits are left.
    bool has(uint64_t n) const { return position() + n <= m_totalBits; }
    uint32_t read(uint32_t n) { return m_reader->read(n); }
    void readPair(uint32_t n, uint32_t& first, uint32_t& second)
    {
        first = read(n);
        second = read(n);
    }
    void skip(uint64_t n)
    {
        while (n > 0) {
            const uint32_t step = uint32_t(std::min<uint64_t>(n, 1u << 30));
            m_reader->skip(step);
            n -= step;
        }
    }

private:
    os::InputStream& m_stream;
    uint64_t m_byteOffset;
    uint64_t m_totalBits = 0;
    uint64_t m_origin = 0;
    std::optional<os::BitReader> m_reader;
};

// Reads the entries of a tree whose bytes all lie in memory, with the same bounds as
// RTreeStreamReader: every field from an eight-byte window of the bytes where one lies there,
// the last few bytes through the stream's field reader. Nothing of it leaves the walk, so its
// position and bounds stay in registers.
class RTreeMemoryReader {
public:
    RTreeMemoryReader(BitFieldReader& fields, uint64_t byteOffset, uint64_t size)
        : m_fields(fields), m_bytes(fields.bytes()), m_windowEnd(fields.windowEnd()), m_byteOffset(byteOffset),
          m_origin(byteOffset * 8), m_totalBits(size > byteOffset ? (size - byteOffset) * 8 : 0)
    {
    }

    uint64_t totalBits() const { return m_totalBits; }
    // The same reach as RTreeStreamReader::seek, so that both end a walk at the same entry.
    bool seek(uint64_t bit)
    {
        if (bit >= m_totalBits || m_byteOffset + bit / 8 > 0xFFFFFFFFu)
            return false;
        m_position = bit;
        return true;
    }
    uint64_t position() const { return m_position; }
    bool has(uint64_t n) const { return m_position + n <= m_totalBits; }
    uint32_t read(uint32_t n)
    {
        const uint64_t bit = m_origin + m_position;
        m_position += n;
        if (bit / 8 >= m_windowEnd) [[unlikely]]
            return m_fields.read(bit, n);
        return BitFieldReader::fromWindow(m_bytes + bit / 8, uint32_t(bit % 8), n);
    }
    void readPair(uint32_t n, uint32_t& first, uint32_t& second)
    {
        const uint64_t bit = m_origin + m_position;
        if (n <= 28 && bit / 8 < m_windowEnd) {
            const uint64_t fields = BitFieldReader::windowBits(m_bytes + bit / 8, uint32_t(bit % 8));
            const uint64_t mask = (uint64_t(1) << n) - 1;
            first = uint32_t(fields & mask);
            second = uint32_t((fields >> n) & mask);
            m_position += 2 * n;
            return;
        }
        first = read(n);
        second = read(n);
    }
    void skip(uint64_t n) { m_position += n; }

private:
    BitFieldReader& m_fields;
    const uint8_t* m_bytes;
    uint64_t m_windowEnd;
    uint64_t m_byteOffset;
    uint64_t m_origin;
    uint64_t m_totalBits;
    uint64_t m_position = 0;
};

struct RTreeStoredEntry {
    gfx::Rect rect;
    bool leaf = false;
    bool last = false;
    uint32_t count = 0;  // leaf entries
    uint32_t childXWidth = 0, childYWidth = 0;
    uint64_t child = 0;  // inner entries: the child's first bit
};

// Whether the rectangles meet, touching included: Rect::intersectsInclusive, inline for
// the search's every entry.
inline bool meetsInclusive(const gfx::Rect& a, const gfx::Rect& b)
{
    // Bitwise, so that the four tests make one branch where a search takes it.
    return !((a.maxX < b.minX) | (a.minX > b.maxX) | (a.maxY < b.minY) | (b.maxY < a.minY));
}

// Reads one entry at the reader's position; false when it runs past the data. With a
// window, meets tells whether the entry's rectangle meets it (meetsInclusive). The y range
// is read even where the x range misses: the whole entry is within the data already, and
// one test of all four edges costs a search less than a branch on x that it cannot predict.
template <class Reader>
inline bool readRTreeEntry(Reader& reader, const RTreeNodeFrame& frame, uint32_t countBits, uint32_t idBits,
                     RTreeStoredEntry& out, const gfx::Rect* window = nullptr, bool* meets = nullptr)
{
    if (!reader.has(2 * uint64_t(frame.xWidth) + 2 * uint64_t(frame.yWidth) + 2))
        return false;
    uint32_t low = 0, high = 0;
    reader.readPair(frame.xWidth, low, high);
    out.rect.minX = int32_t(uint32_t(frame.baseX) + low);
    out.rect.maxX = int32_t(uint32_t(frame.baseX) + high);
    reader.readPair(frame.yWidth, low, high);
    out.rect.minY = int32_t(uint32_t(frame.baseY) + low);
    out.rect.maxY = int32_t(uint32_t(frame.baseY) + high);
    if (window)
        *meets = meetsInclusive(out.rect, *window);
    // The leaf flag, then the last flag, bits taken low first.
    const uint32_t flags = reader.read(2);
    out.leaf = (flags & 1) != 0;
    out.last = (flags & 2) != 0;
    if (out.leaf) {
        if (!reader.has(countBits))
            return false;
        out.count = reader.read(countBits);
        return reader.has(uint64_t(out.count) * idBits);
    }
    if (!reader.has(34))
        return false;
    const uint32_t widths = reader.read(10);
    out.childXWidth = rtreeStoredWidth(widths & 31);
    out.childYWidth = rtreeStoredWidth(widths >> 5);
    const uint32_t offset = reader.read(24);
    out.child = reader.position() + offset;
    return out.child < reader.totalBits();
}

// The width of a child's coordinates, relative to the entry's minimum: the bit length of the
// entry's maximum above its parent's minimum, at least 1. Within the world an entry never
// reaches below its parent, so that covers the entry's own span; outside it the span itself
// is taken too, so no coordinate is cut.
uint32_t childWidth(int32_t min, int32_t max, int32_t parentMin)
{
    const uint32_t reach = os::highestBit(uint32_t(max) - uint32_t(parentMin));
    const uint32_t span = os::highestBit(uint32_t(max) - uint32_t(min));
    return std::max({1u, reach, span});
}

}  // namespace

uint32_t RTree::newNode(int32_t level)
{
    uint32_t index;
    if (!m_free.empty()) {
        index = m_free.back();
        m_free.pop_back();
        m_nodes[index] = Node{};
    } else {
        index = uint32_t(m_nodes.size());
        m_nodes.emplace_back();
    }
    m_nodes[index].level = level;
    return index;
}

void RTree::clear()
{
    m_nodes.clear();
    m_free.clear();
    m_root = noNode;
    m_itemCount = 0;
}

gfx::Rect RTree::cover(uint32_t node) const
{
    const Node& n = m_nodes[node];
    gfx::Rect out = n.count > 0 ? n.entries[0].rect : gfx::Rect{};
    for (uint32_t i = 1; i < n.count; ++i)
        out = treeBoxUnion(out, n.entries[i].rect);
    return out;
}

uint32_t RTree::chooseSubtree(const gfx::Rect& rect, const Node& node)
{
    return pickBranch(rect, node.entries, node.count);
}

void RTree::insert(const gfx::Rect& rect, uint32_t id)
{
    ++m_itemCount;
    if (m_root == noNode)
        m_root = newNode(0);
    bool added = true;
    const uint32_t sibling = insertAt(m_root, Entry{rect, id}, 0, added);
    if (sibling == noNode)
        return;
    const uint32_t oldRoot = m_root;
    const uint32_t root = newNode(m_nodes[oldRoot].level + 1);
    Node& top = m_nodes[root];
    top.entries[0] = Entry{cover(oldRoot), oldRoot};
    top.entries[1] = Entry{cover(sibling), sibling};
    top.count = 2;
    m_root = root;
}

uint32_t RTree::insertAt(uint32_t node, const Entry& entry, int32_t level, bool& added)
{
    if (m_nodes[node].level == level)
        return addEntry(node, entry);
    if (m_nodes[node].level < level || m_nodes[node].count == 0) {
        added = false;
        return noNode;
    }
    const uint32_t chosen = chooseSubtree(entry.rect, m_nodes[node]);
    const uint32_t child = m_nodes[node].entries[chosen].word;
    const uint32_t sibling = insertAt(child, entry, level, added);
    if (!added)
        return noNode;
    // The split may have moved the node vector: take the node again.
    Entry& chosenEntry = m_nodes[node].entries[chosen];
    if (sibling == noNode) {
        chosenEntry.rect = treeBoxUnion(chosenEntry.rect, entry.rect);
        return noNode;
    }
    chosenEntry.rect = cover(child);
    return addEntry(node, Entry{cover(sibling), sibling});
}

uint32_t RTree::addEntry(uint32_t node, const Entry& entry)
{
    Node& n = m_nodes[node];
    if (n.count < capacity) {
        n.entries[n.count++] = entry;
        return noNode;
    }
    return split(node, entry);
}

uint32_t RTree::split(uint32_t node, const Entry& entry)
{
    constexpr uint32_t total = capacity + 1;
    Entry candidates[total];
    for (uint32_t i = 0; i < capacity; ++i)
        candidates[i] = m_nodes[node].entries[i];
    candidates[capacity] = entry;
    m_nodes[node].count = 0;
    const uint32_t sibling = newNode(m_nodes[node].level);
    uint8_t group[total];
    splitBranches(candidates, total, minimumFill, group);
    for (uint32_t k = 0; k < total; ++k) {
        Node& target = m_nodes[group[k] == 0 ? node : sibling];
        target.entries[target.count++] = candidates[k];
    }
    return sibling;
}

bool RTree::write(os::BitWriter& writer) const
{
    writer.write(32, m_root == noNode ? 0 : m_itemCount);
    writer.write(3, rtreeCountBits);
    if (m_root == noNode || m_itemCount == 0) {
        writer.flush();
        return true;
    }
    const uint32_t idBits = os::highestBit(m_itemCount);

    // Lays every stored entry out in pre-order: a node's entries, then the subtree of each of
    // its inner entries.
    struct Layout {
        gfx::Rect rect;
        int32_t baseX, baseY;
        uint32_t xWidth, yWidth;
        uint32_t node;  // the leaf node of a leaf entry, the child node of an inner one
        bool leaf, last;
        uint32_t childXWidth = 0, childYWidth = 0;
        size_t child = 0;  // the child's first entry in the list
        uint64_t end = 0;
    };
    std::vector<Layout> list;
    auto isLeafNode = [this](uint32_t index) { return m_nodes[index].level == 0; };
    // Entries of one node, laid out after the entries of its parent's node.
    struct Pending {
        uint32_t node;
        gfx::Rect parent;
        uint32_t xWidth, yWidth;
        size_t owner;  // the entry that points here, or SIZE_MAX for the root
    };
    std::vector<Pending> queue;
    if (isLeafNode(m_root)) {
        list.push_back(Layout{world, world.minX, world.minY, 32, 32, m_root, true, true});
    } else {
        // A depth-first order with an explicit stack: a node's entries are appended at once,
        // then its children in order.
        queue.push_back(Pending{m_root, world, 32, 32, SIZE_MAX});
        while (!queue.empty()) {
            const Pending pending = queue.back();
            queue.pop_back();
            const size_t first = list.size();
            if (pending.owner != SIZE_MAX)
                list[pending.owner].child = first;
            const Node& n = m_nodes[pending.node];
            for (uint32_t i = 0; i < n.count; ++i) {
                const Entry& e = n.entries[i];
                Layout item{e.rect, pending.parent.minX, pending.parent.minY, pending.xWidth, pending.yWidth,
                            e.word, isLeafNode(e.word), i + 1 == n.count};
                if (!item.leaf) {
                    item.childXWidth = childWidth(e.rect.minX, e.rect.maxX, pending.parent.minX);
                    item.childYWidth = childWidth(e.rect.minY, e.rect.maxY, pending.parent.minY);
                }
                list.push_back(item);
            }
            for (uint32_t i = n.count; i-- > 0;) {
                const Layout& item = list[first + i];
                if (!item.leaf)
                    queue.push_back(Pending{item.node, item.rect, item.childXWidth, item.childYWidth, first + i});
            }
        }
    }

    // Bit positions, then the child offsets; ids must fit their width.
    uint64_t position = rtreeHeaderBits;
    std::vector<uint64_t> starts(list.size());
    for (size_t i = 0; i < list.size(); ++i) {
        Layout& item = list[i];
        starts[i] = position;
        position += 2 * uint64_t(item.xWidth) + 2 * uint64_t(item.yWidth) + 2;
        if (item.leaf) {
            const Node& leaf = m_nodes[item.node];
            position += rtreeCountBits + uint64_t(leaf.count) * idBits;
            for (uint32_t k = 0; k < leaf.count; ++k)
                if (idBits < 32 && leaf.entries[k].word >> idBits != 0)
                    return false;
        } else {
            position += 34;
        }
        item.end = position;
    }
    for (const Layout& item : list)
        if (!item.leaf && starts[item.child] - item.end >= rtreeOffsetLimit)
            return false;

    for (const Layout& item : list) {
        writer.write(item.xWidth, uint32_t(item.rect.minX) - uint32_t(item.baseX));
        writer.write(item.xWidth, uint32_t(item.rect.maxX) - uint32_t(item.baseX));
        writer.write(item.yWidth, uint32_t(item.rect.minY) - uint32_t(item.baseY));
        writer.write(item.yWidth, uint32_t(item.rect.maxY) - uint32_t(item.baseY));
        writer.write(1, item.leaf ? 1 : 0);
        writer.write(1, item.last ? 1 : 0);
        if (item.leaf) {
            const Node& leaf = m_nodes[item.node];
            writer.write(rtreeCountBits, leaf.count);
            for (uint32_t k = 0; k < leaf.count; ++k)
                writer.write(idBits, leaf.entries[k].word);
        } else {
            writer.write(5, item.childXWidth & 31);
            writer.write(5, item.childYWidth & 31);
            writer.write(24, uint32_t(starts[item.child] - item.end));
        }
    }
    writer.flush();
    return true;
}

namespace {

// Calls walk with the reader for the stream: the in-memory one where the stream's bytes lie
// in memory, else the stream's bit reader. Both read the same fields with the same bounds.
template <class Walk>
auto withStoredTreeReader(os::InputStream& stream, uint64_t byteOffset, Walk&& walk)
{
    BitFieldReader fields(stream);
    if (fields.inMemory()) {
        RTreeMemoryReader reader(fields, byteOffset, stream.size());
        return walk(reader);
    }
    RTreeStreamReader reader(stream, byteOffset);
    return walk(reader);
}

// The stored-form search over either reader: both read the same fields with the same bounds,
// so both report the same ids and end a damaged walk at the same entry.
template <class Reader>
uint32_t searchStoredTree(Reader& reader, const gfx::Rect& query, RTreeSearchCallback& callback)
{
    if (!reader.seek(0) || !reader.has(rtreeHeaderBits))
        return 0;
    const uint32_t itemCount = reader.read(32);
    const uint32_t countBits = reader.read(3);
    if (itemCount == 0)
        return 0;
    const uint32_t idBits = os::highestBit(itemCount);
    // Children lie after their parents, so a walk visits each stored entry at most once
    // unless entries share a child; the bound ends walks of damaged trees.
    const uint64_t entryLimit = reader.totalBits() / 6 + 1;
    uint64_t visited = 0;
    uint32_t reported = 0;

    std::vector<RTreeNodeFrame> stack{RTreeNodeFrame{rtreeHeaderBits, 32, 32, RTree::world.minX, RTree::world.minY, 0}};
    while (!stack.empty()) {
        RTreeNodeFrame frame = stack.back();
        stack.pop_back();
        if (!reader.seek(frame.position))
            return reported;
        for (;;) {
            RTreeStoredEntry entry;
            bool hit = false;
            if (++visited > entryLimit || !readRTreeEntry(reader, frame, countBits, idBits, entry, &query, &hit))
                return reported;
            if (entry.leaf) {
                if (!hit) {
                    reader.skip(uint64_t(entry.count) * idBits);
                } else {
                    for (uint32_t i = 0; i < entry.count; ++i) {
                        ++reported;
                        if (!callback.found(reader.read(idBits)))
                            return reported;
                    }
                }
            } else if (hit) {
                if (!entry.last)
                    stack.push_back(RTreeNodeFrame{reader.position(), frame.xWidth, frame.yWidth, frame.baseX,
                                                    frame.baseY, 0});
                stack.push_back(RTreeNodeFrame{entry.child, entry.childXWidth, entry.childYWidth, entry.rect.minX,
                                                entry.rect.minY, 0});
                break;
            }
            if (entry.last)
                break;
        }
    }
    return reported;
}

}  // namespace

uint32_t RTree::search(os::InputStream& stream, uint64_t byteOffset, const gfx::Rect& query,
                       RTreeSearchCallback& callback)
{
    return withStoredTreeReader(stream, byteOffset,
                                [&](auto& reader) { return searchStoredTree(reader, query, callback); });
}

bool RTree::load(os::InputStream& stream, uint64_t byteOffset, LoadCallback& callback)
{
    clear();
    return withStoredTreeReader(stream, byteOffset, [&](auto& reader) { return loadStored(reader, callback); });
}

template <class Reader>
bool RTree::loadStored(Reader& reader, LoadCallback& callback)
{
    if (!reader.seek(0) || !reader.has(rtreeHeaderBits))
        return false;
    const uint32_t itemCount = reader.read(32);
    const uint32_t countBits = reader.read(3);
    if (itemCount == 0)
        return true;
    const uint32_t idBits = os::highestBit(itemCount);
    const uint64_t entryLimit = reader.totalBits() / 6 + 1;
    uint64_t visited = 0;

    m_root = newNode(loadedRootLevel);
    std::vector<RTreeNodeFrame> stack{RTreeNodeFrame{rtreeHeaderBits, 32, 32, world.minX, world.minY, m_root}};
    bool damaged = false;
    while (!stack.empty() && !damaged) {
        RTreeNodeFrame frame = stack.back();
        stack.pop_back();
        if (!reader.seek(frame.position)) {
            damaged = true;
            break;
        }
        for (;;) {
            RTreeStoredEntry entry;
            if (++visited > entryLimit || !readRTreeEntry(reader, frame, countBits, idBits, entry) ||
                m_nodes[frame.node].count == capacity || (entry.leaf && entry.count > capacity)) {
                damaged = true;
                break;
            }
            const int32_t parentLevel = m_nodes[frame.node].level;
            const uint32_t child = newNode(entry.leaf ? 0 : parentLevel - 1);
            Node& parent = m_nodes[frame.node];
            parent.entries[parent.count++] = Entry{entry.rect, child};
            if (entry.leaf) {
                Node& leaf = m_nodes[child];
                for (uint32_t i = 0; i < entry.count; ++i) {
                    Entry& item = leaf.entries[leaf.count++];
                    item.word = reader.read(idBits);
                    callback.completeEntry(item.word, item.rect, item);
                }
            } else {
                if (!entry.last)
                    stack.push_back(RTreeNodeFrame{reader.position(), frame.xWidth, frame.yWidth, frame.baseX,
                                                    frame.baseY, frame.node});
                stack.push_back(RTreeNodeFrame{entry.child, entry.childXWidth, entry.childYWidth, entry.rect.minX,
                                                entry.rect.minY, child});
                break;
            }
            if (entry.last)
                break;
        }
    }
    if (damaged) {
        clear();
        return false;
    }
    m_itemCount = itemCount;
    return true;
}
