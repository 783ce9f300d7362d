#include "MemoryStreamSource.h"

#include "map/common/CharPattern.h"
#include "map/layered/ObjectTypeSet.h"
#include "os/core/OwnedPtr.h"
#include "os/core/Vector.h"
#include "search/IndexBuilder.h"
#include "search/SearchIndexReader.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

class EveryOtherKind : public SearchIndexFilter {
public:
    bool accept(uint32_t kind, uint32_t) override { return kind % 2 == 0; }
};

}  // namespace

// The input is an atlas name index: a search section whose header lies at the offset the
// first four bytes give, with the side table after it. Every question the atlas and the
// index builders ask runs over what opens: named records (names walked from the trie),
// letters, triples, queries.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 5)
        return 0;
    const uint32_t header = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16;
    const uint32_t range = data[3];
    fuzz::MemoryStreamSource source(data + 4, size - 4);
    os::OwnedPtr<SearchIndexReader> index(SearchIndexReader::create(source, header, range));
    if (!index)
        return 0;
    EveryOtherKind filter;
    const CharPattern patterns[] = {CharPattern(os::String(u"a")), CharPattern(os::String(u"ab")),
        CharPattern(os::String(u"mai"))};
    for (const CharPattern& pattern : patterns) {
        os::Vector<SearchIndexResult> results;
        index->query(pattern, filter, results, nullptr, nullptr, 0, 0);
        os::Vector<char16_t> letters;
        index->sampleLetters(pattern, 0, filter, letters);
    }
    const uint32_t records = index->recordCount();
    for (uint32_t k = 0; k <= records && k < 4096; ++k) {
        SearchIndexNamedEntry entry;
        index->readNamedEntry(k, entry);
    }
    std::vector<LetterTriple> triples;
    index->letterTriples(triples);
    std::vector<SearchNameRecord> all;
    nameindex::read(source, header, range, all);
    return 0;
}
