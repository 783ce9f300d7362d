/*
 * Loads a whole IMG file into memory, unmasks it and locates the tables of one map in it. open
 * runs the steps in a fixed order: the image first, then the directory, which sets the sub-file
 * starts that the table readers work from. Levels and subdivisions come before the split of each
 * subdivision's object data into parts, since the split needs both them and the RGN data length.
 * Structural damage is thrown as MapFormatException, while a bad data offset or an unknown label
 * encoding posts a message and makes open answer false. describe and dataDate then read the kept
 * image directly.
 */
#include "map/img/GarminImgMap.h"

#include "map/MapFormatException.h"
#include "map/img/ImgCodePage.h"
#include "map/img/MapMessageSink.h"
#include "map/MapTypes.h"
#include "map/RoadGraphTypes.h"
#include "os/io/InputStream.h"
#include "os/text/Format.h"
#include "os/text/Locale.h"
#include "os/text/TextConversion.h"
#include "os/text/Translator.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// The directory is a run of 512-byte entries from byte 1536, so a data offset of at least 2048
// leaves room for one entry.
constexpr uint32_t directoryStart = 1536;
constexpr uint32_t directoryEntrySize = 512;
constexpr uint32_t minimumDataOffset = 2048;
// Each header size reaches just past the last field that is read without a further check: the
// TRE's ends with the 32-bit word at 53 (53 + 4 = 57), the NET's with the byte at 29. A reader
// that takes a later field must raise its size.
constexpr uint32_t treHeaderSize = 57;
constexpr uint32_t rgnHeaderSize = 29;
constexpr uint32_t lblHeaderSize = 95;
constexpr uint32_t netHeaderSize = 30;
constexpr uint32_t labelCodePageOffset = 170;
// The flags of the four kinds in the subdivision records, in part order.
constexpr uint8_t kindFlags[4] = {0x10, 0x20, 0x40, 0x80};

// What is wrong with the file, in the words the user reads after its name.
[[noreturn]] void refuse(const char16_t* fault)
{
    throw MapFormatException(u"IMG", fault);
}

// Extends the sign of bit 23: 0x7FFFFF stays 8388607, 0x800000 becomes -8388608.
int32_t signed24(uint32_t value)
{
    return int32_t(value >= 0x800000 ? value | 0xFF000000 : value);
}

// A 24-bit coordinate as map units (<< 7), wrapping as 32-bit words do.
int32_t mapUnits(int64_t units)
{
    // The shift is done unsigned so that high bits drop out without signed overflow. The 24-bit
    // value -8388608 becomes -1073741824, which is longitude -180.
    return int32_t(uint32_t(units) << 7);
}

}

GarminImgMap::GarminImgMap(const MapLocation& location)
    : PlainMap(location)
{
}

GarminImgMap::~GarminImgMap() = default;

// The first byte of the level's four-byte record. The second holds its coordinate bits and the
// last two its subdivision count; a level outside the table answers 0.
uint8_t GarminImgMap::levelByte(uint32_t level) const
{
    return level < m_levelCount ? m_image[m_levels + 4 * uint64_t(level)] : 0;
}

uint8_t GarminImgMap::levelBits(uint32_t level) const
{
    return level < m_levelCount ? m_image[m_levels + 4 * uint64_t(level) + 1] : 0;
}

uint64_t GarminImgMap::tablePosition(uint64_t subfile, uint32_t headerOffset, uint64_t size, const char16_t* table) const
{
    // The stored offset is signed, so a table may lie before its sub-file; the sum is made in 64
    // bits and tested for a negative result before it becomes unsigned. The offset word itself is
    // read unchecked: callers must have tested the header with inImage first.
    const int64_t position = int64_t(subfile) + int32_t(u32(subfile + headerOffset));
    if (position < 0 || !inImage(uint64_t(position), size))
        refuse(table);
    return uint64_t(position);
}

