/*
 * Opens arbitrary bytes as a search index section and then reads nearly everything the reader
 * offers. Once open succeeds, readEverything goes through nodes, entries, overflow records,
 * trigrams, roots, postings and names, and hands the cursors it gets to the recursive walk.
 * Constants and step budgets cap the loops, so a damaged count or a looping trie cannot stretch a
 * run. Some steps catch MapFormatException themselves so that later parts still get their turn;
 * os::EOFException is left to the entry point and ends the run.
 */
#include "MemoryStreamSource.h"

#include "map/MapFormatException.h"
#include "map/common/CharPattern.h"
#include "map/layered/ObjectTypeSet.h"
#include "os/io/ByteBufferOutputStream.h"
#include "os/io/IOExceptions.h"
#include "search/IndexCursors.h"
#include "search/SearchIndexReader.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

// Walks below the cursor; a damaged trie may share nodes, so the walk has a budget.
void walk(NameCursor& cursor, uint32_t& budget)
{
    if (budget == 0)
        return;
    // The budget is shared by reference across the recursion and is paid on entry, so it limits
    // depth as well as the number of nodes.
    --budget;
    std::vector<SearchEntry> entries;
    cursor.collectEnding(entries);
    char16_t name[80];
    cursor.copyName(name, 80);
    char16_t window[3];
    cursor.prefix3(window);
    if (!cursor.down())
        return;
    // down() already stands on a child, which is walked before any sibling is asked for. up()
    // follows even when the budget runs out, so the caller's nextSibling() goes on from its own
    // node.
    do
        walk(cursor, budget);
    while (budget != 0 && cursor.nextSibling());
    cursor.up();
}

void readEverything(SearchIndexReader& index)
{
    // One budget of steps for every walk below.
    uint32_t budget = 4096;
    for (uint32_t k = 0; k < index.nodeCount() && budget != 0; ++k, --budget) {
        // Caught per node: one damaged node costs its own remaining checks, not those of the nodes
        // after it.
        try {
            const SearchIndexNode n = index.readNode(k);
            int64_t overflow = -1;
            index.findChild(k, n.character, overflow);
            overflow = 0;
            index.findChild(k, 1, overflow);
            // Half of k is never past the node count: node 9 is compared with 4, node 0 with
            // itself.
            index.compareNodes(k, k / 2);
        } catch (const MapFormatException&) {
        }
    }
    for (uint32_t e = 0; e < index.entryCount() && e < 4096; ++e) {
        SearchEntry entry;
        index.readEntry(e, entry);
    }
    for (uint32_t i = 0; i < index.overflowCount() && i < 1024; ++i) {
        try {
            uint32_t first = 0;
            uint32_t count = 0;
            uint32_t length = 0;
            int32_t c = 0;
            index.readOverflow(i, first, count, 3, length, &c);
        } catch (const MapFormatException&) {
        }
    }
    std::vector<std::u16string> trigrams;
    if (index.trigramCount() < 65536)
        index.appendTrigrams(trigrams);
    index.trigramText({0, 1, 2});
    std::vector<SearchIndexRoot> roots;
    index.readRoots(roots);
    for (const SearchIndexRoot& r : roots)
        index.rootOfNode(r.node);
    ObjectTypeSet types;
    types.add(1, 5);
    index.typeShare(types, 50.0f, 2);
    for (const char16_t* text : {u"a", u"ab", u"abc"})
        index.matchShare(CharPattern(os::String(text)), 30.0f);
    TrigramPostingIterator postings(index, 0, 0);
    uint32_t postingBudget = 2048;
    for (uint32_t t = 0; t < 256 && postingBudget != 0; ++t) {
        for (uint32_t p = 0; p < 64 && postingBudget != 0; ++p) {
            try {
                os::OwnedPtr<NameCursor> cursor = postings.createCursor();
                if (cursor) {
                    // A walk is charged its full share of up to 32 steps in advance, even if it
                    // ends early or throws, so 2048 steps allow at most 64 cursors.
                    uint32_t walkBudget = std::min<uint32_t>(postingBudget, 32);
                    postingBudget -= walkBudget;
                    walk(*cursor, walkBudget);
                }
            } catch (const MapFormatException&) {
            }
            if (!postings.nextPosting())
                break;
        }
        if (!postings.nextTrigram())
            break;
    }
    try {
        SearchIndexFile file(index, 0);
        // A fresh budget, shared by both cursors of a group and by all groups.
        budget = 2048;
        for (uint32_t g = 0; !file.atEnd() && g < 256 && budget != 0; ++g, file.next()) {
            for (bool stacked : {false, true}) {
                os::OwnedPtr<NameCursor> cursor = file.createReader(stacked);
                if (cursor)
                    walk(*cursor, budget);
            }
        }
    } catch (const MapFormatException&) {
    }
    // The side table of an atlas name index: every record, and the named entries past it.
    std::vector<SearchNameRecord> records;
    if (index.entryCount() < 4096)
        index.readNameRecords(records);
    // Up to four indexes past the entry count are tried as well.
    for (uint32_t r = 0; r < index.entryCount() + 4 && r < 64; ++r) {
        SearchIndexNamedEntry named;
        index.readNamedEntry(r, named);
    }
    os::Vector<uint32_t> ids;
    index.findIds(CharPattern(os::String(u"ab")), nullptr, ids, 100);
    os::ByteBufferOutputStream copy(1024);
    index.copyTo(copy);
}

}  // namespace

// The input is a section whose header lies at the position its last byte gives from the
// end (0 to 255 bytes before the end, less the byte itself); the first byte picks the
// map-index range. Every part is read, every cursor walked and the section copied.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const size_t back = data[size - 1];
    if (back + 1 > size)
        return 0;
    // With 10 bytes and a last byte of 3 the header is at 6. A last byte of 9 gives 0, and 10 was
    // refused above, so the subtraction cannot wrap.
    const uint64_t header = size - 1 - back;
    fuzz::MemoryStreamSource source(data, size - 1);
    SearchIndexReader index;
    try {
        if (!index.open(source, header, data[0] % 64))
            return 0;
        readEverything(index);
    } catch (const MapFormatException&) {
    } catch (const os::EOFException&) {
    }
    return 0;
}
