/*
 * Keeps distinct names in insertion order and writes them as dictionary-coded characters. Names
 * are added first; writing them then sets the ids that nameIdOf answers. The list of names and the
 * list of ids run in parallel, and a map from name to position links them.
 */
#include "map/atlas/indexer/IndexNameTable.h"

#include "os/io/BitWriter.h"
#include "os/io/OutputStream.h"

#include <algorithm>

IndexNameTable::IndexNameTable()
{
    m_names.reserve(1024);
    m_ids.reserve(1024);
}

const os::String& IndexNameTable::add(const os::String& name)
{
    auto found = m_positions.find(name);
    if (found != m_positions.end())
        return m_names[found->second];
    m_positions.emplace(name, uint32_t(m_names.size()));
    m_names.push_back(name);
    // Keeps the ids as long as the names; the real id is set by writeNames.
    m_ids.push_back(noName);
    // The reference holds until a later add makes the vector grow.
    return m_names.back();
}

uint32_t IndexNameTable::nameIdOf(const os::String& name) const
{
    auto found = m_positions.find(name);
    return found == m_positions.end() ? noName : m_ids[found->second];
}

// Rebuilt for each write, so the dictionary and the names match as long as no name is added
// between the two calls.
void IndexNameTable::buildDictionary()
{
    // Every character of the names and the closing 0, in ascending order.
    std::vector<uint32_t> characters{0};
    for (const os::String& name : m_names)
        for (uint32_t i = 0; i < name.length(); ++i)
            characters.push_back(*name.charAt(i));
    std::sort(characters.begin(), characters.end());
    characters.erase(std::unique(characters.begin(), characters.end()), characters.end());
    m_chars.clear();
    for (uint32_t c : characters)
        m_chars.add(c);
}

uint64_t IndexNameTable::writeNameDictionary(os::OutputStream& stream)
{
    buildDictionary();
    const uint64_t before = stream.position();
    os::BitWriter writer(stream);
    m_chars.write(writer, false);
    writer.flush();
    return before;
}

uint64_t IndexNameTable::writeNames(os::OutputStream& stream)
{
    buildDictionary();
    const uint64_t before = stream.position();
    os::BitWriter writer(stream);
    uint32_t running = 0;
    for (size_t k = 0; k < m_names.size(); ++k) {
        const os::String& name = m_names[k];
        // Ids count characters with the closing 0 included: "ab" and "c" written in this order get
        // the ids 0 and 3.
        m_ids[k] = running;
        for (uint32_t i = 0; i < name.length(); ++i)
            m_chars.writeIndex(writer, *name.charAt(i));
        m_chars.writeIndex(writer, 0);
        running += name.length() + 1;
    }
    writer.flush();
    return before;
}
