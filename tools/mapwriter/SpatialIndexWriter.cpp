/*
 * Packs object rectangles into a bit stream of nested lists, and writes two small model files made
 * of 32-bit words. The index is made in two phases: buildLevels fills m_nodes from the leaves up
 * and returns the top list, then writeList walks the nodes from the top down and emits them
 * through m_sink. Below the top list, rectangles are stored as offsets from the minimum corner of
 * the enclosing node, so a list can be decoded only after its parent entry. Offsets to child lists
 * are reserved first and filled in once the child's position is known.
 */
#include "SpatialIndexWriter.h"

#include "BitSink.h"

#include <algorithm>
#include <cmath>

namespace mapwriter {

namespace {

// rect is the exact cover of what items refer to; the unsigned offsets written later rely on no
// item reaching below its minX or minY.
struct IndexNode {
    IndexRect rect;
    bool leaf = true;
    std::vector<uint32_t> items;  // object indices (leaf) or node indices (inner)
};

IndexRect indexCover(const IndexRect& a, const IndexRect& b)
{
    return {std::min(a.minX, b.minX), std::min(a.minY, b.minY), std::max(a.maxX, b.maxX), std::max(a.maxY, b.maxY)};
}

class IndexBuilder {
public:
    IndexBuilder(const std::vector<IndexedObject>& objects, const SpatialIndexOptions& options)
        : m_objects(objects), m_options(options)
    {
    }

    std::vector<uint8_t> write()
    {
        for (uint32_t i = 0; i < m_options.leadingBytes; ++i)
            m_sink.put(0, 8);
        if (m_options.magic) {
            m_sink.put(0x54525451, 32);
            m_sink.put(m_options.format, 32);
        }
        m_sink.put(m_objects.size(), 32);
        // Without objects the stream ends after the count, with no widths and no lists. This also
        // spares writeList an empty top list, which would have no entry to carry the last-entry
        // flag.
        if (m_objects.empty())
            return m_sink.bytes();
        m_sink.put(m_options.idBits, 8);
        m_sink.put(m_options.countBits, 8);
        // The two sixes match the six bits writeList spends on each of cbx and cby; change both
        // places together.
        m_sink.put(6, 8);
        m_sink.put(6, 8);
        m_sink.put(m_options.childOffsetBits, 8);
        // The same condition switches the extra bit below and the rectangles in the leaves. If the
        // two disagreed, the reader would lose its place in the bits that follow.
        const bool rects = m_options.magic && m_options.format != 0;
        if (m_options.magic && m_options.format != 0)
            m_sink.put(1, 1);
        std::vector<uint32_t> top = buildLevels();
        // The top list has no parent node, so its offsets count from a fixed corner in full 32-bit
        // fields: a minX of 0 is stored as 1073741824. Of this rectangle writeList uses just minX
        // and minY.
        writeList(top, IndexRect{-1073741824, -536870912, 1073741824, 536870912}, 32, 32, rects);
        m_sink.align(32);
        return m_sink.bytes();
    }

private:
    // Nodes are appended after the nodes they refer to, and the returned list holds at most fanout
    // indices into m_nodes. There may be several top nodes; no single root is forced.
    std::vector<uint32_t> buildLevels()
    {
        // Leaves: x strips, each sorted by y.
        std::vector<uint32_t> order(m_objects.size());
        for (uint32_t i = 0; i < order.size(); ++i)
            order[i] = i;
        // The sum of both edges is twice the centre, which sorts the same without a division; 64
        // bits keep it from overflowing.
        auto centreX = [&](uint32_t i) { return int64_t(m_objects[i].rect.minX) + m_objects[i].rect.maxX; };
        auto centreY = [&](uint32_t i) { return int64_t(m_objects[i].rect.minY) + m_objects[i].rect.maxY; };
        std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return centreX(a) < centreX(b); });
        // A leaf size of 0 would divide by zero below and stop the leaf loop from advancing.
        const uint32_t leafSize = std::max<uint32_t>(1, m_options.leafSize);
        // Rounded up. With 20 objects and a leaf size of 8 this gives 3 leaves, then 2 strips of
        // up to 16 objects: the first strip makes two full leaves, the second one leaf of 4.
        const size_t leaves = (order.size() + leafSize - 1) / leafSize;
        const size_t strips = std::max<size_t>(1, size_t(std::ceil(std::sqrt(double(leaves)))));
        const size_t stripSize = strips * leafSize;
        std::vector<uint32_t> level;
        for (size_t s = 0; s < order.size(); s += stripSize) {
            const auto end = order.begin() + std::min(order.size(), s + stripSize);
            std::stable_sort(order.begin() + s, end, [&](uint32_t a, uint32_t b) { return centreY(a) < centreY(b); });
            // The step is cut to what remains, so the last leaf of a strip may be short and the
            // next strip begins a new leaf.
            for (auto it = order.begin() + s; it < end; it += std::min<ptrdiff_t>(leafSize, end - it)) {
                IndexNode node;
                node.rect = m_objects[*it].rect;
                for (auto j = it; j < end && j < it + leafSize; ++j) {
                    node.items.push_back(*j);
                    node.rect = indexCover(node.rect, m_objects[*j].rect);
                }
                level.push_back(uint32_t(m_nodes.size()));
                m_nodes.push_back(node);
            }
        }
        // With a fanout of 1 each pass would give as many nodes as it took, and the loop would not
        // end.
        const uint32_t fanout = std::max<uint32_t>(2, m_options.fanout);
        // Groups neighbours until one list can hold the level: 20 leaves with a fanout of 8 become
        // 3 inner nodes of 8, 8 and 4 items, and 3 is few enough to stop.
        while (level.size() > fanout) {
            std::vector<uint32_t> up;
            for (size_t i = 0; i < level.size(); i += fanout) {
                IndexNode node;
                node.leaf = false;
                node.rect = m_nodes[level[i]].rect;
                for (size_t j = i; j < level.size() && j < i + fanout; ++j) {
                    node.items.push_back(level[j]);
                    node.rect = indexCover(node.rect, m_nodes[level[j]].rect);
                }
                up.push_back(uint32_t(m_nodes.size()));
                m_nodes.push_back(node);
            }
            level = up;
        }
        return level;
    }

