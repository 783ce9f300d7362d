#include "MemoryStreamSource.h"

#include "map/MapFormatException.h"
#include "map/common/CharPattern.h"
#include "os/io/IOExceptions.h"
#include "search/EntryIteratorChain.h"
#include "search/NextCharacters.h"
#include "search/PrefixSearch.h"
#include "search/SearchIndexReader.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

// Cancels after a number of accepted entries, so that every check point sees a cancel.
class CancellingFilter : public EntryFilter {
public:
    CancellingFilter(std::atomic<uint8_t>& cancel, uint32_t after) : m_cancel(cancel), m_left(after) {}
    bool accept(uint32_t, uint32_t, uint16_t, uint16_t) override
    {
        if (m_left > 0 && --m_left == 0)
            m_cancel = 1;
        return true;
    }

private:
    std::atomic<uint8_t>& m_cancel;
    uint32_t m_left;
};

void typeInto(SearchIndexReader& index, const os::StreamSource& source, uint64_t header, const CharPattern& pattern,
    uint8_t mode)
{
    std::atomic<uint8_t> cancel{0};
    CancellingFilter filter(cancel, mode & 7);
    AllEntries all;
    std::vector<NumberedSearchEntry> results;
    NextCharacters next;
    index.query(pattern, (mode & 7) ? static_cast<EntryFilter&>(filter) : all, results, next, &cancel, mode & 8, 0);
    NextCharacters hints;
    index.nextCharacters(0, pattern, all, hints);
    std::vector<uint32_t> ids;
    cancel = 0;
    index.collectEntries(pattern, &cancel, ids, 4096);
    if (mode & 16) {
        std::vector<uint32_t> trigrams;
        index.scanNextCharacters(0, pattern, all, hints, nullptr, trigrams);
    }
    NextCharacters prefixHints;
    os::OwnedPtr<EntryIteratorChain> chain = createPrefixChain(os::OwnedPtr<PrefixSearch>(
        new PrefixSearch(source, header, pattern, os::OwnedPtr<EntryFilter>(), prefixHints, mode % 64, mode & 32)));
    SearchEntry e;
    uint32_t budget = 4096;
    for (bool more = chain->current(e); more && budget != 0; more = chain->next(e))
        --budget;
}

}  // namespace

// The first byte gives the pattern's length k in UTF-16 units; 2k bytes of units follow (a
// tab starts the next position), then one byte of modes, then a section as the section
// target takes it (its last byte places the header). The pattern is typed one position at a
// time, then deleted back, through the query, the hints, the entry lists and the prefix
// search.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    const size_t units = data[0];
    if (1 + 2 * units + 1 + 2 > size)
        return 0;
    std::vector<os::String> positions(1);
    for (size_t i = 0; i < units; ++i) {
        const char16_t c = char16_t(data[1 + 2 * i] | data[2 + 2 * i] << 8);
        if (c == u'\t')
            positions.emplace_back();
        else
            positions.back().append(c);
    }
    const uint8_t mode = data[1 + 2 * units];
    const uint8_t* section = data + 2 + 2 * units;
    const size_t sectionSize = size - 2 - 2 * units;
    const size_t back = section[sectionSize - 1];
    if (back + 1 > sectionSize)
        return 0;
    fuzz::MemoryStreamSource source(section, sectionSize - 1);
    const uint64_t header = sectionSize - 1 - back;
    SearchIndexReader index;
    try {
        if (!index.open(source, header, mode % 64))
            return 0;
    } catch (const MapFormatException&) {
        return 0;
    } catch (const os::EOFException&) {
        return 0;
    }
    CharPattern pattern;
    for (const os::String& p : positions) {
        pattern.addAlternatives(p);
        typeInto(index, source, header, pattern, mode);
    }
    for (size_t n = positions.size(); n-- > 1;) {
        CharPattern shorter;
        for (size_t i = 0; i < n; ++i)
            shorter.addAlternatives(positions[i]);
        typeInto(index, source, header, shorter, mode);
    }
    return 0;
}
