#include "FuzzSupport.h"

#include "map/common/MapLabel.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The input: family, type (2 bytes), map unit, option, user unit and output capacity, then
// the name as UTF-16 code units. The label stays inside its capacity and is ended with 0.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 7)
        return 0;
    const uint32_t family = data[0] % 3;
    const uint16_t type = uint16_t(data[1] | data[2] << 8);
    UnitSettings units;
    units.elevationUnit = data[5] & 1;
    const uint32_t capacity = 1 + data[6] % 80;
    std::vector<char16_t> name;
    for (size_t i = 7; i + 1 < size; i += 2)
        name.push_back(char16_t(data[i] | data[i + 1] << 8));
    const uint32_t nameCapacity = uint32_t(name.size());
    name.push_back(0);
    std::vector<char16_t> out(capacity + 8, u'#');
    LabelSpan span;
    const uint32_t n = decodeMapLabel(family, type, data[3] & 1, data[4] & 1, name.data(), nameCapacity,
        out.data(), capacity, span, units);
    if (!(n < capacity))
        fuzz::fail("a label as long as its capacity");
    if (!(out[n] == 0))
        fuzz::fail("a label without its end");
    for (uint32_t i = capacity; i < out.size(); ++i)
        if (!(out[i] == u'#'))
            fuzz::fail("a label written past its capacity");
    stripLabelControls(name.data());
    return 0;
}
