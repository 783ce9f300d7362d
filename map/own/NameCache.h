#pragma once

#include "os/core/String.h"
#include "os/core/Vector.h"

#include <cstdint>

class OwnMapMemoryHandler;

// Decoded name texts of an own map by name id, at most 1,024 of them. It has no buckets
// until create is called (when the map's name tables are requested); without buckets it
// finds nothing and keeps nothing.
class NameCache {
public:
    static constexpr uint32_t limit = 1024;

    explicit NameCache(OwnMapMemoryHandler* handler = nullptr) : m_handler(handler) {}

    // Makes the 1,024 buckets, once.
    void create();
    bool hasBuckets() const { return !m_buckets.empty(); }

    bool find(uint32_t nameId, os::String& text) const;
    // Empties the cache first when it is full.
    void insert(uint32_t nameId, const os::String& text);
    void clear();
    void clearIfUsed();
    uint32_t size() const { return m_entries.size(); }

    struct Entry {
        uint32_t nameId = 0;
        os::String text;
        uint32_t next = 0;
    };

private:

    void clearLocked();

    OwnMapMemoryHandler* m_handler;
    os::Vector<uint32_t> m_buckets;
    os::Vector<Entry> m_entries;
};

template <>
struct os::IsRelocatable<NameCache::Entry> : std::true_type {};
