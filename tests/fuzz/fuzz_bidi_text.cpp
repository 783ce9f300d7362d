#include "FuzzSupport.h"

#include "skin/text/BidiText.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The input as UTF-16 units: the visual order of the whole text, its levels in both
// paragraph directions, and the strong scan and run length at every position.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    size_t count = size / 2;
    std::vector<os::Char> text(count);
    for (size_t i = 0; i < count; ++i)
        text[i] = os::Char(data[2 * i] | (data[2 * i + 1] << 8));
    // Guard units after the text catch writes past its length.
    std::vector<os::Char> out(count + 2, 0xFFFF);
    BidiText::toVisualOrder(text.data(), uint32_t(count), out.data());
    if (out[count] != 0xFFFF || out[count + 1] != 0xFFFF)
        fuzz::fail("the visual order wrote past its length");
    // Resolved levels stay within 0..2 and the visual order shows every character once.
    for (uint8_t leftToRight : {uint8_t(0), uint8_t(1)}) {
        std::vector<uint8_t> levels(count);
        std::vector<uint32_t> order(count);
        BidiText::resolveLevels(text.data(), uint32_t(count), leftToRight, levels.data());
        BidiText::visualOrder(levels.data(), uint32_t(count), order.data());
        std::vector<bool> seen(count, false);
        for (size_t k = 0; k < count; ++k) {
            if (levels[k] > 2 || order[k] >= count || seen[order[k]])
                fuzz::fail("a level past 2 or a visual order that is no permutation");
            seen[order[k]] = true;
        }
    }
    for (size_t start = 0; start < count; ++start) {
        uint32_t length = uint32_t(count - start);
        uint8_t leftToRight = data[0] & 1;
        uint32_t neutrals = 0;
        BidiText::scanToStrong(text.data() + start, length, leftToRight, &neutrals);
        if (neutrals > length || leftToRight > 1)
            fuzz::fail("a scan past the text or a flag that is neither direction");
        uint32_t run = BidiText::runLength(text.data() + start, length, neutrals, leftToRight);
        if (run == 0 || (run > length && length != 0))
            fuzz::fail("a run of no characters or past the text");
        os::Char shaped = 0;
        BidiText::shapeChar(text.data() + start, text.data() + start, text.data() + start, shaped);
    }
    return 0;
}
