#pragma once

#include "os/formats/Calculator.h"
#include "os/core/Exception.h"
#include "os/core/OwnedPtr.h"
#include "os/core/String.h"

#include <cstdint>

namespace os {

class CachedFile;
class InputStream;
class Path;

// One message catalogue in the GNU gettext MO format. Nothing is loaded into memory: each
// lookup reads a few table entries and strings through the file block cache. Not locked;
// the owner serialises every call.
class MOFile {
public:
    // A malformed catalogue.
    class MOFileFormatException : public FormatException {
    public:
        MOFileFormatException() = default;
    };

    // The longest string read, its terminator included.
    static constexpr uint32_t maxStringBytes = 5120;

    MOFile();
    ~MOFile();
    MOFile(const MOFile&) = delete;
    MOFile& operator=(const MOFile&) = delete;

    // Replaces the open catalogue by the file at path. A malformed file throws
    // MOFileFormatException and a failing one IOException; either leaves the catalogue empty.
    void open(const Path& path);
    // The translation of msgid in context (empty: none); with a plural message id, form
    // number index of it. Empty when there is none.
    String lookup(const String& msgid, const String& context, const String& plural, uint32_t index);
    // The plural form for the count n by the catalogue's rule; 0 without a rule.
    uint32_t pluralIndex(int32_t n);

    // Entry index of the string table at tableOffset, a NUL inside read as U+0003.
    String readString(uint64_t tableOffset, uint32_t index);
    // The catalogue header: the translation of the empty message id.
    String readHeader();

    uint32_t stringCount() const { return m_count; }
    uint64_t hashTableSize() const { return m_hashSize; }

private:
    void close();
    void readFields();
    void readPluralRule();
    // Reads exactly count bytes at offset; anything less is a format error.
    void readAt(uint64_t offset, void* buffer, uint32_t count);
    uint32_t readUInt32At(uint64_t offset);
    // The index of the message whose id equals text, or npos.
    uint32_t findByHash(const String& key, const String& text);
    uint32_t findBySearch(const String& text);

    OwnedPtr<CachedFile> m_file;
    OwnedPtr<InputStream> m_input;
    Calculator m_plural;
    uint32_t m_count = 0;
    uint64_t m_idTable = 0;
    uint64_t m_translationTable = 0;
    uint64_t m_hashSize = 0;
    uint64_t m_hashTable = 0;
};

}
