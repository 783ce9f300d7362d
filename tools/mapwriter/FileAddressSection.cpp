/*
 * Builds an address section from a tree of items and returns its bytes with the position of the
 * bit-packed header. The builder works depth first: an item's children, lists and tables are
 * written before the index that names the item, so each index can store finished positions. Two
 * buffers grow side by side, one for data and one for tables, and are joined at the end. Distances
 * from a table to the data can't be known until then, so they are kept as patches and filled in by
 * finish, which must run once on a fresh builder.
 */
#include "FileAddressSection.h"

#include "os/core/Vector.h"
#include "os/io/ByteBufferOutputStream.h"
#include "search/IndexBuilder.h"

#include <algorithm>
#include <map>

namespace mapwriter {

namespace {

void appendLe32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

void appendLe16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void storeLe32(std::vector<uint8_t>& out, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = uint8_t(v >> (8 * i));
}

// One item on its way into an index. The item pointer refers into the vector given to writeLevel,
// and number is the place there, before sorting.
struct IndexRecord {
    uint32_t position;
    const FileAddressItem* item;
    uint32_t number;
    std::u16string key;
};

std::u16string keyOf(const std::u16string& name)
{
    std::u16string key = name;
    // ASCII A to Z and the Cyrillic range U+0410 to U+042F are lowered; other units stay. Names
    // under three units are padded, so "Ab" becomes "ab" and one U+F8FF.
    for (char16_t& c : key) {
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c - u'A' + u'a');
        else if (c >= 0x410 && c <= 0x42F)
            c = char16_t(c + 0x20);
    }
    while (key.size() < 3)
        key.push_back(char16_t(0xF8FF));
    return key;
}

class SectionBuilder {
public:
    // The leading zero bytes are part of the data from the start, so an offset in m_data is
    // already a position in the finished file.
    explicit SectionBuilder(uint32_t leading)
        : m_data(leading, 0)
    {
    }

    // Writes the indexes of the items by kind into the data; the positions by kind.
    std::map<uint32_t, uint32_t> writeLevel(const std::vector<FileAddressItem>& items)
    {
        std::map<uint32_t, std::vector<IndexRecord>> byKind;
        for (uint32_t i = 0; i < items.size(); ++i) {
            const uint32_t q = writeItem(items[i]);
            byKind[items[i].kind].push_back({q, &items[i], i, keyOf(items[i].name)});
        }
        std::map<uint32_t, uint32_t> positions;
        for (auto& [kind, records] : byKind) {
            // Items with equal keys keep their input order.
            std::stable_sort(records.begin(), records.end(),
                [](const IndexRecord& a, const IndexRecord& b) { return a.key < b.key; });
            std::vector<SearchNameRecord> stored;
            stored.reserve(records.size());
            for (const IndexRecord& r : records) {
                SearchNameRecord n;
                n.position = r.position;
                n.point = {r.item->x, r.item->y};
                n.area = {r.item->area[0], r.item->area[1], r.item->area[2], r.item->area[3]};
                n.name = r.key;
                n.itemNumber = r.number;
                n.levelWord = r.item->levelWord;
                n.flag = r.item->flag;
                stored.push_back(std::move(n));
            }
            // The section is written on its own and placed at the end of the data: its parts
            // lie at distances from its header.
            os::ByteBufferOutputStream out(4096);
            const uint32_t header = nameindex::write(out, std::move(stored), 0, os::Path());
            os::Vector<uint8_t> bytes;
            out.takeBytes(bytes);
            positions[kind] = uint32_t(m_data.size()) + header;
            m_data.insert(m_data.end(), bytes.begin(), bytes.end());
        }
        return positions;
    }

