#include "map/ValueDictionary.h"
#include "os/io/BitReader.h"
#include "os/io/ByteBufferOutputStream.h"
#include "os/io/MemoryInputStream.h"

#include <cstddef>
#include <cstdint>

// The input is a stored dictionary after one byte that says whether its width is stored
// (bit 0) and where it starts (bits 1 to 3, in bits). What is read is looked up, written
// back and read again, which must give the same values.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const bool withWidth = (data[0] & 1) != 0;
    os::MemoryInputStream in(data + 1, uint32_t(size - 1));
    os::BitReader reader(in, 0, (data[0] >> 1) & 7);
    ValueDictionary d;
    uint64_t end = 0;
    const bool read = d.read(reader, withWidth, &end);
    os::MemoryInputStream again(data + 1, uint32_t(size - 1));
    os::BitReader skipping(again, 0, (data[0] >> 1) & 7);
    if (ValueDictionary::skip(skipping, withWidth ? 1 : 0) != read)
        __builtin_trap();
    if (!read)
        return 0;
    if (end > size - 1 + 4)
        __builtin_trap();
    for (int i = 0; i < 8; ++i)
        d.lookup(reader);
    os::ByteBufferOutputStream out(64);
    d.writeTo(out, withWidth);
    os::Vector<uint8_t> bytes;
    out.takeBytes(bytes);
    os::MemoryInputStream written(bytes.data(), bytes.size());
    ValueDictionary back;
    if (!back.readFrom(written, withWidth) || back.count() != d.count())
        __builtin_trap();
    for (uint32_t i = 0; i < d.count(); ++i) {
        if (back.value(i) != d.value(i))
            __builtin_trap();
    }
    d.clamp(-2, 4);
    return 0;
}
