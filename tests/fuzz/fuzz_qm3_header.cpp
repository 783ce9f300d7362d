/*
 * Hands the input to the container header reader as an in-memory stream, queries versions 0 to 4,
 * then runs the static helpers, whose os::IOException is an accepted outcome for malformed bytes.
 */
#include "map/Qm3Container.h"
#include "os/io/IOExceptions.h"
#include "os/io/MemoryInputStream.h"

#include <cstddef>
#include <cstdint>

// The input is the start of a container file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    os::MemoryInputStream stream(data, uint32_t(size));
    const Qm3Container header(stream);
    for (uint32_t version = 0; version < 5; ++version)
        header.accepts(version);
    try {
        if (Qm3Container::check(stream))
            header.seekContent(stream);
        Qm3Container::headerSize(stream);
    } catch (const os::IOException&) {
    }
    return 0;
}