    FileAddressFile finish(const FileAddressScene& scene)
    {
        const std::map<uint32_t, uint32_t> top = writeLevel(scene.countries);
        // All data is in place here, so the tables' start is fixed. A patch stores the distance
        // back from its table: base 1000, table offset 40 and index position 300 give 740.
        const uint32_t tableBase = uint32_t(m_data.size());
        for (const Patch& p : m_patches)
            storeLe32(m_tables, p.at, tableBase + p.tableOffset - p.position);
        FileAddressFile file;
        file.bytes = m_data;
        file.bytes.insert(file.bytes.end(), m_tables.begin(), m_tables.end());
        const uint32_t aPos = uint32_t(file.bytes.size());
        // With several kinds the lowest one's index is taken. No countries leave root at 0, and
        // the second word below then holds aPos itself.
        const uint32_t root = top.empty() ? 0 : top.begin()->second;
        appendLe32(file.bytes, 0);
        appendLe32(file.bytes, aPos - root);
        const uint32_t b = uint32_t(file.bytes.size());
        const uint32_t a = b - aPos;
        const uint32_t streetOffset = b;
        const uint32_t c = b - tableBase;
        uint32_t w = 0;
        // One width serves all the distances, so it must fit the largest: b = 1000 needs 10 bits,
        // making the header 32 + 15 + 50 = 97 bits, 13 bytes, padded to 16.
        for (uint32_t v = std::max({a, streetOffset, c}); v != 0; v >>= 1)
            ++w;
        std::vector<std::pair<uint32_t, uint32_t>> fields = {
            {scene.tag, 32}, {0, 5}, {0, 5}, {w, 5}, {0, w}, {a, w}, {0, w}, {streetOffset, w}, {c, w}};
        uint64_t bits = 0;
        uint32_t count = 0;
        std::vector<uint8_t> header;
        for (const auto& [value, width] : fields) {
            for (uint32_t i = 0; i < width; ++i) {
                bits |= uint64_t((value >> i) & 1) << count;
                if (++count == 8) {
                    header.push_back(uint8_t(bits));
                    bits = 0;
                    count = 0;
                }
            }
        }
        if (count != 0)
            header.push_back(uint8_t(bits));
        while (header.size() % 4 != 0)
            header.push_back(0);
        file.bytes.insert(file.bytes.end(), header.begin(), header.end());
        file.sectionPosition = b;
        return file;
    }

private:
    struct Patch {
        size_t at;
        uint32_t tableOffset;
        uint32_t position;
    };

    // A table in the table area whose positions are stored from the table's own position.
    uint32_t writeTable(const std::map<uint32_t, uint32_t>& positions)
    {
        const uint32_t o = uint32_t(m_tables.size());
        uint32_t mask = 0;
        // The words below follow in ascending kind, the same order as the mask bits, so kinds 0
        // and 3 give mask 9 and two words. A kind must be below 32 for the shift.
        for (const auto& [kind, position] : positions)
            mask |= 1u << kind;
        appendLe32(m_tables, mask);
        for (const auto& [kind, position] : positions) {
            m_patches.push_back({m_tables.size(), o, position});
            appendLe32(m_tables, 0);
        }
        return o;
    }

    // The item's block in the table area (its offset), 0 when nothing lies below it.
    uint32_t writeItem(const FileAddressItem& item)
    {
        std::vector<uint32_t> offsets;
        if (item.streetLevel) {
            if (item.streets.empty())
                return 0;
            const uint32_t start = uint32_t(m_data.size());
            appendLe32(m_data, uint32_t(item.streets.size()));
            for (const FileStreetRef& r : item.streets) {
                appendLe16(m_data, r.map);
                appendLe16(m_data, r.item);
                appendLe32(m_data, r.position);
            }
            // The block's offset leads to a word in the data area that holds the list's position,
            // not to a table.
            offsets.push_back(uint32_t(m_data.size()));
            appendLe32(m_data, start);
        } else {
            if (item.children.empty() && item.streetData == 0)
                return 0;
            // With street data but no children this writes a table of mask 0, which keeps the
            // street data in second place.
            offsets.push_back(writeTable(writeLevel(item.children)));
            if (item.streetData != 0)
                offsets.push_back(writeTable({{0, item.streetData}}));
        }
        // Offset 0 of the table area means "none": keep blocks off it.
        if (m_tables.empty())
            m_tables.push_back(0);
        const uint32_t q = uint32_t(m_tables.size());
        m_tables.push_back(uint8_t(offsets.size()));
        for (uint32_t o : offsets)
            appendLe32(m_tables, o);
        return q;
    }

    std::vector<uint8_t> m_data;
    std::vector<uint8_t> m_tables;
    std::vector<Patch> m_patches;
};

}

FileAddressFile writeFileAddressSection(const FileAddressScene& scene)
{
    SectionBuilder builder(scene.leading);
    return builder.finish(scene);
}

}