void GarminImgMap::readImage()
{
    os::InputStream* in = stream();
    if (!in)
        refuse(u"the file cannot be read");
    const uint64_t size = in->size();
    // The image is addressed with 32-bit offsets.
    if (size >= 0xFFFFFFFFu)
        refuse(u"the file is larger than 4 GB");
    m_imageSize = uint32_t(size);
    // Whole words are allocated so that the unmasking can run word by word. A file of 10 bytes
    // gets 3 words, and the last one is cleared beforehand because the read fills only part of it.
    m_imageBuffer.reset(new (std::nothrow) uint32_t[m_imageSize / 4 + 1]);
    if (!m_imageBuffer)
        refuse(u"not enough memory for the file");
    m_imageBuffer[m_imageSize / 4] = 0;
    auto* bytes = reinterpret_cast<uint8_t*>(m_imageBuffer.get());
    in->seek(0, os::seekStart);
    if (!os::readFully(*in, bytes, m_imageSize))
        refuse(u"the file cannot be read to its end");
    m_image = bytes;
    // The mask is whatever turns byte 16 into 0x44: a stored 0x55 gives 0x11, and a stored 0x44
    // means the file is not masked. Repeating the byte four times makes the result independent of
    // the machine's byte order. All later reads rely on this having been done.
    const uint8_t mask = m_imageSize > 16 ? uint8_t(bytes[16] ^ 0x44) : 0;
    if (mask != 0) {
        const uint32_t wordMask = mask * 0x01010101u;
        for (uint32_t i = 0; i < m_imageSize / 4 + 1; ++i)
            m_imageBuffer[i] ^= wordMask;
    }
}

bool GarminImgMap::readDirectory(uint32_t blockSize, uint32_t dataOffset)
{
    const uint8_t* chosen = nullptr;
    const uint32_t entries = (dataOffset - directoryStart) / directoryEntrySize;
    for (uint32_t i = 0; i < entries; ++i) {
        const uint64_t entry = directoryStart + uint64_t(i) * directoryEntrySize;
        // Unused entries and those with a non-zero byte 17 are passed over, so a sub-file's start
        // is taken only from an entry where that byte is 0.
        if (m_image[entry] != 1 || m_image[entry + 17] != 0)
            continue;
        const uint8_t* name = m_image + entry + 1;
        const uint8_t* type = m_image + entry + 9;
        uint64_t* start = nullptr;
        if (std::memcmp(type, "RGN", 3) == 0)
            start = &m_rgn;
        else if (std::memcmp(type, "TRE", 3) == 0)
            start = &m_tre;
        else if (std::memcmp(type, "LBL", 3) == 0)
            start = &m_lbl;
        else if (std::memcmp(type, "NET", 3) == 0)
            start = &m_net;
        // Only the sub-files read here choose the map: a device file lists other files first.
        if (!start)
            continue;
        // The first named entry of a wanted type fixes the map, and entries with another
        // eight-character name are skipped. A name that starts with a space neither chooses the
        // map nor is compared.
        if (name[0] != ' ') {
            if (!chosen)
                chosen = name;
            else if (std::memcmp(name, chosen, 8) != 0)
                continue;
        }
        // The entry's first block number times the block size gives the start: block 5 of 2048
        // bytes is byte 10240. Block 0 is refused, as 0 stands for a missing sub-file.
        const uint64_t position = uint64_t(u16(entry + 32)) * blockSize;
        if (position == 0 || position >= m_imageSize)
            refuse(u"a sub-file starts past the end of the file");
        *start = position;
    }
    // NET is optional; the other three must be there.
    return m_rgn && m_tre && m_lbl;
}

