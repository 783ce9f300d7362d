#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace os {
class StreamSource;
}

class EntryFilter;
class NodeTypeTableReader;

// Prunes the name trie by entry type: accept (node) answers whether the node's subtree can
// hold an entry the filter wants (for language 65535 and map index 0). Without a node type
// table (offset 0) every node is kept, and so is every node whose record cannot be read.
class NodeTypeFilter {
public:
    NodeTypeFilter() = default;
    // The source is cloned; the type table is the section's (class << 24 | type).
    NodeTypeFilter(const os::StreamSource* source, uint64_t tableOffset, EntryFilter* filter,
        const std::vector<uint32_t>& types);

    bool accept(uint32_t node) const;
    uint64_t tableOffset() const { return m_tableOffset; }
    EntryFilter* filter() const { return m_filter; }

private:
    uint64_t m_tableOffset = 0;
    EntryFilter* m_filter = nullptr;
    std::shared_ptr<NodeTypeTableReader> m_table;
    std::vector<uint32_t> m_types;
    mutable std::vector<uint32_t> m_listed;
};
