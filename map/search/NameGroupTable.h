#pragma once

#include "os/core/String.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The name group table the atlas keeps with its index ("QISS"): per language, the names that
// several places share, each entry with the parent names whose places belong together. Two
// equally named results whose parents are listed in one entry form one group.
//
// Stored, little-endian: the tag "QISS", the version as a varuint (7 bits a byte, low group
// first). Version 0: 3 bytes skipped, u32 entries per language, u16 language count, then per
// language a u16 id and its entries, each a u16 length and that many UTF-8 characters, a u16
// parent count and the parents in the same form. Version 1: the same with varuints for the
// counts, ids and lengths (ids kept to their low 16 bits).
class NameGroupTable {
public:
    struct Entry {
        os::String name;
        std::vector<os::String> parents;
    };

    // Reads the table; a wrong tag or version, counts past the data, bad UTF-8 or a cut entry
    // leave it empty and answer false.
    bool read(const uint8_t* data, size_t size);
    bool isEmpty() const { return m_languages.empty(); }
    const std::vector<uint16_t>& languages() const { return m_languages; }
    // The entries of the language's table, sorted by name; null for a language not held.
    const std::vector<Entry>* entriesOf(uint16_t language) const;

    // The group of a place named name below a parent named parent, both compared in lower
    // case: the identity of the first parent list holding the parent among the entries of
    // that name (the found one, the following, then the preceding ones), null when none
    // does. shared tells whether the language holds the name in more than one entry.
    const std::vector<os::String>* groupKey(uint16_t language, const os::String& name, const os::String& parent,
        bool& shared) const;

private:
    std::vector<uint16_t> m_languages;
    std::vector<std::vector<Entry>> m_entries;
};
