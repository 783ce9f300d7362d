#pragma once

#include <cstdint>

namespace os {
class InputStream;
class StreamSource;
}

class AtlasLinkTable;

// One link row as an iterator yields it; shared by every iterator of a table and
// overwritten by the next read.
struct LinkRow {
    uint32_t component = 0;
    uint8_t key = 0;
    uint8_t flag = 0;
};

// The link rows of one atlas element.
class LinkRowIterator {
public:
    LinkRowIterator() = default;
    LinkRowIterator(const AtlasLinkTable* table, uint32_t next, uint32_t end)
        : m_table(table)
        , m_next(next)
        , m_end(end)
    {
    }
    // The row at the iterator, or null at its end.
    const LinkRow* current() const;
    void advance()
    {
        if (m_next < m_end)
            ++m_next;
    }
    LinkRowIterator operator++(int)
    {
        LinkRowIterator before = *this;
        advance();
        return before;
    }
    bool atEnd() const { return m_table == nullptr || m_next >= m_end; }

private:
    const AtlasLinkTable* m_table = nullptr;
    uint32_t m_next = 0;
    uint32_t m_end = 0;
};

// Told each member of a group; false stops the walk.
class LinkMemberVisitor {
public:
    virtual ~LinkMemberVisitor();
    virtual bool visitMember(uint32_t localElement) = 0;
};

// The atlas's road-link table: for every atlas element the component elements it joins,
// and for every component map the groups of its elements that belong to atlas elements.
// Five bit-packed row areas behind a header of seven words and seven 5-bit widths. Rows
// past the end of the file end a walk; a table made at offset 0 is empty.
class AtlasLinkTable {
public:
    struct Values {
        uint32_t value0 = 0;
        uint32_t value1 = 0;
    };

    AtlasLinkTable() = default;
    ~AtlasLinkTable();
    AtlasLinkTable(const AtlasLinkTable&) = delete;
    AtlasLinkTable& operator=(const AtlasLinkTable&) = delete;

    // Clears the table, opens a stream over the whole file and, for an offset other than
    // 0, reads the header there. False when the stream or the header cannot be had (the
    // table is then empty).
    bool init(os::StreamSource* source, uint32_t offset);
    void release();
    bool isEmpty() const { return m_stream == nullptr; }

    Values elementValues(uint32_t atlasElement) const;
    LinkRowIterator elementLinks(uint32_t atlasElement) const;
    // The atlas element of a component element in the sub-group, or 0xFFFFFFFF.
    uint32_t atlasElementOf(uint32_t componentElement, uint32_t subGroup) const;
    void forEachMember(uint32_t mapIndex, uint32_t subGroup, bool flaggedOnly, LinkMemberVisitor& visitor) const;
    // The component element of the atlas element's link into the map with the key, or
    // 0xFFFFFFFF.
    uint32_t findLink(uint32_t atlasElement, uint32_t mapIndex, uint32_t key) const;

    uint32_t elementCount() const { return m_words[5]; }
    uint32_t mapCount() const { return m_words[6]; }
    uint32_t memberRowBits() const { return m_memberBits; }

private:
    friend class LinkRowIterator;
    enum Width { wFirstLink, wLinkCount, wFirstMember, wMemberCount, wKey, wFirstGroup, wGroupCount };
    enum Area { linkArea, elementArea, memberArea, mapArea, groupArea };

    struct Range {
        uint32_t first = 0;
        uint32_t count = 0;
    };

    // Reads the widths' fields of row index of the area, in order.
    void readRow(Area area, uint32_t rowBits, uint64_t index, const uint32_t* widths, uint32_t* out,
        uint32_t fieldCount) const;
    // The count cut to the rows of the area that lie inside the file.
    uint32_t rowsInFile(Area area, uint32_t rowBits, uint32_t first, uint32_t count) const;
    Range elementRange(uint32_t atlasElement, Values* values) const;
    uint32_t memberAt(uint32_t row, uint32_t* atlasElement, uint32_t* flag) const;
    uint32_t linkAt(uint32_t row, uint32_t* key, uint32_t* flag) const;
    bool groupRange(uint32_t mapIndex, uint32_t subGroup, Range& members) const;

    os::InputStream* m_stream = nullptr;
    uint64_t m_fileSize = 0;
    uint32_t m_words[7] = {};
    uint32_t m_widths[7] = {};
    uint32_t m_elementBits = 0;
    uint32_t m_linkBits = 0;
    uint32_t m_mapBits = 0;
    uint32_t m_groupBits = 0;
    uint32_t m_memberBits = 0;
    mutable LinkRow m_row;
};
