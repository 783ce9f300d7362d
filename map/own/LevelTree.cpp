#include "map/own/LevelTree.h"

#include "map/MapFormatException.h"
#include "map/MapPainter.h"
#include "map/RenderStatistics.h"
#include "map/own/ObjectRecords.h"
#include "os/core/ByteOrder.h"
#include "os/core/FastMath.h"
#include "os/io/BitReader.h"
#include "os/io/InputStream.h"

#include <algorithm>
#include <vector>

namespace {

struct TreeChild {
    gfx::Rect rect;
    bool leaf = false;
    uint32_t backOffset = 0;
    uint32_t count = 0;
};

uint32_t widthOf(int64_t extent)
{
    return extent > 0 ? os::highestBit(uint32_t(extent)) : 0;
}

// The child entries of the node at bit p. Flattened: the bit reads are otherwise partly
// left as calls.
[[gnu::flatten]] void readChildren(os::InputStream& in, uint64_t p, const gfx::Rect& rect, uint32_t count, std::vector<TreeChild>& out)
{
    const uint32_t wx = widthOf(int64_t(rect.maxX) - rect.minX);
    const uint32_t wy = widthOf(int64_t(rect.maxY) - rect.minY);
    const uint64_t fileBits = in.size() * 8;
    if (p > fileBits || uint64_t(count) * (2 * wx + 2 * wy + 35) > fileBits - p)
        throw MapFormatException();
    os::BitReader reader(in, uint32_t(p / 8), uint32_t(p % 8));
    out.resize(count);
    // An x and the y after it come as one field where both fit in 32 bits (fields follow
    // one another from the low bits up), as do the leaf bit and the 27-bit back offset.
    const bool pairs = wx + wy <= 32 && wx < 32;
    const uint32_t maskX = pairs ? (1u << wx) - 1 : 0;
    for (TreeChild& c : out) {
        uint32_t x0, y0, x1, y1;
        if (pairs) {
            const uint32_t first = reader.read(wx + wy);
            const uint32_t second = reader.read(wx + wy);
            x0 = first & maskX;
            y0 = first >> wx;
            x1 = second & maskX;
            y1 = second >> wx;
        } else {
            x0 = reader.read(wx);
            y0 = reader.read(wy);
            x1 = reader.read(wx);
            y1 = reader.read(wy);
        }
        c.rect.minX = int32_t(int64_t(rect.minX) + x0);
        c.rect.minY = int32_t(int64_t(rect.minY) + y0);
        c.rect.maxX = int32_t(int64_t(rect.minX) + x1);
        c.rect.maxY = int32_t(int64_t(rect.minY) + y1);
        const uint32_t link = reader.read(28);
        c.leaf = (link & 1u) != 0;
        c.backOffset = link >> 1;
        c.count = reader.read(7);
    }
}

// Where the child's node (bits) or records (bytes, as bits) start; throws when it is not
// strictly before its node.
uint64_t childPosition(uint64_t p, const TreeChild& c)
{
    if (c.backOffset == 0)
        throw MapFormatException();
    if (c.leaf) {
        const uint64_t nodeByte = (p + 7) / 8;
        if (c.backOffset > nodeByte)
            throw MapFormatException();
        return (nodeByte - c.backOffset) * 8;
    }
    if (c.backOffset > p)
        throw MapFormatException();
    return p - c.backOffset;
}

gfx::Rect inMapUnits(const gfx::Rect& r, uint32_t precision)
{
    return gfx::Rect{levelToMapUnits(r.minX, precision), levelToMapUnits(r.minY, precision),
        levelToMapUnits(r.maxX, precision), levelToMapUnits(r.maxY, precision)};
}

}

void LevelRecord::parse(const uint8_t* bytes)
{
    for (uint32_t i = 0; i < 5; ++i)
        roots[i] = os::loadU32(bytes + 4 * i);
    precision = bytes[20];
    scaleThreshold = bytes[21];
}

uint64_t treeRootPosition(os::InputStream& in, uint32_t rootOffset)
{
    if (rootOffset == 0)
        return ~uint64_t(0);
    if (uint64_t(rootOffset) + 8 > in.size())
        throw MapFormatException();
    in.seek(rootOffset, os::seekStart);
    uint8_t block[8];
    if (in.read(block, 8) != 8 || os::loadU32(block) != treeTag)
        throw MapFormatException();
    return (uint64_t(rootOffset) + 8) * 8 + os::loadU32(block + 4);
}

