#pragma once

#include "map/common/CharPattern.h"

#include <cstdint>
#include <map>
#include <tuple>
#include <vector>

// One place where a trigram of the pattern begins a word, as the name query keeps it
// across keystrokes.
struct Posting {
    static constexpr uint8_t alive = 255;

    uint32_t node = 0;
    uint16_t labelPosition = 0;
    // Wider than a trigram number needs in small indexes: a large alphabet passes 65,535.
    uint32_t trigram = 0;
    uint8_t wordStart = 0;
    // alive, or the number of pattern positions at which the posting failed.
    uint8_t state = alive;
};

// The posting lists of the last pattern typed into each index, so that every further
// keystroke starts from what the previous one found. An entry is keyed by the index's
// checksum, its header position and an owner number that the cache hands out (to each
// index, or once to a map that reopens its index for every query), so that two sections
// with equal headers never share postings. The least recently used entry goes when more
// than maxEntries are kept.
class QueryCache {
public:
    struct Key {
        uint32_t crc = 0;
        uint64_t header = 0;
        uint64_t owner = 0;
        bool operator<(const Key& o) const
        {
            return std::tie(crc, header, owner) < std::tie(o.crc, o.header, o.owner);
        }
    };
    struct Entry {
        CharPattern pattern;
        uint32_t baseLength = 0;
        std::vector<Posting> postings;
        uint64_t used = 0;
    };

    static constexpr size_t maxEntries = 64;

    // A number no other owner of this cache has.
    uint64_t newOwner() { return ++m_owners; }

    // The entry that serves the pattern, its pattern updated; null when there is none or
    // the pattern took another way (that entry is then dropped).
    Entry* lookup(const Key& key, const CharPattern& pattern);
    // A new, empty entry for the pattern, replacing any entry of the key.
    Entry& create(const Key& key, const CharPattern& pattern);
    // Drops every entry of the owner.
    void forget(uint64_t owner);
    void clear() { m_entries.clear(); }
    size_t size() const { return m_entries.size(); }
    const Entry* find(const Key& key) const;

private:
    std::map<Key, Entry> m_entries;
    uint64_t m_owners = 0;
    uint64_t m_uses = 0;
};
