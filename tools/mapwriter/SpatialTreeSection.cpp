/*
 * Sorts points into a sparse quadtree and writes it as a 13-byte header, bit-packed cell records
 * and an id array. buildSpatialTree creates the cells down to the finest level, assignIds gives
 * each cell its range of the id array, and writeTree emits the records breadth first. The ranges
 * have to be assigned before anything is written. Child positions are stored in fields whose width
 * depends on how long the output gets, so the tree is written repeatedly until the width fits.
 */
#include "SpatialTreeSection.h"

#include "BitSink.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <utility>

namespace mapwriter {

namespace {

// Gives 0 for 0, 3 for 5 and 4 for 8; callers that need a real field raise the result to at least
// 1.
uint32_t treeBitLength(uint64_t value)
{
    uint32_t bits = 0;
    while (value != 0) {
        ++bits;
        value >>= 1;
    }
    return bits;
}

// Only cells of the finest level hold objects, and only top cells have a column and row set. first
// and count describe the id range of the cell with everything below it.
struct QuadNode {
    uint32_t level = 0;
    TreeRect rect;
    std::vector<uint32_t> objects;
    std::unique_ptr<QuadNode> children[4];
    uint32_t first = 0;
    uint32_t count = 0;
    uint32_t column = 0;
    uint32_t row = 0;
};

// Bit 0 of i picks the high x half, bit 1 the high y half: of the cell 0..8 in both axes, i = 1
// gives x 4..8 and y 0..4. Cell sides are powers of two, so the halves meet without a gap.
TreeRect quarter(const TreeRect& r, uint32_t i)
{
    const int64_t hw = (int64_t(r.maxX) - r.minX) / 2;
    const int64_t hh = (int64_t(r.maxY) - r.minY) / 2;
    const int64_t right = i & 1;
    const int64_t top = i >> 1;
    return TreeRect{int32_t(r.minX + right * hw), int32_t(r.minY + top * hh), int32_t(r.maxX - (1 - right) * hw),
        int32_t(r.maxY - (1 - top) * hh)};
}

// Numbers a subtree depth first. ids is shared by all top cells, so their ranges follow one
// another without gaps; writeTree must list the ids in this same order.
void assignIds(QuadNode& node, std::vector<uint32_t>& ids)
{
    node.first = uint32_t(ids.size());
    for (uint32_t id : node.objects)
        ids.push_back(id);
    for (auto& child : node.children) {
        if (child)
            assignIds(*child, ids);
    }
    node.count = uint32_t(ids.size()) - node.first;
}

struct Written {
    std::vector<uint8_t> bytes;
    uint64_t largestPosition = 0;
};

// Leaves the tree as it was, so it can be run again with another posBits. If posBits is too small
// the output is unusable, but largestPosition still tells the caller how wide the field has to be
// for this attempt.
Written writeTree(std::vector<QuadNode*>& tops, uint32_t finest, uint32_t idBits, uint32_t posBits,
    uint32_t objectCount, SpatialTreeLayout* layout)
{
    constexpr uint64_t cellBase = 13 * 8;
    BitSink sink;
    for (int i = 0; i < 13; ++i)
        sink.put(0, 8);
    std::deque<std::pair<QuadNode*, size_t>> queue;
    Written result;
    std::vector<TreeCellInfo> cells;
    // Writes one cell and queues it for its children. Only first goes into the stream; count is
    // kept for the layout alone. The queue holds an index into cells because the vector may move
    // its elements as it grows.
    auto record = [&](QuadNode& node) {
        TreeCellInfo info;
        info.level = node.level;
        info.rect = node.rect;
        info.first = node.first;
        info.count = node.count;
        info.position = sink.bitPosition() - cellBase;
        sink.put(node.first, idBits);
        // Finest cells consist of their first index alone, without mask or child fields.
        if (node.level < finest) {
            uint32_t mask = 0;
            // Children 0 and 3 give the mask 1 + 8 = 9, followed by two position fields for those
            // children in that order.
            for (uint32_t i = 0; i < 4; ++i)
                mask |= node.children[i] ? 1u << i : 0u;
            sink.put(mask, 4);
            for (uint32_t i = 0; i < 4; ++i) {
                if (node.children[i])
                    info.childSlots[i] = sink.slot(posBits) - cellBase;
            }
        }
        cells.push_back(info);
        queue.emplace_back(&node, cells.size() - 1);
    };
    // Top cells stand one after another at the start, found by column and row instead of by a
    // child position.
    for (QuadNode* top : tops) {
        sink.put(top->column, 6);
        sink.put(top->row, 5);
        record(*top);
    }
    while (!queue.empty()) {
        // Copied out by value, since pop_front destroys the element.
        auto [node, index] = queue.front();
        queue.pop_front();
        for (uint32_t i = 0; i < 4; ++i) {
            if (!node->children[i])
                continue;
            // Taken right before record writes the child, so it equals the position record notes
            // for that cell.
            const uint64_t at = sink.bitPosition() - cellBase;
            result.largestPosition = std::max(result.largestPosition, at);
            sink.patch(cells[index].childSlots[i] + cellBase, at, posBits);
            record(*node->children[i]);
        }
    }
    // The id array has to start on a whole byte, as the header gives its place in bytes.
    sink.align(8);
    const uint32_t idArrayByte = uint32_t(sink.bytePosition());
    std::vector<uint32_t> ids;
    for (QuadNode* top : tops) {
        // Depth first, children in bit order: the order assignIds gave the ranges.
        std::function<void(QuadNode&)> walk = [&](QuadNode& node) {
            for (uint32_t id : node.objects)
                ids.push_back(id);
            for (auto& child : node.children) {
                if (child)
                    walk(*child);
            }
        };
        walk(*top);
    }
    for (uint32_t id : ids)
        sink.put(id, idBits);
    result.bytes = sink.bytes();
    auto put32 = [&](size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i)
            result.bytes[at + i] = uint8_t(value >> (8 * i));
    };
    result.bytes[0] = uint8_t(tops.size());
    result.bytes[1] = uint8_t(tops.size() >> 8);
    // The length of the cell data in bytes, whereas the next field gives the id array in bits: 10
    // objects of 4 bits are 40.
    put32(2, idArrayByte - 13);
    put32(6, uint32_t(uint64_t(objectCount) * idBits));
    result.bytes[10] = uint8_t(posBits);
    result.bytes[11] = uint8_t(idBits);
    // The number of levels, as top cells are level 11: a finest level of 11 gives 1, and 36 gives
    // 26.
    result.bytes[12] = uint8_t(finest - 10);
    if (layout) {
        layout->finestLevel = finest;
        layout->idBits = idBits;
        layout->childPosBits = posBits;
        layout->idArrayByte = idArrayByte;
        layout->cells = std::move(cells);
        layout->ids = std::move(ids);
    }
    return result;
}

}

