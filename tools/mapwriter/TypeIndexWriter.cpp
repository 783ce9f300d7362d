/*
 * Groups records by class and type and writes each group as a bit-packed list or a tree of nested
 * rectangles, followed by one tree over the whole set. buildTypeIndex first derives the keys and
 * shared bit widths, then writes the groups in key order into one sink and notes their byte
 * offsets. buildTypeNode makes a tree in memory, and writeTypeTree puts it out level by level,
 * patching child offsets once they are known. The type table comes last because its entry width
 * depends on those offsets.
 */
#include "TypeIndexWriter.h"

#include "BitSink.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <stdexcept>

namespace mapwriter {

namespace {

// Leaves hold record ids and inner nodes hold children, not both. Bounds are inclusive and still
// absolute; they become relative to the parent when written.
struct TypeIndexNode {
    uint32_t minX = 0;
    uint32_t minY = 0;
    uint32_t maxX = 0;
    uint32_t maxY = 0;
    std::vector<uint32_t> records;
    std::vector<std::unique_ptr<TypeIndexNode>> children;
};

std::unique_ptr<TypeIndexNode> buildTypeNode(std::vector<uint32_t> ids, const std::vector<TypeIndexRecord>& records,
    uint32_t leafLimit)
{
    auto node = std::make_unique<TypeIndexNode>();
    node->minX = node->minY = UINT32_MAX;
    for (uint32_t id : ids) {
        node->minX = std::min(node->minX, records[id].x);
        node->minY = std::min(node->minY, records[id].y);
        node->maxX = std::max(node->maxX, records[id].x);
        node->maxY = std::max(node->maxY, records[id].y);
    }
    // The limit has to be at least 1 for the recursion to end, since a single id cannot be split
    // further.
    if (ids.size() <= leafLimit) {
        node->records = std::move(ids);
        return node;
    }
    // Four runs along the longer side.
    const bool alongX = node->maxX - node->minX >= node->maxY - node->minY;
    std::stable_sort(ids.begin(), ids.end(), [&](uint32_t a, uint32_t b) {
        return alongX ? records[a].x < records[b].x : records[a].y < records[b].y;
    });
    // Rounding up keeps the pieces to four at most: 10 ids give 3, 3, 3 and 1, while 5 ids give 2,
    // 2 and 1.
    const size_t part = (ids.size() + 3) / 4;
    for (size_t start = 0; start < ids.size(); start += part) {
        std::vector<uint32_t> piece(ids.begin() + start, ids.begin() + std::min(ids.size(), start + part));
        node->children.push_back(buildTypeNode(std::move(piece), records, leafLimit));
    }
    return node;
}

uint64_t countRecords(const TypeIndexNode& node)
{
    uint64_t count = node.records.size();
    for (const auto& child : node.children)
        count += countRecords(*child);
    return count;
}

// Walks depth first and fills out and order in step, so that an index means the same node in both;
// writeTypeTree relies on this when it assigns positions. The recursion shares path, and each
// entry keeps a copy.
void collectInfo(const TypeIndexNode& node, std::vector<uint32_t>& path, std::vector<TypeIndexEntryInfo>& out,
    std::vector<const TypeIndexNode*>& order)
{
    TypeIndexEntryInfo info;
    info.path = path;
    info.leaf = node.children.empty();
    info.minX = node.minX;
    info.minY = node.minY;
    info.maxX = node.maxX;
    info.maxY = node.maxY;
    info.records = node.records;
    out.push_back(info);
    order.push_back(&node);
    for (uint32_t i = 0; i < node.children.size(); ++i) {
        path.push_back(i);
        collectInfo(*node.children[i], path, out, order);
        path.pop_back();
    }
}

// Writes the tree at the sink's byte-aligned position.
void writeTypeTree(BitSink& sink, const std::vector<std::unique_ptr<TypeIndexNode>>& roots, uint32_t rootX, uint32_t rootY,
    uint32_t idBits, const TypeIndexOptions& options, TypeIndexTreeInfo& info)
{
    const size_t base = sink.bitPosition();
    uint64_t total = 0;
    for (const auto& root : roots)
        total += countRecords(*root);
    if (bitLength(total) > options.extraBits)
        throw std::invalid_argument("tree record count too wide");
    sink.put(1, 2);
    sink.put(total, options.extraBits);
    sink.put(options.childOffsetBits, 5);
    struct List {
        const std::vector<std::unique_ptr<TypeIndexNode>>* entries;
        uint32_t parentX;
        uint32_t parentY;
        uint32_t bx;
        uint32_t by;
        size_t offsetSlot;
    };
    // The queue keeps siblings together: a list is written in one piece, and the lists of its
    // children follow later. Slot 0 marks the root list, which has no offset to patch; a real slot
    // cannot be 0 because the tree header precedes it.
    std::deque<List> lists{{&roots, 0, 0, rootX, rootY, 0}};
    std::vector<std::pair<const TypeIndexNode*, uint64_t>> positions;
    while (!lists.empty()) {
        const List list = lists.front();
        lists.pop_front();
        if (list.offsetSlot != 0) {
            // Bits from the end of the slot to this list: a 24-bit slot at bit 100 and a list at
            // bit 200 give 76.
            const uint64_t offset = sink.bitPosition() - (list.offsetSlot + options.childOffsetBits);
            if (bitLength(offset) > options.childOffsetBits)
                throw std::invalid_argument("child offset too wide");
            sink.patch(list.offsetSlot, offset, options.childOffsetBits);
        }
        for (size_t i = 0; i < list.entries->size(); ++i) {
            const TypeIndexNode& node = *(*list.entries)[i];
            positions.emplace_back(&node, sink.bitPosition() - base);
            sink.put(node.minX - list.parentX, list.bx);
            sink.put(node.minY - list.parentY, list.by);
            sink.put(node.maxX - list.parentX, list.bx);
            sink.put(node.maxY - list.parentY, list.by);
            const bool leaf = node.children.empty();
            sink.put(leaf ? 1 : 0, 1);
            // Marks the last sibling, as the length of the list is not written.
            sink.put(i + 1 == list.entries->size() ? 1 : 0, 1);
            if (leaf) {
                sink.put(node.records.size(), options.leafCountBits);
                for (uint32_t id : node.records)
                    sink.put(id, idBits);
                continue;
            }
            // Widths for the children's coordinates relative to this node. The maxima suffice
            // because a child's minimum never exceeds its maximum: with a node minimum of 40 and a
            // largest child maximum of 45, the field has to hold 5.
            uint32_t bx = 0;
            uint32_t by = 0;
            for (const auto& child : node.children) {
                bx = std::max(bx, bitLength(child->maxX - node.minX));
                by = std::max(by, bitLength(child->maxY - node.minY));
            }
            sink.put(bx, 5);
            sink.put(by, 5);
            const size_t slot = sink.slot(options.childOffsetBits);
            lists.push_back({&node.children, node.minX, node.minY, bx, by, slot});
        }
    }
    std::vector<uint32_t> path;
    std::vector<const TypeIndexNode*> order;
    for (uint32_t i = 0; i < roots.size(); ++i) {
        path.assign(1, i);
        collectInfo(*roots[i], path, info.entries, order);
    }
    // Nodes were written breadth first but entries are listed depth first, so positions are
    // matched by node address.
    for (size_t i = 0; i < order.size(); ++i) {
        for (const auto& [node, at] : positions) {
            if (node == order[i])
                info.entries[i].position = at;
        }
    }
    // The next tree is found by a byte offset, so it has to begin on a whole byte.
    sink.align(8);
}

}

TypeIndexImage buildTypeIndex(const std::vector<TypeIndexRecord>& records, const TypeIndexOptions& options)
{
    TypeIndexImage image;
    // The type has to fit in 24 bits, or it would run into the class.
    for (const TypeIndexRecord& r : records)
        image.keys.push_back(uint32_t(r.typeClass) << 24 | r.type);
    std::sort(image.keys.begin(), image.keys.end());
    image.keys.erase(std::unique(image.keys.begin(), image.keys.end()), image.keys.end());
    image.idBits = bitLength(records.size());
    uint32_t maxX = 0;
    uint32_t maxY = 0;
    for (const TypeIndexRecord& r : records) {
        maxX = std::max(maxX, r.x);
        maxY = std::max(maxY, r.y);
    }
    image.rootXBits = std::max<uint32_t>(1, bitLength(maxX));
    image.rootYBits = std::max<uint32_t>(1, bitLength(maxY));

    BitSink trees;
    std::vector<uint32_t> offsets;
    // Adds one offset and one tree info per call, so the order of calls is the order of the type
    // table: ascending keys, then the whole set. With 3 keys there are 4 offsets.
    auto writeSet = [&](const std::vector<uint32_t>& ids, bool allowList) {
        TypeIndexTreeInfo info;
        info.offset = uint32_t(trees.bytePosition());
        offsets.push_back(info.offset);
        if (allowList && ids.size() <= options.listLimit) {
            info.mode = 0;
            info.listRecords = ids;
            trees.put(0, 2);
            trees.put(ids.size(), options.listCountBits);
            for (uint32_t id : ids)
                trees.put(id, image.idBits);
            trees.align(8);
        } else {
            info.mode = 1;
            std::vector<std::unique_ptr<TypeIndexNode>> roots;
            roots.push_back(buildTypeNode(ids, records, options.leafLimit));
            writeTypeTree(trees, roots, image.rootXBits, image.rootYBits, image.idBits, options, info);
        }
        image.treeInfo.push_back(std::move(info));
    };
    for (uint32_t key : image.keys) {
        std::vector<uint32_t> ids;
        for (uint32_t i = 0; i < records.size(); ++i) {
            if ((uint32_t(records[i].typeClass) << 24 | records[i].type) == key)
                ids.push_back(i);
        }
        writeSet(ids, true);
    }
    std::vector<uint32_t> all(records.size());
    for (uint32_t i = 0; i < all.size(); ++i)
        all[i] = i;
    // Passing false makes this a tree even when listLimit would allow a list.
    writeSet(all, false);
    image.trees = trees.bytes();

    // Offsets grow as the sink fills, so the last one sets the width. Behind four 5-bit fields,
    // entry k starts at bit 20 + k * offsetBits: with 7-bit offsets, entry 2 starts at bit 34.
    const uint32_t offsetBits = std::max<uint32_t>(1, bitLength(offsets.empty() ? 0 : offsets.back()));
    BitSink table;
    table.put(offsetBits, 5);
    table.put(options.listCountBits, 5);
    table.put(options.leafCountBits, 5);
    table.put(options.extraBits, 5);
    for (uint32_t offset : offsets)
        table.put(offset, offsetBits);
    image.typeTable = table.bytes();
    return image;
}

}