void walkTree(os::InputStream& in, uint64_t node, const gfx::Rect& rect, uint32_t count, bool leaf, uint32_t precision,
    const MapPainter* viewFilter, const gfx::Rect* areaFilter, RecordVisitor& visitor)
{
    struct Pending {
        uint64_t position;
        gfx::Rect rect;
        uint32_t count;
        bool leaf;
        uint32_t depth;
    };
    const uint64_t fileSize = in.size();
    // Every entry of a sound tree is read once; more entries than the file could hold mean
    // subtrees shared by several nodes.
    uint64_t entryBudget = fileSize * 8 / 35 + 1;
    std::vector<Pending> stack{{node, rect, count, leaf, 0}};
    std::vector<TreeChild> children;
    while (!stack.empty()) {
        const Pending at = stack.back();
        stack.pop_back();
        const uint32_t wx = widthOf(int64_t(at.rect.maxX) - at.rect.minX);
        const uint32_t wy = widthOf(int64_t(at.rect.maxY) - at.rect.minY);
        if (at.leaf) {
            uint64_t position = at.position / 8;
            for (uint32_t i = 0; i < at.count; ++i) {
                if (position >= fileSize)
                    throw MapFormatException();
                position = visitor.visit(uint32_t(position), at.rect.minX, at.rect.minY, wx, wy);
            }
            ++RenderStatistics::blocks;
            continue;
        }
        if (at.depth >= maxTreeDepth || at.count > entryBudget)
            throw MapFormatException();
        entryBudget -= at.count;
        readChildren(in, at.position, at.rect, at.count, children);
        // Pushed in reverse so that the children are walked in stored order.
        for (size_t i = children.size(); i-- > 0;) {
            const TreeChild& c = children[i];
            const uint64_t position = childPosition(at.position, c);
            const gfx::Rect mapRect = inMapUnits(c.rect, precision);
            bool enter = !viewFilter && !areaFilter;
            if (viewFilter && viewFilter->isRectVisible(mapRect))
                enter = true;
            if (areaFilter && gfx::Rect::intersectsInclusive(mapRect, *areaFilter))
                enter = true;
            if (enter)
                stack.push_back({position, c.rect, c.count, c.leaf, at.depth + 1});
        }
    }
}

void walkLevelRoot(os::InputStream& in, uint32_t rootOffset, uint32_t precision, const MapPainter* viewFilter,
    const gfx::Rect* areaFilter, RecordVisitor& visitor)
{
    const uint64_t root = treeRootPosition(in, rootOffset);
    if (root == ~uint64_t(0))
        return;
    walkTree(in, root, treeRootRect, 1, false, precision, viewFilter, areaFilter, visitor);
}

bool locateInTree(os::InputStream& in, uint32_t rootOffset, uint64_t q, gfx::Rect& leafRect, uint64_t& end)
{
    uint64_t p = treeRootPosition(in, rootOffset);
    if (p == ~uint64_t(0))
        return false;
    gfx::Rect rect = treeRootRect;
    uint32_t count = 1;
    std::vector<TreeChild> children;
    for (uint32_t depth = 0; depth < maxTreeDepth; ++depth) {
        readChildren(in, p, rect, count, children);
        uint64_t nodeByte = (p + 7) / 8;
        // Leaves under the root end at the block, not at the root node behind its header.
        if (depth == 0 && q < rootOffset)
            nodeByte = std::min<uint64_t>(nodeByte, rootOffset);
        // An inner subtree holds the record when its node lies beyond it.
        bool entered = false;
        for (const TreeChild& c : children) {
            if (c.leaf)
                continue;
            const uint64_t child = childPosition(p, c);
            if (child / 8 > q) {
                p = child;
                rect = c.rect;
                count = c.count;
                entered = true;
                break;
            }
        }
        if (entered)
            continue;
        // Else the last leaf whose records start at or before it.
        const TreeChild* found = nullptr;
        uint64_t foundEnd = 0;
        for (size_t i = 0; i < children.size(); ++i) {
            const TreeChild& c = children[i];
            if (!c.leaf)
                continue;
            const uint64_t start = childPosition(p, c) / 8;
            if (found && foundEnd == 0)
                foundEnd = start;
            if (start <= q) {
                found = &c;
                foundEnd = 0;
            }
        }
        if (!found)
            return false;
        leafRect = found->rect;
        end = foundEnd ? foundEnd : nodeByte;
        return q < end;
    }
    throw MapFormatException();
}
