#include "FuzzSupport.h"

#include "map/common/CharPattern.h"

#include <cstddef>
#include <cstdint>

// The input is the text form of a keypad pattern. A pattern that parses writes a text that
// parses back to the same pattern.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const os::String text = fuzz::text(data, size);
    CharPattern pattern(os::String(u"ab"));
    if (!pattern.parse(text)) {
        if (!(pattern.length() == 2))
            fuzz::fail("a refused parse changed the pattern");
        return 0;
    }
    os::String written;
    pattern.toText(written);
    CharPattern back;
    if (!(back.parse(written)))
        fuzz::fail("a written pattern does not parse");
    if (!(back.length() == pattern.length()))
        fuzz::fail("a written pattern reads back with other positions");
    if (!(back.isCaseSensitive() == pattern.isCaseSensitive()))
        fuzz::fail("a written pattern reads back with another case flag");
    for (uint32_t i = 0; i < pattern.length(); ++i)
        if (!(back.at(i) == pattern.at(i)))
            fuzz::fail("a written pattern reads back with other characters");
    uint32_t offset = 0;
    pattern.find(text, offset, true);
    pattern.matchesPrefix(text, -1);
    return 0;
}
