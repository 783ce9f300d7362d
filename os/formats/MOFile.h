#pragma once

#include "os/formats/Calculator.h"
#include "os/core/Exception.h"
#include "os/core/OwnedPtr.h"
#include "os/core/String.h"
#include "os/io/Path.h"
#include "os/text/MessageCatalogue.h"

#include <cstdint>

namespace os {

class CachedFile;
class InputStream;

// One message catalogue in the GNU gettext MO format. Nothing is loaded into memory: each
// lookup reads a few table entries and strings through the file block cache. Not locked;
// the owner serialises every call.
class MOFile : public MessageCatalogue {
public:
    // A malformed catalogue.
    class MOFileFormatException : public FormatException {
    public:
        MOFileFormatException() = default;
    };

    // The longest string read, its terminator included.
    static constexpr uint32_t maxStringBytes = 5120;

    MOFile();
    ~MOFile() override;
    MOFile(const MOFile&) = delete;
    MOFile& operator=(const MOFile&) = delete;

    // Replaces the open catalogue by the file at path. A malformed file throws
    // MOFileFormatException and a failing one IOException; either leaves the catalogue empty.
    void open(const Path& path);
    // The translation of msgid in context (empty: none); with a plural message id, form
    // number index of it. Empty when there is none.
    String lookup(const String& msgid, const String& context, const String& plural,
                  uint32_t index) override;
    // The plural form for the count n by the catalogue's rule; 0 without a rule.
    uint32_t pluralIndex(int32_t n) override;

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

// The catalogues of a folder: "<folder>\<locale code>.mo"; an empty folder means the
// install folder.
class MOFileFolder : public CatalogueSource {
public:
    explicit MOFileFolder(const Path& folder);
    ~MOFileFolder() override;

    // Whether "<locale code>.mo" is a file of the folder.
    bool has(const String& localeCode) const override;
    // Null when the file is missing or not a file; a malformed one throws
    // MOFileFormatException, a failing one IOException.
    OwnedPtr<MessageCatalogue> open(const String& localeCode) const override;

private:
    Path fileOf(const String& localeCode) const;

    Path m_folder;
};

}
