/*
 * Adds variable-length records to a hashed file: the table's values are offsets into a record
 * buffer that is read whole and kept in memory. New bodies queue in m_memory under negative values
 * until a save resolves old and new through one callback and lays the bodies out afresh. A save
 * does not replace m_records, so a caller opens the new base before reading records from it.
 */
#include "services/cache/HashRecordFile.h"

#include "services/cache/CacheFileBytes.h"

#include "os/core/Exception.h"
#include "os/io/ByteCursor.h"

namespace cache {

namespace {

constexpr size_t recordFileLimit = size_t(1) << 30;

}

HashRecordFile::HashRecordFile(KeyKind kind, uint32_t bytesPerUnit)
    : HashFile(kind)
    , m_bytesPerUnit(bytesPerUnit)
    , m_memory(1)
{
}

void HashRecordFile::close()
{
    HashFile::close();
    m_records.clear();
}

void HashRecordFile::clear()
{
    HashFile::clear();
    m_memory.resize(1);
}

bool HashRecordFile::open(const os::String& base)
{
    std::vector<uint8_t> records;
    try {
        if (!CacheFileBytes::read(os::Path(os::String::concat(base, u'r')), recordFileLimit, records)) {
            close();
            return false;
        }
    } catch (const os::IOException&) {
        close();
        return false;
    }
    return HashFile::open(base) && adoptRecords(std::move(records));
}

bool HashRecordFile::openBytes(std::vector<uint8_t> table, std::vector<uint8_t> entries, std::vector<uint8_t> records)
{
    return HashFile::openBytes(std::move(table), std::move(entries)) && adoptRecords(std::move(records));
}

// Must run after the table is open, because it walks the stored entries. One offset whose record
// runs past the end refuses the whole file.
bool HashRecordFile::adoptRecords(std::vector<uint8_t> records)
{
    m_records = std::move(records);
    bool sound = true;
    std::vector<uint8_t> body;
    forEachStored([&](const HashKey&, uint32_t offset) { sound = sound && readRecord(offset, body); });
    if (sound)
        return true;
    close();
    markDamaged();
    return false;
}

void HashRecordFile::addRecord(const HashKey& key, const uint8_t* body, size_t size)
{
    if (size % m_bytesPerUnit != 0 || size / m_bytesPerUnit > 0xFFFF)
        throw os::IOException(u"Record too long");
    m_memory.emplace_back(body, body + size);
    // The first body lands at index 1 and gets the value -1. Index 0 is skipped because -0 would
    // read as the stored offset 0.
    add(key, -int64_t(m_memory.size() - 1));
}

bool HashRecordFile::readRecord(uint32_t offset, std::vector<uint8_t>& body) const
{
    os::ByteCursor cursor(m_records.data(), m_records.size());
    uint16_t units = 0;
    const uint8_t* start = nullptr;
    // With two-byte units, a length of 3 at offset 8 needs bytes 8 to 15. When they are not there,
    // body is left as it was.
    if (!cursor.trySeek(offset) || !cursor.tryU16(units) || !cursor.tryTake(start, size_t(units) * m_bytesPerUnit))
        return false;
    body.assign(start, start + size_t(units) * m_bytesPerUnit);
    return true;
}

uint64_t HashRecordFile::save(const os::String& base)
{
    std::vector<uint8_t> out;
    std::vector<uint8_t> body;
    auto copyRecord = [&](int64_t value) -> uint32_t {
        if (value < 0)
            body = m_memory.at(size_t(-value));
        else if (!readRecord(uint32_t(value), body))
            throw os::IOException(u"Record outside its file");
        if (out.size() + 2 + body.size() > 0xFFFFFFFFull)
            throw os::IOException(u"Record file too large");
        // The offset is taken before the append: after a first record of three two-byte units (2 +
        // 6 bytes) the next one starts at 8.
        uint32_t offset = uint32_t(out.size());
        uint32_t units = uint32_t(body.size() / m_bytesPerUnit);
        CacheFileBytes::appendU16(out, uint16_t(units));
        out.insert(out.end(), body.begin(), body.end());
        return offset;
    };
    uint64_t written = saveWith(base, copyRecord);
    CacheFileBytes::write(os::Path(os::String::concat(base, u'r')), out);
    // The bodies go only after both writes, so a throw keeps them.
    m_memory.resize(1);
    return written + out.size();
}

}
