/*
 * Turns the raw start of a file into header fields and answers questions about them. Full reading
 * takes the first block, checks its cipher flag, and only then reads the second. The detectors'
 * test stops after the first block, so a header obtained from it keeps the defaults in its
 * second-block fields.
 */
#include "map/own/OwnMapHeader.h"

#include "os/io/ByteCursor.h"
#include "os/io/IOExceptions.h"
#include "os/io/InputStream.h"

#include <cstring>

void OwnMapHeader::parseFirstBlock(const uint8_t* bytes)
{
    // The cursor moves on with each read, so the order of these lines is the file layout.
    os::ByteCursor in(bytes, firstBlockSize);
    in.tryBytes(magic, 4);
    version = in.u32();
    fileSize = in.u32();
    dataStamp = in.u32();
    keyBlockLength = in.u32();
    minX2 = in.i32();
    minY2 = in.i32();
    maxX2 = in.i32();
    maxY2 = in.i32();
    scaleLimit = in.u16();
    mapNumber = in.u16();
    year = in.u16();
    month = in.u8();
    day = in.u8();
    titleOffset = in.u32();
    descriptionOffset = in.u32();
    in.seek(68);
    flags = in.u32();
    labelOptions = in.u8();
    in.seek(76);
    languageWord = in.u32();
    namesOffset = in.u32();
    namesSize = in.u32();
    quadtreeOffset = in.u32();
    layered = in.u32();
    pointCountWord = in.u32();
    objectOffsetTable = in.u32();
}

void OwnMapHeader::parseSecondBlock(const uint8_t* bytes)
{
    // Offsets below are file offsets; the block starts at 208.
    os::ByteCursor in(bytes, secondBlockSize);
    // Turns a file offset into one within the block: at(215) goes to byte 7.
    auto at = [&in](uint32_t offset) { in.seek(offset - firstBlockSize); };
    at(215);
    streetNameBits = in.u8();
    levelTableOffset = in.u32();
    levelCount = in.u32();
    deltaBiasX = in.i32();
    deltaBiasY = in.i32();
    in.tryBytes(producer, 8);
    // The text may fill all eight bytes, so the terminator goes into the ninth.
    producer[8] = 0;
    addressDirectoryOffset = in.u32();
    at(252);
    extraTablesOffset = in.u32();
    tableDirectoryOffset = in.u32();
    at(264);
    dictionaryOffset = in.u32();
    auxiliaryWord = in.u32();
    at(280);
    streetExtraBits = in.u8();
    tableForm = in.u8();
    at(320);
    in.tryBytes(roadGraph, roadGraphSize);
}

bool OwnMapHeader::read(os::InputStream& stream)
{
    uint8_t block[secondBlockSize];
    stream.seek(0, os::seekStart);
    if (!os::readFully(stream, block, firstBlockSize))
        throw os::EOFException();
    parseFirstBlock(block);
    // The flag stands in the first block; returning here leaves the second block unread and its
    // fields untouched.
    if (hasFlag(flagEnciphered))
        return false;
    if (!os::readFully(stream, block, secondBlockSize))
        throw os::EOFException();
    parseSecondBlock(block);
    return true;
}

bool OwnMapHeader::isMapMagic() const
{
    return std::memcmp(magic, "GQTM", 4) == 0;
}

bool OwnMapHeader::isRoutingDataMagic() const
{
    return std::memcmp(magic, "TQTM", 4) == 0;
}

gfx::Rect OwnMapHeader::rect() const
{
    // The arithmetic shift rounds down, not towards zero: 5 gives 2 and -5 gives -3.
    return gfx::Rect{minX2 >> 1, minY2 >> 1, maxX2 >> 1, maxY2 >> 1};
}

bool OwnMapHeader::producerFlag() const
{
    static const char garmin[] = "garmin";
    // sizeof counts the closing zero, so a longer text starting with the same six letters fails at
    // the seventh.
    for (uint32_t i = 0; i < sizeof garmin; ++i) {
        char c = producer[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != garmin[i])
            return false;
    }
    return true;
}

uint32_t OwnMapHeader::roadGraphWord(uint32_t offset) const
{
    // The last word that fits starts at 492 (320 + 176 - 4); an offset outside gives 0.
    if (offset < 320 || offset > 320 + roadGraphSize - 4)
        return 0;
    const uint8_t* p = roadGraph + (offset - 320);
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool isOwnMapHeader(os::InputStream* stream, uint32_t versionMask, OwnMapHeader* header)
{
    if (!stream)
        return false;
    const uint32_t streamSize = uint32_t(stream->size());
    if (streamSize < OwnMapHeader::size)
        return false;
    uint8_t block[OwnMapHeader::firstBlockSize];
    stream->seek(0, os::seekStart);
    if (!os::readFully(*stream, block, sizeof block))
        return false;
    OwnMapHeader read;
    read.parseFirstBlock(block);
    // Copied before the tests, so header is also overwritten when the block is read but refused.
    if (header)
        *header = read;
    // The range test has to precede the shift, which is undefined from 32 on.
    if (!read.isMapMagic() || read.version >= 32 || (versionMask & (1u << read.version)) == 0)
        return false;
    return read.fileSize <= streamSize && read.minY2 <= read.maxY2;
}