void GarminImgMap::readSubdivisionTable(uint64_t position, uint32_t size, uint64_t sixteenByteRecords,
    uint32_t lastCount)
{
    // Checked before the resize, so that damaged level counts cannot ask for far more records than
    // the table could hold.
    if (sixteenByteRecords * 16 > size)
        refuse(u"the subdivision table is shorter than its records");
    const uint64_t arrayCount = sixteenByteRecords + lastCount;
    try {
        m_subdivisions.resize(arrayCount);
    } catch (const std::bad_alloc&) {
        refuse(u"not enough memory for the subdivisions");
    }
    m_subdivisionCount = uint32_t(arrayCount);
    for (ImgSubdivision& s : m_subdivisions)
        s.rect.setEmpty();
    auto fill = [&](ImgSubdivision& s, uint64_t at) {
        s.rgnOffset = u24(at);
        s.contentFlags = uint8_t(u8(at + 3));
        s.centreX = u24(at + 4);
        s.centreY = u24(at + 7);
        // The top bit is not part of the width; without it the value stays non-negative when
        // readTre casts it to int16_t.
        s.halfWidth = uint16_t(u16(at + 10) & 0x7FFF);
        s.halfHeight = uint16_t(u16(at + 12));
    };
    uint64_t at = position;
    for (uint64_t i = 0; i < sixteenByteRecords; ++i, at += 16)
        fill(m_subdivisions[i], at);
    // The table ends with the RGN end position, so the record that ends at the table's
    // end is not one.
    uint64_t read = 0;
    // With two records and a 4-byte end position the size is 28 + 4 = 32: 14 < 32 and 28 < 32 read
    // both, 42 stops.
    while (at + 14 < position + size) {
        if (read == lastCount)
            refuse(u"the subdivision table holds more records than its levels");
        ImgSubdivision& s = m_subdivisions[sixteenByteRecords + read];
        fill(s, at);
        // Relies on readTre having set m_levelCount before the call.
        s.level = m_levelCount - 1;
        ++read;
        at += 14;
    }
    // Entries whose record is missing hold nothing.
    for (uint64_t i = sixteenByteRecords + read; i < arrayCount; ++i)
        m_subdivisions[i].level = 0xFFFFFFFF;
}

void GarminImgMap::readTre()
{
    if (!inImage(m_tre, treHeaderSize))
        refuse(u"the TRE header runs past the end of the file");
    // The header stores the edges in the reverse of the rectangle's order: largest y, largest x,
    // smallest y, smallest x.
    setRect({mapUnits(signed24(u24(m_tre + 30))), mapUnits(signed24(u24(m_tre + 27))),
        mapUnits(signed24(u24(m_tre + 24))), mapUnits(signed24(u24(m_tre + 21)))});

    const uint32_t levelSize = u32(m_tre + 37);
    m_levels = tablePosition(m_tre, 33, levelSize, u"the TRE level table runs past the end of the file");
    m_levelCount = levelSize / 4;
    if (m_levelCount == 0)
        refuse(u"the map has no levels");
    uint64_t upperCount = 0;
    for (uint32_t i = 0; i < m_levelCount; ++i) {
        // Precision above the full 24 bits would shift by a negative amount.
        if (levelBits(i) > 24)
            refuse(u"a level is more precise than 24 bits");
        // The last level is counted apart because its records take 14 bytes, those of the levels
        // above 16.
        if (i + 1 < m_levelCount)
            upperCount += u16(m_levels + 4 * uint64_t(i) + 2);
    }
    const uint32_t lastCount = u16(m_levels + 4 * uint64_t(m_levelCount - 1) + 2);

    const uint32_t subdivisionSize = u32(m_tre + 45);
    const uint64_t subdivisionTable = tablePosition(m_tre, 41, subdivisionSize, u"the TRE subdivision table runs past the end of the file");
    readSubdivisionTable(subdivisionTable, subdivisionSize, upperCount, lastCount);

    // The records lie level after level, so one running index pairs them with the levels' counts.
    // Missing records still advance it, which keeps the later ones in step.
    uint64_t next = 0;
    for (uint32_t level = 0; level < m_levelCount; ++level) {
        const uint32_t count = u16(m_levels + 4 * uint64_t(level) + 2);
        const uint32_t shift = 24 - levelBits(level);
        for (uint32_t i = 0; i < count && next < m_subdivisions.size(); ++i, ++next) {
            ImgSubdivision& s = m_subdivisions[next];
            if (s.level == 0xFFFFFFFF)
                continue;
            s.level = level;
            s.shift = shift;
            // Half sizes are in units of the level's precision: at 20 bits the shift is 4, so a
            // half width of 100 is 1600 units of 24 bits. 64-bit values keep the shift and the
            // sums from overflowing.
            const int64_t cx = signed24(s.centreX);
            const int64_t cy = signed24(s.centreY);
            const int64_t w = int64_t(int16_t(s.halfWidth)) << shift;
            const int64_t h = int64_t(int16_t(s.halfHeight)) << shift;
            s.rect = {mapUnits(cx - w), mapUnits(cy - h), mapUnits(cx + w), mapUnits(cy + h)};
        }
    }

    const uint32_t copyrightSize = u32(m_tre + 53);
    m_copyrights = tablePosition(m_tre, 49, copyrightSize, u"the TRE copyright table runs past the end of the file");
    // Each entry is a three-byte label position, decoded in describe.
    m_copyrightCount = copyrightSize / 3;
}

