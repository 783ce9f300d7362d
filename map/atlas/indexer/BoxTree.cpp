/*
 * Stores boxes in a tree of nodes addressed by index and finds the ones that meet a query box. An
 * insertion descends to a leaf, and a node that overflows splits and hands its new sibling up to
 * its parent; when the root itself splits, insert puts a new root above both halves, so the leaves
 * stay at one depth. A search descends through the branches whose boxes meet the query and unwinds
 * as soon as the visitor answers false.
 */
#include "map/atlas/indexer/BoxTree.h"

BoxTreeVisitor::~BoxTreeVisitor() = default;

BoxTree::~BoxTree() = default;

uint32_t BoxTree::newNode(int32_t level)
{
    // Indexes are handed out in sequence, so a new block is due at 0, 256, 512 and so on.
    const uint32_t index = m_nodeCount++;
    if (index % blockNodes == 0)
        m_blocks.push_back(std::make_unique<Node[]>(blockNodes));
    Node& n = at(index);
    n.count = 0;
    n.level = level;
    return index;
}

void BoxTree::ensureRoot()
{
    if (m_root == noNode)
        m_root = newNode(0);
}

gfx::Rect BoxTree::cover(uint32_t node) const
{
    const Node& n = this->node(node);
    // Starts from branch 0, so the node must hold at least one branch.
    gfx::Rect out = n.branches[0].rect;
    for (int32_t i = 1; i < n.count; ++i)
        out = treeBoxUnion(out, n.branches[i].rect);
    return out;
}

void BoxTree::insert(const gfx::Point& min, const gfx::Point& max, uint32_t value)
{
    ensureRoot();
    const uint32_t sibling = insertAt(m_root, TreeBranch{gfx::Rect{min.x, min.y, max.x, max.y}, value}, 0);
    if (sibling == noNode)
        return;
    const uint32_t oldRoot = m_root;
    const uint32_t root = newNode(at(oldRoot).level + 1);
    Node& top = at(root);
    top.branches[0] = TreeBranch{cover(oldRoot), oldRoot};
    top.branches[1] = TreeBranch{cover(sibling), sibling};
    top.count = 2;
    m_root = root;
}

uint32_t BoxTree::insertAt(uint32_t node, const TreeBranch& branch, int32_t level)
{
    Node& n = at(node);
    if (n.level == level)
        return addBranch(node, branch);
    const uint32_t chosen = pickBranch(branch.rect, n.branches, uint32_t(n.count));
    const uint32_t child = n.branches[chosen].word;
    const uint32_t sibling = insertAt(child, branch, level);
    // The reference taken before the recursion is still good here, because new nodes never move
    // existing blocks.
    TreeBranch& descended = n.branches[chosen];
    if (sibling == noNode) {
        descended.rect = treeBoxUnion(descended.rect, branch.rect);
        return noNode;
    }
    // A split took branches away from the child, so its box is measured again; a union with the
    // old box would leave it too large.
    descended.rect = cover(child);
    return addBranch(node, TreeBranch{cover(sibling), sibling});
}

uint32_t BoxTree::addBranch(uint32_t node, const TreeBranch& branch)
{
    Node& n = at(node);
    if (n.count < int32_t(maxBranches)) {
        n.branches[n.count++] = branch;
        return noNode;
    }
    return split(node, branch);
}

uint32_t BoxTree::split(uint32_t node, const TreeBranch& branch)
{
    constexpr uint32_t total = maxBranches + 1;
    TreeBranch candidates[total];
    Node& full = at(node);
    // The nine branches are copied out before the node is emptied, since it is refilled in place
    // as group 0 while the sibling takes the rest.
    for (uint32_t i = 0; i < maxBranches; ++i)
        candidates[i] = full.branches[i];
    candidates[maxBranches] = branch;
    uint8_t group[total];
    splitBranches(candidates, total, minimumFill, group);
    full.count = 0;
    const uint32_t sibling = newNode(full.level);
    for (uint32_t k = 0; k < total; ++k) {
        Node& target = at(group[k] == 0 ? node : sibling);
        target.branches[target.count++] = candidates[k];
    }
    return sibling;
}

uint32_t BoxTree::search(const gfx::Point& min, const gfx::Point& max, BoxTreeVisitor& visitor)
{
    ensureRoot();
    uint32_t visited = 0;
    searchNode(m_root, gfx::Rect{min.x, min.y, max.x, max.y}, visitor, visited);
    return visited;
}

bool BoxTree::searchNode(uint32_t node, const gfx::Rect& box, BoxTreeVisitor& visitor, uint32_t& visited) const
{
    const Node& n = this->node(node);
    for (int32_t i = 0; i < n.count; ++i) {
        const TreeBranch& branch = n.branches[i];
        if (!gfx::Rect::intersectsInclusive(branch.rect, box))
            continue;
        if (n.level > 0) {
            if (!searchNode(branch.word, box, visitor, visited))
                return false;
            continue;
        }
        ++visited;
        if (!visitor.visit(branch.word))
            return false;
    }
    return true;
}
