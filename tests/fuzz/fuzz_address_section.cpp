/*
 * Feeds arbitrary bytes as an atlas index to the address search and the index cursor. The entry
 * point registers fake house numbers, writes the input to a file and opens it; input that does not
 * open as an Atlas ends there. Top-level hits then go to a recursive descent that searches under
 * each item it is handed, and afterwards a level mask is read and the cursor is walked. All these
 * stages share the one opened atlas.
 */
#include "FuzzAtlas.h"
#include "atlas/FakeMap.h"

#include "map/atlas/AtlasIndexCursor.h"
#include "map/layered/QueryRecord.h"
#include "map/search/AddressItem.h"
#include "map/search/NameSearchContext.h"
#include "map/search/SearchResultList.h"
#include "os/io/StreamSource.h"
#include "search/SearchIndexReader.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

// House numbers behind the street data positions the seeds' settlements use.
void prepareAddressContents()
{
    // The static initializer runs once per process, so later inputs reuse the same contents and
    // the cache gains a single user. Map 0x1000 gets its numbers at 0x100, map 0x1001 at 0x140, up
    // to 0x1003 at 0x1C0.
    static const bool ready = [] {
        SearchIndexReader::install();
        AddressItemCache::instance().addUser();
        for (uint32_t k = 0; k < 4; ++k) {
            FakeMapContent content;
            content.houseNumbers[0x100 + k * 0x40] = {u"1", u"12", u"2A"};
            content.indexCells = {{0, 0, 10, 10}, {20, 20, 30, 30}};
            fuzz::setFakeMapContent(0x1000 + k, content);
        }
        return true;
    }();
    (void)ready;
}

// Every level below the item, two patterns each, and the house numbers; depth bounded.
void searchBelow(Atlas& atlas, AddressItem& item, uint32_t depth)
{
    // The items come from the input, so this bound is what ends the recursion if records lead back
    // to each other. Depths 0 to 4 are searched.
    if (depth > 4)
        return;
    for (const char16_t* typed : {u"", u"o"}) {
        for (uint32_t level : {3u, 5u}) {
            SearchResultInfo info;
            std::unique_ptr<NameSearchContext> found;
            fuzz::tolerate([&] { found.reset(atlas.searchAddress(0, CharPattern(os::String(typed)), info, &item, level, level)); });
            // Level 5 results are not descended into; only level 3 hits recurse, while found still
            // holds their lists.
            if (!found || level == 5)
                continue;
            for (uint32_t i = 0; i < found->levelCount() && i < 4; ++i)
                for (uint32_t j = 0; j < found->resultsAt(i).items().size() && j < 4; ++j)
                    searchBelow(atlas, *found->resultsAt(i).items()[j], depth + 1);
        }
    }
    fuzz::tolerate([&] {
        uint32_t scheme = 0;
        atlas.recordTypeScheme(scheme, item);
        atlas.loadObjectDetails(item, 0);
        SearchResultInfo info;
        std::unique_ptr<SearchResultIterator> children(atlas.searchChildren(item, CharPattern(), info, 0, false));
        atlas.hasChildren(item, 0);
    });
}

void walkCursor(Atlas& atlas)
{
    // Declared before the cursor, which is created from it, so that it is destroyed after the
    // cursor.
    QueryRecord record;
    std::unique_ptr<IndexCursor> cursor(atlas.createIndexCursor(record, 0, false));
    if (!cursor)
        return;
    for (uint32_t steps = 0; steps < 16; ++steps) {
        if (cursor->descend()) {
            // The result is ignored on purpose of coverage: cellRect is asked even when no further
            // cell follows. ascend then returns to the outer level for the next call below.
            cursor->next();
            cursor->cellRect();
            cursor->ascend();
        }
        if (!cursor->next())
            break;
    }
    const uint32_t paths[][2] = {{0, 1}, {1, 0}, {7, 0}};
    for (const auto& path : paths) {
        // Each path is tried whole and then cut to its first step, so {7, 0} also seeks just 7.
        cursor->seek(path, 2);
        cursor->seek(path, 1);
    }
    cursor->reset();
}

}

// The input is an atlas index file beside four test maps. Its address hierarchy is
// searched from the top level down to house numbers, through every level-index block and
// link table the records lead to, and its maps are walked with the index cursor.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::prepareAtlasFolder();
    prepareAddressContents();
    const os::String path = fuzz::writeDeviceFile("Index.qti", data, size);
    std::unique_ptr<Map> map = fuzz::openMapFile(path);
    auto* atlas = dynamic_cast<Atlas*>(map.get());
    if (!atlas)
        return 0;
    for (const char16_t* typed : {u"", u"l", u"м"}) {
        SearchResultInfo info;
        std::unique_ptr<NameSearchContext> top;
        fuzz::tolerate([&] { top.reset(atlas->searchAddress(0, CharPattern(os::String(typed)), info, nullptr, 0, 0)); });
        if (!top)
            continue;
        for (uint32_t i = 0; i < top->levelCount(); ++i)
            for (uint32_t j = 0; j < top->resultsAt(i).items().size() && j < 8; ++j)
                searchBelow(*atlas, *top->resultsAt(i).items()[j], 0);
    }
    // Level-index blocks read at positions the input chooses.
    if (size >= 8) {
        std::unique_ptr<os::InputStream> stream(atlas->indexSource() ? atlas->indexSource()->openStream(0, 0) : nullptr);
        if (stream) {
            uint32_t positions[Atlas::levelIndexCount];
            uint32_t mask = 0;
            uint32_t at = 0;
            std::memcpy(&at, data + size - 4, 4);
            // The size check above keeps the four-byte copy inside the input and the divisor above
            // zero. With 100 bytes, a value of 250 reads at position 50.
            atlas->readLevelMask(*stream, at % uint32_t(size), mask, positions);
            // positions has levelIndexCount slots, so a mask bit at or past that count would have
            // no position.
            if (mask >> Atlas::levelIndexCount)
                fuzz::fail("a level-index mask kept bits above 20");
        }
    }
    fuzz::tolerate([&] { walkCursor(*atlas); });
    return 0;
}
