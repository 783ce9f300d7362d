#include "FuzzSupport.h"

#include "os/core/Exception.h"
#include "services/cache/HashRecordFile.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Table, entry and record bytes of a hashed record file (the first two bytes give the
// lengths of the table and entry parts, the third the key kind and record unit): opened,
// looked up, walked and saved again. A damaged set is refused; nothing reads past its bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    size_t tableSize = size_t(data[0]) * 4;
    size_t entrySize = size_t(data[1]) * 4;
    uint8_t mode = data[2];
    data += 3;
    size -= 3;
    tableSize = tableSize < size ? tableSize : size;
    entrySize = entrySize < size - tableSize ? entrySize : size - tableSize;
    std::vector<uint8_t> table(data, data + tableSize);
    std::vector<uint8_t> entries(data + tableSize, data + tableSize + entrySize);
    std::vector<uint8_t> records(data + tableSize + entrySize, data + size);

    cache::HashRecordFile file(mode & 1 ? cache::HashFile::KeyKind::point : cache::HashFile::KeyKind::u32,
                               mode & 2 ? 2 : 1);
    bool opened = file.openBytes(table, entries, records);
    if (opened == file.damaged())
        fuzz::fail("an open is either sound or damaged");
    std::vector<uint8_t> body;
    uint32_t value = 0;
    file.forEachStored([&](const cache::HashKey& key, uint32_t offset) {
        // Entries in another bucket than their key's are not found; the lookup stays in bounds.
        file.find(key, value);
        if (!file.readRecord(offset, body))
            fuzz::fail("a stored record lies in its file");
    });
    if (!opened || file.storedCount() > 2000)
        return 0;
    const uint8_t extra[] = {1, 2};
    file.addRecord(cache::HashKey::of(7), extra, sizeof extra);
    file.remove(cache::HashKey::of(7));
    try {
        file.save(u"\\fh.");
        if (!file.open(u"\\fh."))
            fuzz::fail("a saved file opens");
    } catch (const os::IOException&) {
    }
    return 0;
}
