/*
 * Decides whether a trie node is worth descending into by running the entry filter over the types
 * listed for it, and keeps the node whenever the table gives no usable answer.
 */
#include "search/NodeTypeFilter.h"

#include "os/io/InputStream.h"
#include "os/io/StreamSource.h"
#include "search/IndexBuilder.h"
#include "search/SearchEntry.h"

NodeTypeFilter::NodeTypeFilter(const os::StreamSource* source, uint64_t tableOffset, EntryFilter* filter,
    const std::vector<uint32_t>& types)
    : m_tableOffset(tableOffset)
    , m_filter(filter)
{
    if (tableOffset == 0 || !source || !filter)
        return;
    m_table = std::make_shared<NodeTypeTableReader>(*source, tableOffset);
    // Dropping an invalid table makes accept keep every node.
    if (!m_table->isValid())
        m_table.reset();
    m_types = types;
}

bool NodeTypeFilter::accept(uint32_t node) const
{
    if (!m_table)
        return true;
    if (!m_table->typesOf(node, m_listed))
        return true;
    for (uint32_t t : m_listed) {
        // An index outside the type list cannot be judged, so the node is kept.
        if (t >= m_types.size())
            return true;
        if (m_filter->accept(m_types[t] >> 24, m_types[t] & 0xFFFFFF, 65535, 0))
            return true;
    }
    return false;
}
