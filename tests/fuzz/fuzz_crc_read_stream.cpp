#include "FuzzSupport.h"

#include "os/io/CrcReadStream.h"
#include "os/core/Exception.h"
#include "os/io/InputStream.h"
#include "os/io/MemoryInputStream.h"
#include "os/core/OwnedPtr.h"

#include <cstddef>
#include <cstdint>

// Checks the input as a CRC-guarded file in memory, then opens it from a file and reads
// the body through streams over a few ranges.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    os::MemoryInputStream memory(data, uint32_t(size));
    uint32_t headerSize = 0;
    uint32_t trailerSize = 0;
    try {
        bool valid = os::CrcReadStream::verify(memory, headerSize, trailerSize);
        if (valid && uint64_t(headerSize) + trailerSize > size)
            fuzz::fail("header and trailer longer than the file");
    } catch (const os::IOException&) {
    }

    os::String path = fuzz::writeDeviceFile("input.crc", data, size);
    os::OwnedPtr<os::CrcReadStream> file(os::CrcReadStream::open(path));
    if (!file)
        return 0;
    uint64_t body = file->size();
    if (body > size)
        fuzz::fail("body larger than the file");
    uint8_t buffer[512];
    for (uint64_t offset : {uint64_t(0), body / 2, body, body + 1}) {
        os::OwnedPtr<os::InputStream> stream(file->openStream(offset, uint32_t(size % 7)));
        if (!stream)
            continue;
        try {
            uint64_t total = 0;
            while (uint32_t got = stream->read(buffer, sizeof buffer))
                total += got;
            if (offset + total > body)
                fuzz::fail("read past the body");
        } catch (const os::IOException&) {
        }
    }
    return 0;
}
