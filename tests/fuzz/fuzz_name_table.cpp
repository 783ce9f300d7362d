#include "FuzzSupport.h"

#include "map/MapFormatException.h"
#include "map/own/HuffmanTable.h"
#include "map/own/NameTable.h"
#include "os/io/BitReader.h"
#include "os/io/MemoryInputStream.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

// Flat 8-bit tables for both groups, so that every slot decodes.
const HuffmanTable& flatTable()
{
    static HuffmanTable table = [] {
        // Flat marker 1, count 255: 8-bit symbols.
        const uint8_t stored[] = {0xFF, 0x01, 0, 0, 0, 0, 0, 0};
        os::MemoryInputStream stream(stored, sizeof stored);
        os::BitReader reader(stream, 0, 0);
        HuffmanTable t;
        t.load(reader, 1);
        return t;
    }();
    return table;
}

uint32_t word(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}

// The input is a map file whose names area the first 496 bytes locate as the header does
// (words 76, 80, 84 and 92); the names of a few ids are read in the default language, the
// first listed language and one that is missing.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 96)
        return 0;
    const uint16_t language = uint16_t(word(data + 76));
    const uint32_t areaOffset = word(data + 80);
    const uint32_t defaultSize = word(data + 84);
    const bool oneGroup = word(data + 92) != 0;
    NameTable table;
    table.init(new os::MemoryInputStream(data, uint32_t(size)), areaOffset, defaultSize, language, &flatTable(),
        oneGroup ? nullptr : &flatTable());
    if (table.languageCount() > 1 + (size / 10))
        fuzz::fail("more languages than the file can list");
    table.setLanguage(NameTable::defaultLanguageId);
    const uint16_t languages[] = {NameTable::defaultLanguageId, uint16_t(word(data + 88)), 0x7777};
    for (uint16_t l : languages) {
        for (int32_t id = -1; id < 16; ++id) {
            os::String text;
            if (table.readName(id, l, text) && text.length() > 1000000)
                fuzz::fail("a name beyond the limit");
        }
    }
    table.idWidth();
    return 0;
}