    // The offset widths of a child list under parent.
    void childWidths(const IndexNode& parent, uint32_t& bx, uint32_t& by) const
    {
        // The maximum edges are enough, as a minimum edge is never further from the parent's
        // corner. With a parent minX of 100 and children ending at 130 and 163, the largest offset
        // is 63, which needs six bits. The items must be node indices, so the parent has to be an
        // inner node.
        uint32_t maxX = 0, maxY = 0;
        for (uint32_t item : parent.items) {
            const IndexRect r = m_nodes[item].rect;
            maxX = std::max(maxX, uint32_t(r.maxX) - uint32_t(parent.rect.minX));
            maxY = std::max(maxY, uint32_t(r.maxY) - uint32_t(parent.rect.minY));
        }
        bx = bitLength(maxX);
        by = bitLength(maxY);
    }

    // Writes all entries of one list, then the child lists of its inner entries, each with its
    // whole subtree before the next. bx and by must be the widths announced in the parent entry.
    // m_nodes no longer grows at this stage, so the references into it stay valid through the
    // recursion.
    void writeList(const std::vector<uint32_t>& list, const IndexRect& parent, uint32_t bx, uint32_t by, bool rects)
    {
        std::vector<std::pair<uint32_t, size_t>> pending;
        for (size_t i = 0; i < list.size(); ++i) {
            const IndexNode& node = m_nodes[list[i]];
            m_sink.put(uint32_t(node.rect.minX) - uint32_t(parent.minX), bx);
            m_sink.put(uint32_t(node.rect.maxX) - uint32_t(parent.minX), bx);
            m_sink.put(uint32_t(node.rect.minY) - uint32_t(parent.minY), by);
            m_sink.put(uint32_t(node.rect.maxY) - uint32_t(parent.minY), by);
            m_sink.put(node.leaf ? 1 : 0, 1);
            // No entry count is stored for a list; this bit on the last entry is what ends it.
            m_sink.put(i + 1 == list.size() ? 1 : 0, 1);
            if (node.leaf) {
                // The count has to fit countBits, so leafSize is bound by it: 8 bits hold up to
                // 255.
                m_sink.put(node.items.size(), m_options.countBits);
                for (uint32_t item : node.items)
                    m_sink.put(m_objects[item].id, m_options.idBits);
                if (rects) {
                    // These widths are not stored. A reader derives them from the leaf's own
                    // rectangle, so they must depend on nothing else. The rectangles follow in the
                    // same order as the ids above.
                    const uint32_t bw = bitLength(uint32_t(node.rect.maxX) - uint32_t(node.rect.minX));
                    const uint32_t bh = bitLength(uint32_t(node.rect.maxY) - uint32_t(node.rect.minY));
                    for (uint32_t item : node.items) {
                        const IndexRect r = m_objects[item].rect;
                        m_sink.put(uint32_t(r.minX) - uint32_t(node.rect.minX), bw);
                        m_sink.put(uint32_t(r.maxX) - uint32_t(node.rect.minX), bw);
                        m_sink.put(uint32_t(r.minY) - uint32_t(node.rect.minY), bh);
                        m_sink.put(uint32_t(r.maxY) - uint32_t(node.rect.minY), bh);
                    }
                }
            } else {
                uint32_t cbx = 0, cby = 0;
                childWidths(node, cbx, cby);
                m_sink.put(cbx, 6);
                m_sink.put(cby, 6);
                // The child list can't be placed until this list is complete, so the field is
                // reserved and remembered with its node.
                pending.push_back({list[i], m_sink.slot(m_options.childOffsetBits)});
            }
        }
        for (const auto& [index, slot] : pending) {
            // Counted from the first bit after the field, not from its start: a 32-bit field at
            // bit 200 and a child list at bit 300 give 300 - 232 = 68.
            const size_t offset = m_sink.bitPosition() - (slot + m_options.childOffsetBits);
            m_sink.patch(slot, offset, m_options.childOffsetBits);
            const IndexNode& node = m_nodes[index];
            uint32_t cbx = 0, cby = 0;
            childWidths(node, cbx, cby);
            writeList(node.items, node.rect, cbx, cby, rects);
        }
    }

