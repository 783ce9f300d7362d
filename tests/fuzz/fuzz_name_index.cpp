#include "MemoryStreamSource.h"

#include "map/common/CharPattern.h"
#include "map/layered/ObjectTypeSet.h"
#include "os/core/Vector.h"
#include "search/SearchNameIndex.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

class EveryOtherKind : public SearchIndexFilter {
public:
    bool accept(uint32_t kind, uint32_t) override { return kind % 2 == 0; }
};

}  // namespace

// The input is a stored name index; a first byte below 8 moves its start that far in.
// Every question of the reader runs over what it opens.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint64_t offset = data[0] < 8 ? data[0] : 0;
    fuzz::MemoryStreamSource source(data, size);
    std::unique_ptr<SearchNameIndex> index(SearchNameIndex::open(source, offset));
    if (!index)
        return 0;
    EveryOtherKind filter;
    const CharPattern patterns[] = {CharPattern(), CharPattern(os::String(u"ab")), CharPattern(os::String(u"mai"))};
    ObjectTypeSet types;
    types.add(0, 1);
    for (const CharPattern& pattern : patterns) {
        os::Vector<SearchIndexResult> results;
        index->query(pattern, filter, results, nullptr, nullptr, 0, 0);
        index->matchShare(pattern, 0.1f);
        os::Vector<char16_t> letters;
        index->sampleLetters(pattern, 0, filter, letters);
        os::Vector<uint32_t> ids;
        index->findIds(pattern, nullptr, ids, 10);
    }
    index->typeShare(types, 90.0f, 0);
    SearchIndexEntry entry;
    index->readEntry(0, entry);
    index->readEntry(index->recordCount(), entry);
    return 0;
}
