#include "LayerFuzzInput.h"

#include <cstddef>
#include <cstdint>

// A u32 header position, then a file with a layered network block: the header is read
// with its tables, names and profile pairs in two languages.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    for (uint16_t language : {uint16_t(1033), uint16_t(0xFFFF)}) {
        fuzz::LayerInput input(data, size);
        if (LayerFileHeader* header = input.open(language))
            (void)header->names.current();
    }
    return 0;
}