    // Held by reference, so the caller's objects and options must outlive the builder.
    const std::vector<IndexedObject>& m_objects;
    const SpatialIndexOptions& m_options;
    std::vector<IndexNode> m_nodes;
    BitSink m_sink;
};

// Least-significant byte first whatever the host's order, so 0x44335451 comes out as the bytes 51
// 54 33 44.
void putModelWord(std::vector<uint8_t>& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

}  // namespace

std::vector<uint8_t> writeSpatialIndex(const std::vector<IndexedObject>& objects, const SpatialIndexOptions& options)
{
    return IndexBuilder(objects, options).write();
}

std::vector<uint8_t> writeModelFileKind1(const IndexRect& rect)
{
    std::vector<uint8_t> out;
    putModelWord(out, 0x44335451);  // "QT3D"
    putModelWord(out, 1);
    putModelWord(out, uint32_t(rect.minX));
    putModelWord(out, uint32_t(rect.minY));
    putModelWord(out, uint32_t(rect.maxX));
    putModelWord(out, uint32_t(rect.maxY));
    // The six words take 24 bytes; zeros fill the rest of the fixed 64.
    out.resize(64, 0);
    return out;
}

// Layout is a 16-byte header and 32 bytes per model, so two models make 80 bytes. Each dataOffset
// is stored as given; no model data is written here.
std::vector<uint8_t> writeModelFileKind2(const std::vector<ModelEntry>& models, int32_t sizeError,
                                         uint32_t minimumSize)
{
    std::vector<uint8_t> out;
    putModelWord(out, 0x44335451);
    putModelWord(out, 2);
    putModelWord(out, 0);  // size, patched below
    putModelWord(out, uint32_t(models.size()));
    for (const ModelEntry& m : models) {
        putModelWord(out, uint32_t(m.rect.minX));
        putModelWord(out, uint32_t(m.rect.minY));
        putModelWord(out, uint32_t(m.rect.maxX));
        putModelWord(out, uint32_t(m.rect.maxY));
        putModelWord(out, uint32_t(m.low));
        putModelWord(out, uint32_t(m.high));
        putModelWord(out, 0);
        putModelWord(out, m.dataOffset);
    }
    // Padding comes before the size is taken, so the stored size includes it: one model gives 48
    // bytes, which become 64 by default.
    if (out.size() < minimumSize)
        out.resize(minimumSize, 0);
    // Summed in 64 bits because sizeError may be negative.
    const uint32_t size = uint32_t(int64_t(out.size()) + sizeError);
    for (int i = 0; i < 4; ++i)
        out[8 + i] = uint8_t(size >> (8 * i));
    return out;
}

}
