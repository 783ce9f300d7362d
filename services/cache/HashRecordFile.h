#pragma once

#include "services/cache/HashFile.h"

#include <cstdint>
#include <vector>

namespace cache {

// A hashed file whose values are byte offsets of records in a third file, base + "r". A
// record is a u16 length and a body of that many units: bytes for the road events, UTF-16
// characters (two bytes each) for the route texts. New records wait in memory; a save
// copies the records of the surviving entries, old and new, into a fresh record file, so
// every save also compacts it. At open every entry's record must lie inside the file.
class HashRecordFile : public HashFile {
public:
    HashRecordFile(KeyKind kind, uint32_t bytesPerUnit);

    bool open(const os::String& base) override;
    void close() override;
    void clear() override;
    // The memory-held form of open.
    bool openBytes(std::vector<uint8_t> table, std::vector<uint8_t> entries, std::vector<uint8_t> records);

    // Keeps a copy of the body (at most 65,535 units, else os::IOException) and adds the
    // entry for it.
    void addRecord(const HashKey& key, const uint8_t* body, size_t size);
    // The body of the stored record at the offset; false when it does not lie in the file.
    bool readRecord(uint32_t offset, std::vector<uint8_t>& body) const;
    // Writes base + "r", "t" and "d"; returns the bytes written.
    uint64_t save(const os::String& base) override;

private:
    // Takes the record bytes of the open table; refuses them (closed, damaged) when an
    // entry's record does not lie inside them.
    bool adoptRecords(std::vector<uint8_t> records);

    uint32_t m_bytesPerUnit;
    std::vector<uint8_t> m_records;
    // Index 0 is never used: a pending value -i names m_memory[i].
    std::vector<std::vector<uint8_t>> m_memory;
};

}
