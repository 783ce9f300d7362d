/*
 * Unpacks a bit stream of jam codes straight into the items of a store. decodeJamCodes picks an
 * item by index, refreshes its coding if the stream brings one, and passes a CodeGroupTarget for
 * each code group to readDeltaIdRun, which hands the ids back through record. The coding is kept
 * in the item, so an item without a header here relies on one set before.
 */
#include "services/jams/JamCodeStream.h"

#include "services/cache/DataCacheStore.h"

#include "map/MapFormatException.h"
#include "map/own/DeltaIdRun.h"
#include "map/own/HuffmanTable.h"
#include "os/io/BitReader.h"

namespace jams {

namespace {

// The element ids of one code group, as the id run hands them over.
class CodeGroupTarget : public JamDataSet {
public:
    CodeGroupTarget(cache::MapJamData& item, uint8_t code)
        : m_item(item)
        , m_code(code)
    {
    }
    uint8_t idWidth() const override { return m_item.idWidth; }
    uint8_t currentVersion() const override { return 0; }
    const HuffmanTable* deltaWidths() const override { return m_item.widthTable(); }
    void record(os::BitReader&, uint32_t id) override
    {
        if (m_code == m_item.maxCode)
            m_item.removeCode(id);
        else
            m_item.setCode(id, m_code);
    }
    // The extra value plays no part here; such an id is treated like a plain one.
    void record(os::BitReader& reader, uint32_t id, uint32_t) override { record(reader, id); }

private:
    cache::MapJamData& m_item;
    uint8_t m_code;
};

// Thresholds (3 x 6), maxCode (6) and idWidth (5) come before the table.
constexpr int64_t headerBits = 29;

}

uint32_t bitLength(uint32_t v)
{
    uint32_t n = 0;
    while (v) {
        ++n;
        v >>= 1;
    }
    return n;
}

void decodeJamCodes(os::BitReader& reader, cache::DataCacheStore& store, const std::atomic<bool>& cancel)
{
    const uint32_t count = store.itemCount();
    // Sized for the count itself, not the last index: 8 items take 4 bits. An empty store gives
    // width 0 and index 0, which the range check below turns into a return.
    const uint32_t indexBits = bitLength(count);
    try {
        while (!cancel.load(std::memory_order_relaxed)) {
            if (reader.bitsLeft() < int64_t(indexBits))
                return;
            const uint32_t index = reader.read(indexBits);
            if (index >= count)
                return;
            cache::MapJamData& item = *store.itemAt(index);
            if (reader.bitsLeft() < 1)
                return;
            if (reader.read(1)) {
                // Covers only the fixed fields; the table that follows has no length known in
                // advance.
                if (reader.bitsLeft() < headerBits)
                    return;
                const uint8_t t1 = uint8_t(reader.read(6));
                const uint8_t t2 = uint8_t(reader.read(6));
                const uint8_t t3 = uint8_t(reader.read(6));
                item.setThresholds(t1, t2, t3);
                const uint8_t maxCode = uint8_t(reader.read(6));
                const uint8_t idWidth = uint8_t(reader.read(5));
                os::OwnedPtr<HuffmanTable> table(new HuffmanTable);
                if (!table->load(reader, 1))
                    return;
                // Reached only once the table has loaded, so a failed load leaves the item's
                // earlier widths and table in place.
                item.setCoding(maxCode, idWidth, std::move(table));
            }
            // With maxCode 5, codes 0 to 4 are set, 5 removes and 6 ends the item, so each code is
            // read in 3 bits.
            const uint32_t end = uint32_t(item.maxCode) + 1;
            const uint32_t codeBits = bitLength(end);
            for (;;) {
                // Checked for each group as well, since one item may hold many groups and a
                // cancelled run comes back here.
                if (cancel.load(std::memory_order_relaxed))
                    return;
                if (reader.bitsLeft() < int64_t(codeBits))
                    return;
                const uint32_t code = reader.read(codeBits);
                if (code == end)
                    break;
                CodeGroupTarget group(item, uint8_t(code));
                readDeltaIdRun(cancel, reader, group, 0);
            }
        }
    } catch (const MapFormatException&) {
        // A width table with no code on the path read: the chunk ends here.
    }
}

}
