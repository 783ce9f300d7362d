#include "FuzzSupport.h"

#include "os/io/Crc32.h"
#include "os/io/FileSystem.h"
#include "search/HistoryStore.h"
#include "ui/DataFolders.h"
#include "support/NullDataFolders.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

class FuzzFolders : public NullDataFolders {
public:
    os::Path gpsDataFolder() override { return os::Path(os::String(u"\\")); }
};

// The input as a guarded file, so that the reader sees its bytes past the check.
std::vector<uint8_t> guarded(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> out = {'C', 'R', 'C', '2'};
    out.insert(out.end(), data, data + size);
    const uint32_t crc = os::Crc32::compute(out.data(), out.size());
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(crc >> (8 * i)));
    return out;
}

void removeHistoryFiles()
{
    for (const char16_t* name : {u"\\History.05.bin", u"\\History.04.bin", u"\\History.03.bin", u"\\History.bin"})
        os::FileSystem::remove(os::Path(os::String(name)), false);
}

}  // namespace

// Parses the input as a body directly, then as one generation's file (the input's size
// picks it, so that every seed stays whole and a mutation of the size reaches the others):
// loads it, remembers a place, and reads the written file back, which must hold both lists
// whole. One file round trip an input, not four, keeps the target fast.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    HistoryItemList history, favourites;
    HistoryStore::readBody(data, size, &history, &favourites);
    if (history.size() > HistoryStore::recentLimit || favourites.size() > HistoryStore::frequentLimit)
        fuzz::fail("a list beyond its limit");
    static const char* const names[] = {"History.05.bin", "History.04.bin", "History.03.bin", "History.bin"};
    const std::vector<uint8_t> file = guarded(data, size);
    FuzzFolders folders;
    HistoryStore store(folders, [](const os::String&) {});
    fuzz::writeDeviceFile(names[size % 4], file.data(), file.size());
    HistoryItemList recent, frequent;
    store.load(&recent, &frequent);
    HistoryItem item(os::String(u"Place"), os::String(), gfx::Point{1, 2}, 3, 1, 5);
    store.add(item);
    store.addRecent(recent, item);
    store.addFrequent(frequent, item);
    HistoryItemList again, againFrequent;
    store.load(&again, &againFrequent);
    if (again.size() != recent.size() || againFrequent.size() != frequent.size())
        fuzz::fail("the written file does not read back whole");
    const std::vector<uint8_t> body = HistoryStore::writeBody(recent, frequent);
    HistoryItemList reread;
    if (!HistoryStore::readBody(body.data(), body.size(), &reread, nullptr) || reread.size() != recent.size())
        fuzz::fail("a written body does not read back whole");
    removeHistoryFiles();
    return 0;
}
