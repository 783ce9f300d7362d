/*
 * Helpers for tables stored as bit-packed rows with their header behind the data, and for the
 * lists of indices that go with them. The reader finds the data by going back from the header, and
 * the assembler writes its second part first, followed by its length.
 */
#include "map/atlas/IndexTableHeaders.h"

#include "os/io/BitReader.h"
#include "os/io/BitWriter.h"
#include "os/io/ByteBufferOutputStream.h"
#include "os/io/InputStream.h"
#include "os/io/OutputStream.h"

#include <algorithm>

bool readBackReferencedHeader(os::InputStream& stream, uint32_t offset, BackReferencedTable& table, uint32_t& w2)
{
    // Four bytes of distance and 15 bits of widths take six bytes; the 64-bit sum keeps an offset
    // near the 32-bit limit from wrapping.
    if (uint64_t(offset) + 6 > stream.size() || !stream.seek(offset, os::seekStart))
        return false;
    const uint32_t distance = stream.readUInt32();
    if (distance > offset)
        return false;
    os::BitReader bits(stream, offset + 4, 0);
    BackReferencedTable read;
    for (uint32_t& w : read.widths)
        w = bits.read(5);
    read.dataStart = offset - distance;
    // Widths 10 and 12 give rows of 23 bits.
    read.rowBits = read.widths[0] + read.widths[1] + 1;
    read.bitsAfterWidths = 32 + 15;
    table = read;
    w2 = read.widths[2];
    return true;
}

void writeWidthTriple(os::BitWriter& writer, uint32_t w0, uint32_t w1, uint32_t w2)
{
    writer.write(5, w0);
    writer.write(5, w1);
    writer.write(5, w2);
}

namespace {

void copyInBlocks(os::OutputStream& output, const os::Vector<uint8_t>& bytes)
{
    constexpr uint32_t blockSize = 16384;
    for (uint32_t at = 0; at < bytes.size(); at += blockSize)
        os::writeAll(output, bytes.data() + at, std::min(blockSize, bytes.size() - at));
}

}

uint64_t assembleTwoParts(os::OutputStream& output, os::BitWriter& firstWriter, os::ByteBufferOutputStream& first,
    os::BitWriter& secondWriter, os::ByteBufferOutputStream& second)
{
    // Flushed before the bytes are taken, so that bits still held in the writers reach the
    // buffers.
    firstWriter.flush();
    secondWriter.flush();
    os::Vector<uint8_t> firstBytes, secondBytes;
    first.takeBytes(firstBytes);
    second.takeBytes(secondBytes);
    copyInBlocks(output, secondBytes);
    const uint64_t lengthAt = output.position();
    const uint32_t length = secondBytes.size();
    // Low byte first: a length of 0x0102 is written as 02 01 00 00.
    const uint8_t word[4] = {uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16), uint8_t(length >> 24)};
    os::writeAll(output, word, 4);
    copyInBlocks(output, firstBytes);
    return lengthAt;
}

bool addUniqueIndex(os::Vector<uint32_t>& list, os::Vector<uint8_t>& seen, uint32_t index)
{
    if (index >= seen.size())
        return false;
    if (seen[index])
        return true;
    if (!list.push_back(index))
        return false;
    // Marked only after the append succeeded, so an index that failed can be tried again.
    seen[index] = 1;
    return true;
}
