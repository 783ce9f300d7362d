#include "FuzzAtlas.h"

#include <cstddef>
#include <cstdint>

// The input is a container file: its header, its index, its maps and their offset table.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::exerciseAtlas("world.qm3", data, size);
    return 0;
}
