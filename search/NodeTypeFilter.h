#pragma once

#include <cstdint>

class EntryFilter;

// Prunes the name trie by entry type: accept (node) answers whether the node's subtree can
// hold an entry the filter wants. A section without a node type table (offset 0) keeps
// every node; our builder writes no such table, so every node is kept for now.
class NodeTypeFilter {
public:
    NodeTypeFilter() = default;
    NodeTypeFilter(uint64_t tableOffset, EntryFilter* filter) : m_tableOffset(tableOffset), m_filter(filter) {}

    bool accept(uint32_t node) const
    {
        (void)node;
        return true;
    }
    uint64_t tableOffset() const { return m_tableOffset; }
    EntryFilter* filter() const { return m_filter; }

private:
    uint64_t m_tableOffset = 0;
    EntryFilter* m_filter = nullptr;
};
