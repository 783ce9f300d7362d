/*
 * Runs arbitrary bytes through one of two map readers, a type directory or a name index, chosen by
 * the input's low bit. Each run collects objects into a caller-sized bit array, checks that array,
 * then uses the same reader again for a bounded walk or for further patterns. Format and
 * end-of-file exceptions are accepted outcomes.
 */
#include "FuzzCheck.h"
#include "MemoryStreamSource.h"

#include "map/MapFormatException.h"
#include "map/common/BitArray.h"
#include "map/common/CharPattern.h"
#include "map/layered/ObjectTypeSet.h"
#include "map/layered/QueryRecord.h"
#include "map/own/NameIndexReader.h"
#include "map/own/TypeDirectoryReader.h"
#include "os/io/IOExceptions.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

std::unique_ptr<ObjectTypeSet> fuzzTypes;

void checkBitsBelow(const BitArray& bits)
{
    // Each search resumes one past the last hit, so the loop moves forward even if an index is out
    // of range.
    uint32_t index = 0;
    for (bool more = bits.nextSetBit(0, index); more; more = bits.nextSetBit(index + 1, index)) {
        if (index >= bits.count())
            fuzz::fail("a bit beyond the count was set");
    }
}

void typeDirectory(os::StreamSource& source, uint32_t objects)
{
    TypeDirectoryReader reader;
    reader.open(source, 0);
    reader.startTypes(*fuzzTypes, 1);
    BitArray bits(objects);
    reader.collect(bits);
    checkBitsBelow(bits);
    reader.startTypes(*fuzzTypes, 1);
    uint16_t type = 0;
    uint32_t count = 0;
    // The cap of 64 ends the walk even if damaged data keeps yielding records.
    for (int i = 0; i < 64 && reader.next(); ++i)
        if (!reader.current(type, count))
            fuzz::fail("a record was taken but none is current");
}

void nameIndex(os::StreamSource& source, const CharPattern& shorter, const CharPattern& longer, uint32_t objects)
{
    NameIndexReader reader;
    reader.open(source, 0, shorter);
    BitArray bits(objects);
    reader.collectAll(bits);
    checkBitsBelow(bits);
    QueryCollector collector;
    reader.nextLetters(collector, &bits);
    reader.setPattern(longer);
    uint32_t id = 0;
    for (int i = 0; i < 1000 && reader.nextId(id); ++i) {
    }
    // The id walk may stop at its cap with ids left, so finish comes before the reader is used
    // again.
    reader.finish();
    reader.nextLetters(collector, nullptr);
    reader.setPattern(shorter);
    reader.collectAll(bits);
    checkBitsBelow(bits);
}

}

// The first byte picks the reader and the bit count of the caller's array; the next up to
// three bytes are the typed pattern (a zero ends it); the rest is the section.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    if (!fuzzTypes) {
        fuzzTypes = std::make_unique<ObjectTypeSet>();
        fuzzTypes->addAll();
        fuzzTypes->remove(1, 7);
    }
    // A first byte of 0x0B picks the name index with 5 * 4 = 20 objects; the largest count is 508.
    const uint32_t objects = uint32_t(data[0] >> 1) * 4;
    os::String typed;
    for (size_t i = 1; i < 4 && data[i] != 0; ++i)
        typed.append(char16_t(data[i]));
    const CharPattern longer(typed);
    // The empty case is tested first because an unsigned length minus one would wrap.
    const CharPattern shorter(typed.substr(0, typed.length() > 0 ? typed.length() - 1 : 0));
    fuzz::MemoryStreamSource source(data + 4, size - 4);
    try {
        if (data[0] & 1)
            nameIndex(source, shorter, longer, objects);
        else
            typeDirectory(source, objects);
    } catch (const MapFormatException&) {
    } catch (const os::EOFException&) {
    }
    return 0;
}
