/*
 * Collects entries in memory and writes them as a block that can be found from its end, because
 * the last field holds the block's start.
 */
#include "map/atlas/indexer/IndexEntryItem.h"

#include "os/io/DataWriter.h"
#include "os/io/OutputStream.h"

IndexBuildItem::~IndexBuildItem() = default;

IndexEntryItem::~IndexEntryItem() = default;

void IndexEntryItem::clear()
{
    // Swapping with a local list gives up the storage too when that list goes out of scope.
    os::Vector<Entry> none;
    m_entries.swap(none);
}

bool IndexEntryItem::add(uint32_t, uint32_t, const IndexSourceRecord& record, IndexRecordReader* reader)
{
    if (reader || record.value == 0)
        return !m_entries.empty();
    // A list that cannot grow drops the entry.
    m_entries.push_back(Entry{record.keyA, uint16_t(record.keyB + 1), record.value});
    return true;
}

uint32_t IndexEntryItem::write(os::OutputStream& stream)
{
    if (m_entries.empty())
        return 0;
    // Two entries written from position 100 put the count at 100 and the entries at 104 to 119;
    // the answer is 120, where the word 100 is stored.
    const uint32_t start = uint32_t(stream.position());
    os::DataWriter writer(stream);
    writer.writeInt32(int32_t(m_entries.size()));
    for (const Entry& e : m_entries) {
        writer.writeInt16(e.keyA);
        writer.writeInt16(e.keyB);
        writer.writeInt32(int32_t(e.value));
    }
    const uint32_t end = uint32_t(stream.position());
    writer.writeInt32(int32_t(start));
    return end;
}
