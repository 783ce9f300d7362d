#include "FuzzCheck.h"
#include "MemoryStreamSource.h"

#include "map/MapFormatException.h"
#include "map/atlas/LevelNameTable.h"
#include "map/common/CharPattern.h"
#include "os/io/IOExceptions.h"
#include "search/SearchIndexReader.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The names of an atlas level index: the input is a search section laid out as for
// fuzz_search_index (the last byte places the header, the first picks the map-index range).
// Its records' names go into the level's name table, which is then asked for a few
// patterns, two of them made from the input's second and third bytes. Every match names a
// record the table read, at a word start inside its name, in record order and once.
namespace {

void checkMatches(const LevelNameTable& table, const std::vector<LevelNameTable::Match>& matches)
{
    for (size_t i = 0; i < matches.size(); ++i) {
        const LevelNameTable::Match& m = matches[i];
        if (m.record >= table.recordCount())
            fuzz::fail("a match names a record the table did not read");
        if (m.offset >= table.nameOf(m.record).size())
            fuzz::fail("a match starts outside its name");
        if (i > 0 && matches[i - 1].record >= m.record)
            fuzz::fail("matches are not in record order, each record once");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    const size_t back = data[size - 1];
    if (back + 1 > size)
        return 0;
    const uint64_t header = size - 1 - back;
    fuzz::MemoryStreamSource source(data, size - 1);
    SearchIndexReader index;
    try {
        if (!index.open(source, header, data[0] % 64))
            return 0;
        const LevelNameTable table(index);
        const char16_t first[2] = {char16_t(u'a' + data[1] % 26), 0};
        const char16_t pair[3] = {char16_t(u'a' + data[1] % 26), char16_t(u'a' + data[2] % 26), 0};
        const char16_t* const patterns[] = {first, pair, u"a", u"st", u"1"};
        std::vector<LevelNameTable::Match> matches;
        for (const char16_t* text : patterns) {
            table.find(CharPattern(os::String(text)), matches);
            checkMatches(table, matches);
        }
        for (uint32_t r = 0; r < table.recordCount() && r < 4096; ++r)
            table.warmName(r, r % 2 == 0);
    } catch (const MapFormatException&) {
    } catch (const os::EOFException&) {
    }
    return 0;
}
