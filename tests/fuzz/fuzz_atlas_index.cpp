#include "FuzzAtlas.h"

#include <cstddef>
#include <cstdint>

// The input is an atlas index file beside four test maps.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::exerciseAtlas("Index.qti", data, size);
    return 0;
}
