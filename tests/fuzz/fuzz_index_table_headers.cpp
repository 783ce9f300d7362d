#include "FuzzCheck.h"

#include "map/atlas/IndexTableHeaders.h"
#include "os/io/BitReader.h"
#include "os/io/BitWriter.h"
#include "os/io/ByteBufferOutputStream.h"
#include "os/io/MemoryInputStream.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

// The small table headers of the atlas index. The input is read as a file holding
// back-referenced table headers: one is read at each of the first offsets, and each header
// read is checked (its data lies inside the stream before it, its widths fit five bits) and
// its first rows are read from the data start. The same bytes split in two by the first byte
// go through the two-part assembly and come back whole, and they mark indexes in a seen list.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 14))
        return 0;
    os::MemoryInputStream stream(data, uint32_t(size));
    const uint32_t offsets = size < 64 ? uint32_t(size) : 64;
    for (uint32_t offset = 0; offset <= offsets; ++offset) {
        BackReferencedTable table;
        uint32_t w2 = 99;
        if (!readBackReferencedHeader(stream, offset, table, w2))
            continue;
        if (uint64_t(offset) + 6 > size)
            fuzz::fail("a header read past the stream's end");
        if (table.dataStart > offset)
            fuzz::fail("a table's data after its header");
        for (uint32_t w : table.widths)
            if (w > 31)
                fuzz::fail("a width of more than five bits");
        if (w2 != table.widths[2] || table.rowBits != table.widths[0] + table.widths[1] + 1)
            fuzz::fail("the row width is not w0 + w1 + 1");
        os::BitReader rows(stream, uint32_t(table.dataStart), 0);
        for (uint32_t r = 0; r < 4; ++r)
            (void)rows.readLong(table.rowBits);
    }

    const size_t split = size == 0 ? 0 : data[0] % (size + 1);
    os::ByteBufferOutputStream first(16), second(16), output(16);
    os::BitWriter firstBits(first), secondBits(second);
    for (size_t i = 0; i < split; ++i)
        firstBits.write(8, data[i]);
    for (size_t i = split; i < size; ++i)
        secondBits.write(8, data[i]);
    const uint64_t lengthAt = assembleTwoParts(output, firstBits, first, secondBits, second);
    os::Vector<uint8_t> whole;
    output.takeBytes(whole);
    const size_t secondSize = size - split;
    if (whole.size() != size + 4 || lengthAt != secondSize)
        fuzz::fail("the assembly holds both parts and the length word");
    const uint32_t length = uint32_t(whole[lengthAt]) | uint32_t(whole[lengthAt + 1]) << 8 |
                            uint32_t(whole[lengthAt + 2]) << 16 | uint32_t(whole[lengthAt + 3]) << 24;
    if (length != secondSize || std::memcmp(whole.data(), data + split, secondSize) != 0 ||
        std::memcmp(whole.data() + secondSize + 4, data, split) != 0)
        fuzz::fail("the assembly gives the parts back");

    os::Vector<uint32_t> list;
    os::Vector<uint8_t> seen;
    seen.resize(128);
    uint32_t added = 0;
    for (size_t i = 0; i < size && i < 512; ++i) {
        const bool inside = data[i] < 128;
        const bool fresh = inside && seen[data[i]] == 0;
        if (addUniqueIndex(list, seen, data[i]) != inside)
            fuzz::fail("an index inside the seen list is taken, one outside refused");
        added += fresh;
    }
    if (list.size() != added)
        fuzz::fail("each index is listed once");
    return 0;
}