void GarminImgMap::readRgn()
{
    if (!inImage(m_rgn, rgnHeaderSize))
        refuse(u"the RGN header runs past the end of the file");
    m_rgnDataLength = u32(m_rgn + 25);
    m_rgnData = tablePosition(m_rgn, 21, m_rgnDataLength, u"the RGN data run past the end of the file");
}

void GarminImgMap::findSections()
{
    const uint64_t data = m_rgnData;
    for (size_t i = 0; i < m_subdivisions.size(); ++i) {
        ImgSubdivision& s = m_subdivisions[i];
        if (s.contentFlags == 0 || s.level == 0xFFFFFFFF)
            continue;
        // One 16-bit offset is stored for each present part but the first, whose start follows
        // from the size of this offset list.
        uint32_t present = 0;
        for (uint8_t flag : kindFlags)
            present += (s.contentFlags & flag) ? 1 : 0;
        // The offsets of the further parts follow the subdivision's position.
        const uint64_t offsetsEnd = uint64_t(s.rgnOffset) + 2 * (present - 1);
        // Keeps the offset reads below inside the RGN data; a subdivision that fails is left
        // without parts.
        if (offsetsEnd > m_rgnDataLength)
            continue;
        uint64_t p = data + s.rgnOffset;
        bool first = true;
        for (uint32_t kind = 0; kind < 4; ++kind) {
            if (!(s.contentFlags & kindFlags[kind]))
                continue;
            // With three parts at rgnOffset 1000 the offsets fill 1000 to 1003, so the first part
            // starts at 1004. A stored 60 puts the second at 1060, as offsets count from
            // rgnOffset, and makes the first 56 bytes long.
            if (first) {
                s.start[kind] = uint32_t(offsetsEnd);
                first = false;
            } else {
                s.start[kind] = s.rgnOffset + u16(p);
                p += 2;
            }
        }
        // Each part runs to the next present part, the last to the next subdivision.
        const uint64_t end = i + 1 < m_subdivisions.size() ? m_subdivisions[i + 1].rgnOffset : m_rgnDataLength;
        // A second pass, because a part's end is the start of a later one and all starts must be
        // known.
        for (uint32_t kind = 0; kind < 4; ++kind) {
            if (!s.has(kind))
                continue;
            uint64_t partEnd = end;
            for (uint32_t later = kind + 1; later < 4; ++later) {
                if (s.has(later)) {
                    partEnd = s.start[later];
                    break;
                }
            }
            partEnd = std::min<uint64_t>(partEnd, m_rgnDataLength);
            // A part that ends before it starts, or starts outside the data, holds nothing.
            s.length[kind] = partEnd > s.start[kind] ? uint32_t(partEnd - s.start[kind]) : 0;
        }
    }
}

bool GarminImgMap::readLbl()
{
    if (!inImage(m_lbl, lblHeaderSize))
        refuse(u"the LBL header runs past the end of the file");
    const uint32_t headerLength = u16(m_lbl);
    // Shorter headers have no code page field, and 0 is kept for them.
    m_codePage = headerLength >= labelCodePageOffset + 2 && inImage(m_lbl + labelCodePageOffset, 2)
        ? u16(m_lbl + labelCodePageOffset)
        : 0;
    const uint32_t encoding = u8(m_lbl + 30);
    if (encoding == 6) {
        m_labelEncoding = 0;
    } else if (encoding == 9 || encoding == 10) {
        m_labelEncoding = encoding == 9 ? 1 : 2;
    } else {
        char16_t text[256];
        const os::String format = os::Translator::instance().translate(u"Unsupported label code schema (code %d).");
        // If formatting fails, the text is emptied so that an unfinished buffer is not posted.
        if (os::formatWide(text, 256, format.c_str(), int32_t(encoding)) < 0)
            text[0] = 0;
        postMapMessage(os::String(text));
        return false;
    }
    m_labelShift = u8(m_lbl + 29);
    m_labelDataLength = u32(m_lbl + 25);
    m_labelData = tablePosition(m_lbl, 21, m_labelDataLength, u"the LBL label data run past the end of the file");
    m_poiSize = u32(m_lbl + 91);
    // Without a point table its offset is not even looked at, and m_poiData stays 0.
    if (m_poiSize != 0)
        m_poiData = tablePosition(m_lbl, 87, m_poiSize, u"the LBL point table runs past the end of the file");
    return true;
}

