#pragma once

#include "os/core/OwnedPtr.h"
#include "search/SearchEntry.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace os {
class InputStream;
class OutputStream;
class StreamSource;
}

// A name record as the search index builder takes it: the entry's fixed fields (the extra
// value is the entry's map index) and the name, at most maxNameLength code units.
struct NameTableRecord : SearchEntry {
    std::u16string name;

    static constexpr uint32_t maxNameLength = 64;
};

// Name order: code units compared unsigned over the shorter length, then the shorter
// name, then the smaller language.
bool nameOrderBefore(const NameTableRecord& a, const NameTableRecord& b);
int compareNames(const char16_t* a, size_t aLength, const char16_t* b, size_t bLength);
// Trigram order: three code units compared unsigned, the first first.
int compareTrigrams(const char16_t* a, const char16_t* b);

// Walks one group of a sorted name table (or the trie of an index below one root) as a trie
// whose nodes are the distinct name prefixes; depth 0 is the node of the group's trigram.
class NameCursor {
public:
    virtual ~NameCursor();
    // The trie node (the index cursors); 0 for tables.
    virtual uint32_t node() const = 0;
    // The current name, at most capacity - 1 units and a terminating zero.
    virtual void copyName(char16_t* buffer, uint32_t capacity) const = 0;
    // The character of the current node.
    virtual char16_t character() const = 0;
    virtual uint32_t depth() const = 0;
    // The three characters ending at the current node.
    virtual void prefix3(char16_t out[3]) const = 0;
    // Appends the entries of the names that end at the current node; their number.
    virtual uint32_t collectEnding(std::vector<SearchEntry>& out) = 0;
    virtual bool up() = 0;
    virtual bool down() = 0;
    virtual bool nextSibling() = 0;
    virtual os::OwnedPtr<NameCursor> clone() const = 0;
};

// A sorted name table read group by group, groups in trigram order of their keys.
class IndexSource {
public:
    virtual ~IndexSource();
    virtual bool atEnd() const = 0;
    // The three characters of the current group.
    virtual const char16_t* key() const = 0;
    virtual uint64_t recordCount() const = 0;
    virtual uint32_t groupCount() const = 0;
    virtual bool nextGroup() = 0;
    // A cursor over the current group at depth 0; stacked cursors keep their whole path.
    virtual os::OwnedPtr<NameCursor> createCursor(bool stacked) = 0;
    // The whole table when it is held in memory, else null.
    virtual const std::vector<NameTableRecord>* records() const { return nullptr; }
    // Record-by-record reading of the whole table; false when it is empty or cannot.
    virtual bool rewind() { return false; }
    virtual bool readNext(NameTableRecord& out)
    {
        (void)out;
        return false;
    }
};

// A sorted table in memory, shared by its cursors.
class MemoryNameSource : public IndexSource {
public:
    explicit MemoryNameSource(std::vector<NameTableRecord> records);
    explicit MemoryNameSource(std::shared_ptr<const std::vector<NameTableRecord>> records);

    bool atEnd() const override { return m_group >= m_groupStarts.size(); }
    const char16_t* key() const override { return m_key; }
    uint64_t recordCount() const override { return m_records->size(); }
    uint32_t groupCount() const override { return uint32_t(m_groupStarts.size()); }
    bool nextGroup() override;
    os::OwnedPtr<NameCursor> createCursor(bool stacked) override;
    const std::vector<NameTableRecord>* records() const override { return m_records.get(); }
    bool rewind() override;
    bool readNext(NameTableRecord& out) override;

private:
    void loadKey();

    std::shared_ptr<const std::vector<NameTableRecord>> m_records;
    std::vector<uint32_t> m_groupStarts;
    size_t m_group = 0;
    size_t m_next = 0;
    char16_t m_key[3] = {};
};

// Walks [begin, end) of a sorted table; every name there shares its first three units.
class MemoryNameCursor : public NameCursor {
public:
    MemoryNameCursor(std::shared_ptr<const std::vector<NameTableRecord>> records, size_t begin, size_t end);

    uint32_t node() const override { return 0; }
    void copyName(char16_t* buffer, uint32_t capacity) const override;
    char16_t character() const override { return name()[m_depth + 2]; }
    uint32_t depth() const override { return m_depth; }
    void prefix3(char16_t out[3]) const override;
    uint32_t collectEnding(std::vector<SearchEntry>& out) override;
    bool up() override;
    bool down() override;
    bool nextSibling() override;
    os::OwnedPtr<NameCursor> clone() const override;

private:
    const std::u16string& name() const { return (*m_records)[m_at].name; }

    std::shared_ptr<const std::vector<NameTableRecord>> m_records;
    size_t m_at;
    size_t m_end;
    uint32_t m_depth = 0;
};

// The chunk of a scratch file that holds one sorted batch: the records (fixed fields, the
// name of at most 64 units, padding to 4 bytes), then the directory of groups.
namespace namechunk {
// Writes the sorted table at the stream's position; answers the directory's position.
uint64_t write(os::OutputStream& out, const std::vector<NameTableRecord>& records);
// Reads one record at the stream's position; the bytes taken, padding included. Throws
// os::EOFException for a record cut short and MapFormatException for a bad length.
uint32_t read(os::InputStream& in, NameTableRecord& out);
}

// Reads a chunk's directory and its records.
class ChunkReader {
public:
    // Throws os::EOFException when the directory does not fit the source.
    ChunkReader(os::StreamSource& source, uint64_t directory);

    uint32_t groupCount() const { return uint32_t(m_groups.size()); }
    uint64_t recordCount() const { return m_recordCount; }
    // The records of group g.
    std::vector<NameTableRecord> readGroup(uint32_t g);
    // Every record in file order.
    std::vector<NameTableRecord> readAll();

private:
    struct Group {
        uint32_t start;
        uint32_t count;
    };
    os::StreamSource* m_source;
    uint64_t m_directory;
    uint32_t m_recordCount = 0;
    std::vector<Group> m_groups;
};

// A chunk read group by group: each group's records are loaded when it becomes current.
class ChunkNameSource : public IndexSource {
public:
    ChunkNameSource(os::StreamSource& source, uint64_t directory);

    bool atEnd() const override { return m_group >= m_reader.groupCount(); }
    const char16_t* key() const override { return m_key; }
    uint64_t recordCount() const override { return m_reader.recordCount(); }
    uint32_t groupCount() const override { return m_reader.groupCount(); }
    bool nextGroup() override;
    os::OwnedPtr<NameCursor> createCursor(bool stacked) override;
    bool rewind() override;
    bool readNext(NameTableRecord& out) override;

private:
    void loadGroup();

    ChunkReader m_reader;
    uint32_t m_group = 0;
    std::shared_ptr<const std::vector<NameTableRecord>> m_current;
    std::vector<NameTableRecord> m_all;
    size_t m_next = 0;
    char16_t m_key[3] = {};
};