std::vector<uint8_t> buildSpatialTree(const std::vector<TreePoint>& points, uint32_t finestLevel,
    SpatialTreeLayout* layout, uint32_t idBits)
{
    // A top cell is 2^25 units wide and each level halves it, so at level 36 the side is 1 and
    // can't be split further.
    if (finestLevel < 11 || finestLevel > 36)
        throw std::invalid_argument("finest level outside 11..36");
    const uint32_t count = uint32_t(points.size());
    if (idBits == 0)
        idBits = std::max<uint32_t>(1, treeBitLength(count));
    // The map's key order, column and then row, becomes the order of the top cells in the output.
    std::map<std::pair<uint32_t, uint32_t>, std::unique_ptr<QuadNode>> tops;
    for (uint32_t i = 0; i < count; ++i) {
        const TreePoint& p = points[i];
        // The shift rounds down, so x = -1 falls in column 31 and x = 0 in column 32. x has to lie
        // from -2^30 to 2^30 - 1 for the column to fit its 6 bits, while a y outside the grid is
        // moved to the edge row.
        const uint32_t column = uint32_t((p.x >> 25) + 32);
        const uint32_t row = uint32_t(std::clamp((p.y >> 25) + 16, 0, 31));
        auto& top = tops[{column, row}];
        if (!top) {
            top = std::make_unique<QuadNode>();
            top->level = 11;
            top->column = column;
            top->row = row;
            top->rect.minX = (int32_t(column) - 32) * (1 << 25);
            top->rect.minY = (int32_t(row) - 16) * (1 << 25);
            top->rect.maxX = top->rect.minX + (1 << 25);
            top->rect.maxY = top->rect.minY + (1 << 25);
        }
        QuadNode* node = top.get();
        while (node->level < finestLevel) {
            const int64_t hw = (int64_t(node->rect.maxX) - node->rect.minX) / 2;
            const int64_t hh = (int64_t(node->rect.maxY) - node->rect.minY) / 2;
            // Uses the same bits and the same centre as quarter, which sets the child's rectangle;
            // a change to one needs the other.
            const uint32_t quarterIndex =
                (p.x >= node->rect.minX + hw ? 1u : 0u) | (p.y >= node->rect.minY + hh ? 2u : 0u);
            auto& child = node->children[quarterIndex];
            if (!child) {
                child = std::make_unique<QuadNode>();
                child->level = node->level + 1;
                child->rect = quarter(node->rect, quarterIndex);
            }
            node = child.get();
        }
        node->objects.push_back(i);
    }
    std::vector<QuadNode*> list;
    std::vector<uint32_t> ids;
    for (auto& [key, top] : tops) {
        list.push_back(top.get());
        assignIds(*top, ids);
    }
    // Wider position fields push later records further back, which may call for a still wider
    // field. The width only grows from 1, so the loop ends at the smallest one that fits. The
    // trial runs pass no layout; only the last one fills it.
    uint32_t posBits = 1;
    for (;;) {
        Written written = writeTree(list, finestLevel, idBits, posBits, count, nullptr);
        const uint32_t needed = std::max<uint32_t>(1, treeBitLength(written.largestPosition));
        if (needed <= posBits)
            return writeTree(list, finestLevel, idBits, posBits, count, layout).bytes;
        posBits = needed;
    }
}

// Bits outside the range keep their value, and data is extended with zeros if the range runs past
// its end. Position 10 is bit 2 of byte 1. width may be at most 64, the size of value.
void patchBits(std::vector<uint8_t>& data, uint64_t position, uint64_t value, uint32_t width)
{
    for (uint32_t i = 0; i < width; ++i) {
        const uint64_t bit = position + i;
        if (bit / 8 >= data.size())
            data.resize(bit / 8 + 1, 0);
        const uint8_t mask = uint8_t(1u << (bit % 8));
        if ((value >> i) & 1u)
            data[bit / 8] |= mask;
        else
            data[bit / 8] &= uint8_t(~mask);
    }
}

}