void GarminImgMap::readNet()
{
    if (!m_net)
        return;
    if (!inImage(m_net, netHeaderSize))
        refuse(u"the NET header runs past the end of the file");
    // No length is checked here, only that the data start within the image, so whoever reads a
    // road record must check its extent.
    m_netData = tablePosition(m_net, 21, 0, u"the NET data start past the end of the file");
    m_netShift = u8(m_net + 29);
}

bool GarminImgMap::open(uint32_t)
{
    m_loaded = true;
    readImage();

    // The block size is a power of two whose exponent is the sum of two header bytes: 9 and 2 give
    // 2048. An exponent of 32 or more would make the shift below undefined.
    const uint32_t exponent = m_imageSize > 98 ? u8(97) + u8(98) : 0;
    if (m_imageSize <= 98 || exponent >= 32)
        refuse(u"the file is too short for an IMG header or its block size is invalid");
    const uint32_t blockSize = 1u << exponent;
    if (blockSize > m_imageSize)
        refuse(u"the block size is larger than the file");

    uint64_t dataOffset = m_imageSize >= 1040 ? u32(1036) : 0;
    // Without a stored offset the end of the directory is searched for: past leading entries that
    // begin with 0, then past those that begin with 1. Three used entries from 1536 give 3072.
    if (dataOffset == 0) {
        dataOffset = directoryStart;
        while (dataOffset < m_imageSize && m_image[dataOffset] == 0)
            dataOffset += directoryEntrySize;
        while (dataOffset < m_imageSize && m_image[dataOffset] == 1)
            dataOffset += directoryEntrySize;
    }
    // readDirectory depends on both bounds: the lower keeps its subtraction from wrapping, the
    // upper keeps every entry inside the image.
    if (dataOffset < minimumDataOffset || dataOffset >= m_imageSize) {
        postMapMessage(u"The file header contains incorrect data offset field.");
        return false;
    }
    if (!readDirectory(blockSize, uint32_t(dataOffset)))
        refuse(u"the sub-file directory lists no TRE, RGN and LBL");
    readTre();
    readRgn();
    findSections();
    if (!readLbl())
        return false;
    readNet();
    return true;
}

void GarminImgMap::describe(LanguageTextList& titles, LanguageTextList& seconds, LanguageTextList& thirds)
{
    titles.resize(0);
    seconds.resize(0);
    thirds.resize(0);
    if (!m_image)
        return;
    const uint16_t language = uint16_t(os::systemLanguageId());
    char title[21] = {};
    // The title field is 20 bytes and need not end in 0; the extra zeroed byte ends it.
    std::memcpy(title, m_image + 73, 20);
    os::String titleText;
    os::fromAnsi(titleText, title, uint32_t(std::strlen(title)));
    titles.push_back(LanguageText{language, titleText});

    os::String copyright;
    for (uint32_t i = 0; i < m_copyrightCount; ++i) {
        char16_t line[64];
        const uint32_t n = decodeLabel(u24(m_copyrights + 3 * uint64_t(i)), line);
        for (uint32_t c = 0; c < n; ++c) {
            if (line[c] == 31)
                line[c] = 169;
        }
        if (i > 0)
            copyright.append(os::String(u"\r\n"));
        copyright.append(os::String(line, n));
    }
    seconds.push_back(LanguageText{language, copyright});
}

void GarminImgMap::dataDate(uint16_t& year, uint8_t& month, uint8_t& day)
{
    year = 0;
    month = 0;
    day = 0;
    if (!m_image)
        return;
    const uint32_t twoDigits = m_image[11];
    // Values below 90 count from 2000, the others from 1900: 89 is 2089, 99 is 1999 and 107 is
    // 2007. The day stays 0, and the month is passed on as stored, with no range check.
    year = uint16_t(twoDigits < 90 ? 2000 + twoDigits : 1900 + twoDigits);
    month = m_image[10];
}

