#pragma once

#include "map/ValueDictionary.h"
#include "os/core/String.h"

#include <cstdint>
#include <map>
#include <vector>

namespace os {
class OutputStream;
}

// The file names of an atlas index being built: distinct names in the order they were
// added, and the dictionary of their characters. Written, each name becomes its characters
// as dictionary indexes and a closing character 0, and its id the running character count
// at its start. (The own maps' NameTable is another thing.)
class IndexNameTable {
public:
    static constexpr uint32_t noName = 0xFFFFFFFF;

    IndexNameTable();
    // Adds the name unless it is held; answers the stored copy.
    const os::String& add(const os::String& name);
    // The id of the name once written, or noName.
    uint32_t nameIdOf(const os::String& name) const;
    // Writes the dictionary of the names' characters and 0 (u16 count, 32-bit values,
    // flushed); answers the stream's position before writing.
    uint64_t writeNameDictionary(os::OutputStream& stream);
    // Writes every name in the order added, setting the ids; answers the position before.
    uint64_t writeNames(os::OutputStream& stream);

    uint32_t count() const { return uint32_t(m_names.size()); }
    const os::String& name(uint32_t i) const { return m_names[i]; }
    const ValueDictionary& dictionary() const { return m_chars; }

private:
    void buildDictionary();

    // Names in insertion order and their ids; the map finds a name's position.
    std::vector<os::String> m_names;
    std::vector<uint32_t> m_ids;
    std::map<os::String, uint32_t> m_positions;
    ValueDictionary m_chars;
};
