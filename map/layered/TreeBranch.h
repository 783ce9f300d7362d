#pragma once

#include "gfx/geometry/Rect.h"

#include <cstdint>

// One branch of an in-memory R-tree node: a closed box and a word, the child node in an inner
// node and the stored value in a leaf. The insertion steps below are shared by the trees
// that follow the quadratic-split R-tree (RTree, BoxTree), whatever their node size.
struct TreeBranch {
    gfx::Rect rect;
    uint32_t word = 0;
};

// (maxX - minX) * (maxY - minY) in doubles.
inline double treeBoxArea(const gfx::Rect& box)
{
    return (double(box.maxX) - double(box.minX)) * (double(box.maxY) - double(box.minY));
}

// The smaller minima and the larger maxima.
inline gfx::Rect treeBoxUnion(const gfx::Rect& a, const gfx::Rect& b)
{
    return gfx::Rect{a.minX < b.minX ? a.minX : b.minX, a.minY < b.minY ? a.minY : b.minY,
        a.maxX > b.maxX ? a.maxX : b.maxX, a.maxY > b.maxY ? a.maxY : b.maxY};
}

// The branch to descend for inserting box: the one whose box grows least; of equal growth
// the one with the smaller area, then the first. 0 for an empty node.
uint32_t pickBranch(const gfx::Rect& box, const TreeBranch* branches, uint32_t count);

// The quadratic split of a full node's branches and one more (count in all): fills group
// with 0 or 1 per branch, each group getting at least minimumFill branches. Seeds are the pair
// that wastes most area together (the first on ties); then the branch with the greatest
// preference joins its group until a group holds count - minimumFill; the rest go to the
// other group.
void splitBranches(const TreeBranch* branches, uint32_t count, uint32_t minimumFill, uint8_t* group);
