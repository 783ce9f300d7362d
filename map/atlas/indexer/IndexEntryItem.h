#pragma once

#include "os/core/Vector.h"

#include <cstdint>

namespace os {
class OutputStream;
}

class IndexRecordReader;

// A record handed to the indexer's items: two 16-bit keys, two words the items of this
// kind do not read and the record's value word.
struct IndexSourceRecord {
    uint16_t keyA = 0;
    uint16_t keyB = 0;
    uint32_t word1 = 0;
    uint32_t word2 = 0;
    uint32_t value = 0;
};

// An item of the atlas indexer's item tree: it collects records and writes them as one
// block.
class IndexBuildItem {
public:
    virtual ~IndexBuildItem();
    virtual void clear() = 0;
    // a and b are the tree's words for the item's children.
    virtual bool add(uint32_t a, uint32_t b, const IndexSourceRecord& record, IndexRecordReader* reader) = 0;
    // Writes the item's block; the position of the block's last field, or 0 when nothing
    // was written.
    virtual uint32_t write(os::OutputStream& stream) = 0;
    virtual bool isEmpty() const = 0;
};

// Items of kind 4: a flat list of (keyA, keyB + 1, value) entries written as one block
// (count, the entries, then the stream position of the count).
class IndexEntryItem : public IndexBuildItem {
public:
    struct Entry {
        uint16_t keyA;
        uint16_t keyB;
        uint32_t value;
    };

    ~IndexEntryItem() override;
    void clear() override;
    // Without a reader, a record with a non-zero value is stored and the answer is true;
    // otherwise nothing is stored and the answer is whether the list holds entries.
    bool add(uint32_t a, uint32_t b, const IndexSourceRecord& record, IndexRecordReader* reader) override;
    uint32_t write(os::OutputStream& stream) override;
    bool isEmpty() const override { return m_entries.empty(); }
    // Shrinks the list to its size.
    void prune() { m_entries.shrinkToFit(); }

    const os::Vector<Entry>& entries() const { return m_entries; }

private:
    os::Vector<Entry> m_entries;
};
