/*
 * Turns a route into a tagged byte body and back, and keeps that body in a CRC-guarded file.
 * Writing goes through writeBody, which emits version 4 only, and then writeFile; reading goes
 * through readFile, which checks the file as a whole, and then readBody, which accepts versions 1
 * to 4. No state is kept between calls: the writers append to one vector and the readers advance
 * one cursor, so the order of the put and try calls is the layout itself and must change on both
 * sides together.
 */
#include "nav/ActiveRouteFile.h"

#include "os/core/OwnedPtr.h"
#include "os/io/ByteCursor.h"
#include "os/io/CrcFileWriter.h"
#include "os/io/CrcReadStream.h"
#include "os/io/FileSystem.h"
#include "os/io/InputStream.h"
#include "os/io/OutputStream.h"

namespace activeroutefile {

namespace {

// Both values hold hasPoint and hasName (0x02 + 0x10 = 0x12); the start's further bit 0x01 is not
// tested by readRecord. A flag added here needs its bytes written in putRecord too, or the reader
// loses its place in the body.
constexpr uint8_t startRecordFlags = 0x13;
constexpr uint8_t pointRecordFlags = 0x12;
constexpr uint8_t hasPoint = 0x02;
constexpr uint8_t hasValue = 0x04;
constexpr uint8_t hasByte8 = 0x08;
constexpr uint8_t hasName = 0x10;
constexpr uint8_t hasByte20 = 0x20;
constexpr uint8_t hasWord40 = 0x40;
// The guard of a body read into memory: far above any route a person plans.
constexpr uint64_t largestBody = 64u << 20;

void putU16(std::vector<uint8_t>& out, uint32_t value)
{
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}

void putU32(std::vector<uint8_t>& out, uint32_t value)
{
    // putU16 keeps only the low 16 bits, so the whole value can be passed first: 0x12345678 is
    // stored as 78 56 34 12.
    putU16(out, value);
    putU16(out, value >> 16);
}

// Doubling in unsigned arithmetic wraps as the stored form does; the reader's arithmetic
// shift brings back every coordinate of the map's range.
void putDoubled(std::vector<uint8_t>& out, int32_t x, int32_t y)
{
    putU32(out, uint32_t(x) << 1);
    putU32(out, uint32_t(y) << 1);
}

void putText(std::vector<uint8_t>& out, const os::String& text)
{
    putU32(out, text.length());
    for (uint32_t i = 0; i < text.length(); ++i)
        putU16(out, uint16_t(text.c_str()[i]));
}

void putRecord(std::vector<uint8_t>& out, uint8_t flags, const route::RoadPosition& point, bool withShape)
{
    out.push_back(flags);
    putDoubled(out, point.point.x, point.point.y);
    // The start is written without its candidates, but the count must still be there as 0, because
    // the reader expects one in every record from version 2 on.
    const uint32_t shapeCount = withShape ? uint32_t(point.candidates.size()) : 0;
    putU32(out, shapeCount);
    for (uint32_t i = 0; i < shapeCount; ++i)
        putDoubled(out, point.candidates[i].x, point.candidates[i].y);
    putText(out, point.name);
    putU16(out, point.first & 0xFF);
    putU16(out, point.second);
}

int32_t halved(uint32_t stored)
{
    // The shift has to be done on the signed value to keep the sign: -3 is stored as 0xFFFFFFFA,
    // which is -6 as int32_t and gives -3 again.
    return int32_t(stored) >> 1;
}

bool readText(os::ByteCursor& cursor, os::String& text)
{
    uint32_t length = 0;
    // The product is formed in 64 bits, since a length of 0x80000000 would wrap to 0 in 32 and
    // pass. Checking before the vector is sized keeps a damaged length from causing a huge
    // allocation and lets the loop read without further tests.
    if (!cursor.tryU32(length) || uint64_t(length) * 2 > cursor.remaining())
        return false;
    std::vector<os::Char> units(length);
    for (uint32_t i = 0; i < length; ++i)
        units[i] = os::Char(cursor.u16());
    text = length ? os::String(units.data(), length) : os::String();
    return true;
}

bool readRecord(os::ByteCursor& cursor, int32_t version, route::RoadPosition& point)
{
    // The caller passes the same object for every record, so the candidates and the name of the
    // previous one must go. The coordinates are not reset: a record without hasPoint keeps those
    // read before it.
    point.candidates.clear();
    point.name = os::String();
    uint8_t flags = 0;
    if (!cursor.tryU8(flags))
        return false;
    if (flags & hasPoint) {
        uint32_t x = 0, y = 0;
        if (!cursor.tryU32(x) || !cursor.tryU32(y))
            return false;
        point.point = {halved(x), halved(y), 0};
    }
    if (version >= 2) {
        uint32_t shapeCount = 0;
        // Each shape point takes 8 bytes, two 32-bit coordinates, so the resize below can't exceed
        // what the body really holds.
        if (!cursor.tryU32(shapeCount) || uint64_t(shapeCount) * 8 > cursor.remaining())
            return false;
        point.candidates.resize(shapeCount);
        for (gfx::Point& p : point.candidates) {
            p.x = halved(cursor.u32());
            p.y = halved(cursor.u32());
        }
    }
    // Stays 0 when the record has no value field, and then the test against 0x42 further down
    // skips no byte.
    uint16_t value = 0;
    if ((flags & hasValue) && !cursor.tryU16(value))
        return false;
    if ((flags & hasByte8) && !cursor.trySkip(1))
        return false;
    if ((flags & hasName) && !readText(cursor, point.name))
        return false;
    if ((flags & hasByte20) && !cursor.trySkip(1))
        return false;
    if ((flags & hasWord40) && !cursor.trySkip(4))
        return false;
    if ((value & 0x42) && !cursor.trySkip(1))
        return false;
    if (version >= 4) {
        uint16_t flag = 0, code = 0;
        if (!cursor.tryU16(flag) || !cursor.tryU16(code))
            return false;
        point.first = flag & 0xFF;
        point.second = code;
    } else {
        // Records before version 4 do not carry these two words, so fixed values stand in and
        // nothing is left over from the scratch object.
        point.first = 0;
        point.second = 0xFFFF;
    }
    return true;
}

}  // namespace

int32_t routeFileVersion(uint8_t first, uint8_t second)
{
    if (first != 'R' || second < '1' || second > '4')
        return -1;
    return second - '0';
}

std::vector<uint8_t> writeBody(const route::RoadPosition* start, const std::vector<route::RoadPosition>& points)
{
    std::vector<uint8_t> out = {'R', '4', 2, 0, 0};
    // This five-byte body is what readBody reports as noRoute: its header ends at 3 + 2 = 5, which
    // is also the end of the data.
    if (!start || points.empty())
        return out;
    // The start counts as a record, so a route with three points stores 4.
    putU32(out, uint32_t(points.size() + 1));
    putRecord(out, startRecordFlags, *start, false);
    for (const route::RoadPosition& point : points)
        putRecord(out, pointRecordFlags, point, true);
    return out;
}

ReadResult readBody(const uint8_t* data, size_t size, RouteFileEntry& entry)
{
    // Emptied first, so nothing of an earlier read survives. After damaged the entry may still
    // hold the texts and points read up to the fault, so callers must go by the result.
    entry = RouteFileEntry();
    os::ByteCursor cursor(data, size);
    uint8_t tag = 0, digit = 0, headerRest = 0, extraSize = 0, textCount = 0;
    if (!cursor.tryU8(tag) || !cursor.tryU8(digit))
        return ReadResult::damaged;
    const int32_t version = routeFileVersion(tag, digit);
    if (version < 0 || !cursor.tryU8(headerRest))
        return ReadResult::damaged;
    // The header's own bytes E and T, when it has them.
    if (headerRest >= 1 && !cursor.tryU8(extraSize))
        return ReadResult::damaged;
    if (headerRest >= 2 && !cursor.tryU8(textCount))
        return ReadResult::damaged;
    // Seeks from the start of the body instead of reading on, which passes over any header bytes
    // beyond E and T.
    if (!cursor.trySeek(3 + size_t(headerRest)))
        return ReadResult::damaged;
    if (cursor.atEnd())
        return ReadResult::noRoute;
    if (!cursor.trySkip(extraSize))
        return ReadResult::damaged;
    for (uint32_t i = 0; i < textCount; ++i) {
        os::String text;
        if (!readText(cursor, text))
            return ReadResult::damaged;
        // Texts past the third are still read, because the cursor has to move over them to reach
        // the record count.
        if (i < 3)
            entry.texts[i] = text;
    }
    uint32_t count = 0;
    if (!cursor.tryU32(count))
        return ReadResult::damaged;
    // Every record takes at least its flags byte.
    if (count > cursor.remaining())
        return ReadResult::damaged;
    // The count is at most the number of bytes left by now, so the reservation is bounded by the
    // size of the body.
    entry.points.reserve(count);
    route::RoadPosition scratch;
    for (uint32_t i = 0; i < count; ++i) {
        if (!readRecord(cursor, version, scratch))
            return ReadResult::damaged;
        entry.points.push_back(scratch);
    }
    return ReadResult::route;
}

ReadResult readFile(const os::Path& path, RouteFileEntry& entry)
{
    entry = RouteFileEntry();
    if (!os::FileSystem::isFile(path))
        return ReadResult::missing;
    os::OwnedPtr<os::CrcReadStream> source(os::CrcReadStream::open(path.text()));
    if (!source || !source->isValid())
        return ReadResult::damaged;
    // The limit below also keeps the size within 32 bits, which the cast in the read call relies
    // on.
    const uint64_t bodySize = source->size();
    // Only a tagged, checked file is taken: the guarded stream treats a file without the
    // tag as an unchecked body.
    if (bodySize > largestBody || os::FileSystem::fileSize(path) != bodySize + 8)
        return ReadResult::damaged;
    os::OwnedPtr<os::InputStream> stream(source->openStream(0, 0));
    // An empty body may come without a stream; it goes on to readBody, which finds no tag and
    // returns damaged.
    if (!stream && bodySize != 0)
        return ReadResult::damaged;
    std::vector<uint8_t> body(static_cast<size_t>(bodySize));
    if (bodySize && stream->read(body.data(), uint32_t(bodySize)) != bodySize)
        return ReadResult::damaged;
    return readBody(body.data(), body.size(), entry);
}

void writeFile(const os::Path& path, const std::vector<uint8_t>& body)
{
    os::CrcFileWriter writer(path);
    os::writeAll(writer.stream(), body.data(), uint32_t(body.size()));
    // Reached only once the whole body has been written; an exception from writeAll leaves the
    // function before the commit.
    writer.commit();
}

}  // namespace activeroutefile
