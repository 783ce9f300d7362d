/*
 * Decodes the points, lines and areas of an IMG map image and hands them to a painter, or collects
 * the points near a place as hits. Drawing picks one level for the current scale, walks that
 * level's subdivisions and reads each one's records in sequence, since a record's size gives the
 * offset of the next. Line and area records carry a bit stream that is unpacked into points, and
 * label references are resolved to label offsets before any text is decoded. Hits keep record
 * offsets, so an item is read again from the map when asked for.
 */
#include "map/FoundObject.h"
#include "map/MapMetrics.h"
#include "map/MapPainter.h"
#include "map/RenderStatistics.h"
#include "map/common/MapLabel.h"
#include "map/img/GarminImgMap.h"
#include "map/img/ImgCodePage.h"
#include "map/layered/ObjectTypeSet.h"

#include <algorithm>
#include <new>

namespace {

// Without the terminator: a buffer passed to decodeLabel or composeLabel must hold 64 characters.
constexpr uint32_t maxLabelLength = 63;
constexpr uint32_t drawBufferPoints = 256;
// Keeps the low 22 bits of a 24-bit label reference; the two bits above are flags that depend on
// the kind of record.
constexpr uint32_t labelMask = 0x3FFFFF;

// The characters of the 6-bit codes after code 28 (symbols) and code 27 (lower case).
constexpr char16_t symbolChars[48] = {u'@', u'!', u'"', u'#', u'$', u'%', u'&', u'\'', u'(', u')', u'*', u'+', u',',
    u'-', u'.', u'/', u'?', u'?', u'?', u'?', u'?', u'?', u'?', u'?', u'?', u'?', u':', u';', u'<', u'=', u'>', u'?',
    u'?', u'?', u'?', u'?', u'?', u'?', u'?', u'?', u'?', u'?', u'?', u'[', u'\\', u']', u'^', u'_'};
constexpr char16_t lowerChars[48] = {u'`', u'a', u'b', u'c', u'd', u'e', u'f', u'g', u'h', u'i', u'j', u'k', u'l',
    u'm', u'n', u'o', u'p', u'q', u'r', u's', u't', u'u', u'v', u'w', u'x', u'y', u'z', u'?', u'?', u'?', u'?', u'?',
    u'0', u'1', u'2', u'3', u'4', u'5', u'6', u'7', u'8', u'9', u'?', char16_t(27), char16_t(28), u'?', u'?', u'?'};

// Decodes 6-bit codes one at a time: the shift state and the capital flag of a label.
class SixBitDecoder {
public:
    // The character of the code, 0 for none; false when the code ends the label.
    bool next(uint32_t code, char16_t& out)
    {
        out = 0;
        // Codes 48 to 63 end the label even after a shift. Checking this first also keeps the
        // index into the 48-entry tables in range.
        if (code > 47)
            return false;
        // Shift and capital are taken and reset up front, so each lasts for exactly one code.
        // After a space, code 28 uses up the capital, and a letter behind the symbol comes out
        // small.
        const bool capital = m_capital;
        m_capital = false;
        const State state = m_state;
        m_state = normal;
        if (state == symbol) {
            out = symbolChars[code];
            return true;
        }
        if (state == lower) {
            out = lowerChars[code];
            return true;
        }
        if (code == 0) {
            out = u' ';
            m_capital = true;
        } else if (code <= 26) {
            // Code 1 gives A at the start of a label or right after a space, and a elsewhere.
            out = char16_t((capital ? u'A' : u'a') + code - 1);
        } else if (code == 27) {
            m_state = lower;
        } else if (code == 28) {
            m_state = symbol;
        } else if (code <= 31) {
            out = char16_t(code);
        } else if (code <= 41) {
            out = char16_t(u'0' + code - 32);
        } else {
            // Codes 42 to 47 become the characters 1 to 6, never 0, which would tell the caller
            // that the code gave no character.
            out = char16_t(code - 41);
        }
        return true;
    }

private:
    enum State { normal, symbol, lower };
    State m_state = normal;
    bool m_capital = true;
};

// Reads bits least significant first from a byte stream, through a cache of up to 64 bits
// that is topped up only when a read needs more than it holds.
class StreamBits {
public:
    StreamBits(const uint8_t* bytes, uint32_t length)
        : m_next(bytes)
        , m_end(bytes + length)
    {
    }
    // Counts cached and unread bits together. Callers must ask here before take, which does not
    // notice the end of the stream itself.
    bool has(uint64_t bits) const { return bits <= m_cached + uint64_t(m_end - m_next) * 8; }
    // The next count (at most 32) bits; the caller checked that they are there.
    uint32_t take(uint32_t count)
    {
        if (m_cached < count)
            fill();
        // The mask is built in 64 bits because a count of 32 would shift a 32-bit one by its full
        // width, which is undefined.
        const uint32_t value = uint32_t(m_cache & ((uint64_t(1) << count) - 1));
        m_cache >>= count;
        m_cached -= count;
        return value;
    }

private:
    // Called below 32 cached bits: away from the end, eight bytes at once bring the cache
    // to 56 bits or more; near it, the bytes that are left, one at a time.
    void fill()
    {
        if (m_end - m_next >= 8) {
            const uint8_t* p = m_next;
            // Assembling the word byte by byte makes it independent of the machine's byte order
            // and of the alignment of the stream.
            const uint64_t word = uint64_t(p[0]) | uint64_t(p[1]) << 8 | uint64_t(p[2]) << 16 |
                                  uint64_t(p[3]) << 24 | uint64_t(p[4]) << 32 | uint64_t(p[5]) << 40 |
                                  uint64_t(p[6]) << 48 | uint64_t(p[7]) << 56;
            // Only the whole bytes that fit above the cached bits count as read.
            const uint32_t whole = (63 - m_cached) >> 3;
            // With 5 bits cached, seven bytes fit and the count rises to 61, but the low three
            // bits of the eighth byte land above them too. They are the true next bits of the
            // stream, so the next fill ORs the same values over them and changes nothing.
            m_cache |= word << m_cached;
            m_next += whole;
            m_cached += 8 * whole;
            return;
        }
        // Above 56 cached bits a whole byte no longer fits, so the rest waits for a later fill.
        while (m_cached <= 56 && m_next != m_end) {
            m_cache |= uint64_t(*m_next++) << m_cached;
            m_cached += 8;
        }
    }

    const uint8_t* m_next;
    const uint8_t* m_end;
    uint64_t m_cache = 0;
    uint32_t m_cached = 0;
};

// The sign rule of one axis: every delta positive, every delta negative, or each with its own.
struct AxisSign {
    bool ownSign = false;
    bool negative = false;
};

// A first bit of 0 gives each delta its own sign; 1 then 0 makes all positive, 1 then 1 all
// negative. Both axes together take at most four bits, so the single byte of the shortest stream
// is enough.
AxisSign readAxisSign(StreamBits& bits)
{
    AxisSign sign;
    if (bits.take(1) == 1)
        sign.negative = bits.take(1) == 1;
    else
        sign.ownSign = true;
    return sign;
}

// Base 9 gives 11 bits, base 10 gives 2 * 10 - 9 + 2 = 13 and base 15 gives 23. An own sign adds
// one, so a width runs from 2 to 24 and stays within what take can deliver.
uint32_t axisBits(uint32_t base, const AxisSign& sign)
{
    if (base > 9)
        base = 2 * base - 9;
    return base + 2 + (sign.ownSign ? 1 : 0);
}

// One delta; false when the stream ends inside it.
bool readDelta(StreamBits& bits, uint32_t width, const AxisSign& sign, int32_t& delta)
{
    if (!bits.has(width))
        return false;
    if (!sign.ownSign) {
        const int32_t magnitude = int32_t(bits.take(width));
        delta = sign.negative ? -magnitude : magnitude;
        return true;
    }
    // With its own sign a delta is two's complement, except that the most negative pattern, half,
    // is reserved as the escape.
    const uint32_t half = 1u << (width - 1);
    uint32_t v = bits.take(width);
    // The escape: a value of exactly half carries half - 1 over to the next value.
    int64_t carried = 0;
    // With width 3, half is 4: a 4 carries 3, and a 2 after it gives 3 + 2 = 5, while a 7 after it
    // gives 7 - 8 - 3 = -4.
    while (v == half) {
        carried += v - 1;
        // The caller's check covers one value per axis, so each value after an escape needs its
        // own.
        if (!bits.has(width))
            return false;
        v = bits.take(width);
    }
    const int64_t value = v < half ? carried + v : int64_t(v) - 2 * int64_t(half) - carried;
    delta = int32_t(value);
    return true;
}

// Scales a delta to map units and wraps large positive results into the signed 24-bit range:
// 0xFFFF at shift 8 is 0xFFFF00, which becomes -256.
int32_t wrapDelta(int32_t delta, uint32_t shift)
{
    int32_t shifted = int32_t(uint32_t(delta) << shift);
    if (shifted >= 0x800000)
        shifted -= 0x1000000;
    return shifted;
}

// Turns 24-bit units into the finer units of the painter, 128 to one. The shift goes through
// unsigned so that negative coordinates keep their bit pattern.
gfx::Point mapPoint(int32_t x, int32_t y)
{
    return {int32_t(uint32_t(x) << 7), int32_t(uint32_t(y) << 7)};
}

// The centre is a 24-bit two's complement value, so 0xFFFFFF extends to -1. The offset counts
// steps of the subdivision's resolution: 3 at shift 4 moves the coordinate by 48.
int32_t subdivisionCoordinate(uint32_t centre, int32_t offset, uint32_t shift)
{
    const int32_t c = int32_t(centre >= 0x800000 ? centre | 0xFF000000 : centre);
    return int32_t(uint32_t(c) + (uint32_t(offset) << shift));
}

uint32_t rgnU16(const uint8_t* p)
{
    return p[0] | uint32_t(p[1]) << 8;
}

uint32_t rgnU24(const uint8_t* p)
{
    return rgnU16(p) | uint32_t(p[2]) << 16;
}

}

// Returns the number of points written, at most max. The first point is x0, y0 and takes nothing
// from the stream; each later one adds a delta per axis to the one before. Running out of bits is
// no error: the points decoded so far stand.
uint32_t decodeImgPolyline(const uint8_t* stream, uint32_t length, uint32_t shift, uint8_t header, bool extraBits,
    int32_t x0, int32_t y0, gfx::Point* out, uint32_t max)
{
    // The sign bits below are taken without asking, so an empty stream must leave here. The limit
    // on shift keeps the later 32-bit shifts defined.
    if (length == 0 || max == 0 || shift > 24)
        return 0;
    StreamBits bits(stream, length);
    const AxisSign xSign = readAxisSign(bits);
    const AxisSign ySign = readAxisSign(bits);
    // The low half of the header is the base for x, the high half for y: 0x53 gives base 3 for x
    // and 5 for y.
    const uint32_t xBits = axisBits(header & 15, xSign);
    const uint32_t yBits = axisBits(header >> 4, ySign);
    const uint32_t pointBits = (extraBits ? 1 : 0) + xBits + yBits;

    uint32_t written = 0;
    out[written++] = mapPoint(x0, y0);
    int32_t x = x0;
    int32_t y = y0;
    // Bits too few for another point are left over at the end. An escape can still run out inside
    // the loop, and then the half-read point is dropped.
    while (written < max && bits.has(pointBits)) {
        // The value is not needed, but the bit must be consumed or both deltas would be read one
        // bit off.
        if (extraBits)
            bits.take(1);
        int32_t dx = 0;
        int32_t dy = 0;
        if (!readDelta(bits, xBits, xSign, dx) || !readDelta(bits, yBits, ySign, dy))
            break;
        x = int32_t(uint32_t(x) + uint32_t(wrapDelta(dx, shift)));
        y = int32_t(uint32_t(y) + uint32_t(wrapDelta(dy, shift)));
        out[written++] = mapPoint(x, y);
    }
    return written;
}

// Labels.

uint32_t GarminImgMap::decodeLabel(uint32_t position, char16_t* out) const
{
    out[0] = 0;
    if (!m_image || m_labelShift >= 32)
        return 0;
    // Shifted in 64 bits, since a 22-bit position with a large shift does not fit in 32.
    uint64_t offset = uint64_t(position) << m_labelShift;
    const uint64_t imageLeft = m_imageSize - m_labelData;
    uint32_t count = 0;
    if (m_labelEncoding == 0) {
        SixBitDecoder decoder;
        // The last group may run past the label data; the image bounds it.
        while (offset < m_labelDataLength && offset + 3 <= imageLeft) {
            const uint8_t* g = m_image + m_labelData + offset;
            // Three bytes hold four codes, high bits first: 04 20 C4 splits into 1, 2, 3, 4, which
            // reads "Abcd" at the start of a label.
            const uint32_t codes[4] = {uint32_t(g[0] >> 2), uint32_t((g[0] & 3) << 4 | g[1] >> 4),
                uint32_t((g[1] & 15) << 2 | g[2] >> 6), uint32_t(g[2] & 63)};
            for (uint32_t code : codes) {
                char16_t c = 0;
                if (!decoder.next(code, c)) {
                    out[count] = 0;
                    return count;
                }
                if (c != 0 && count < maxLabelLength)
                    out[count++] = c;
            }
            offset += 3;
        }
        out[count] = 0;
        return count;
    }
    if (offset >= m_labelDataLength)
        return 0;
    const uint8_t* bytes = m_image + m_labelData + offset;
    uint32_t n = 0;
    // The limit counts bytes, not characters, so a UTF-8 label with multi-byte sequences may come
    // out shorter than 63 characters.
    while (n < maxLabelLength && offset + n < m_labelDataLength && bytes[n] != 0)
        ++n;
    os::String text;
    imgtext::decode(text, m_codePage, bytes, n);
    return text.copyTo(out, maxLabelLength + 1);
}

uint32_t GarminImgMap::composeLabel(uint32_t viewLevel, uint32_t kind, uint16_t type, uint32_t position,
    char16_t* text) const
{
    text[0] = 0;
    char16_t name[maxLabelLength + 1];
    const uint32_t n = decodeLabel(position, name);
    LabelSpan span;
    // Elevations and depths of these maps are in feet.
    return decodeMapLabel(std::min<uint32_t>(kind, 2), type, 1, viewLevel <= 11 ? 1 : 0, name, n, text,
        maxLabelLength + 1, span, UnitSettings());
}

int32_t GarminImgMap::objectLabel(uint32_t viewLevel, uint32_t objectKind, uint16_t type, uint32_t labelPosition,
    char16_t* label, LabelResult&, LabelContext*)
{
    if (!label)
        return 0;
    return int32_t(composeLabel(viewLevel, objectKind, type, labelPosition, label));
}

// Without bit 22 the reference is itself the label offset; with it, the offset is fetched from a
// point-information record. Position 0 means no label to the callers, while false means the
// reference leads outside the data.
bool GarminImgMap::pointLabel(uint32_t reference, uint32_t& position) const
{
    position = reference & labelMask;
    if (!(reference & 0x400000) || m_poiData == 0)
        return true;
    // The offset into the point-information records is not scaled by the label shift. The
    // label's 22 bits are the first three bytes of the record.
    if (uint64_t(position) + 3 > m_poiSize)
        return false;
    position = u24(m_poiData + position) & labelMask;
    return true;
}

// Here bit 23 is the flag for the indirect way, and unlike for points the record offset is scaled:
// with a net shift of 1, position 0x10 is byte 0x20 of the net data.
bool GarminImgMap::polyLabel(uint32_t reference, uint32_t& position) const
{
    position = reference & labelMask;
    if (!(reference & 0x800000) || m_netData == 0)
        return true;
    if (m_netShift >= 32)
        return false;
    const uint64_t record = m_netData + (uint64_t(position) << m_netShift);
    if (record + 20 >= m_imageSize)
        return false;
    position = u32(record) & labelMask;
    return true;
}

// Records.

bool GarminImgMap::readPoint(uint32_t position, uint32_t end, bool shortPoint, const ImgSubdivision& subdivision,
    PointRecord& out) const
{
    if (uint64_t(position) + 8 > end)
        return false;
    const uint8_t* r = m_image + m_rgnData + position;
    out.label = rgnU24(r + 1);
    // Bit 23 of a full point's label reference announces a ninth byte with the subtype. A short
    // point has none, so the bit is ignored there and its record is 8 bytes.
    const bool subtype = !shortPoint && (out.label & 0x800000);
    out.size = subtype ? 9 : 8;
    // The size is known only now, so the ninth byte needs its own check before it is read.
    if (uint64_t(position) + out.size > end)
        return false;
    // Type byte 0x2A with subtype 3 gives 0x2A03; without a subtype the low byte is 0.
    out.typeCode = uint16_t(r[0] << 8 | (subtype ? r[8] : 0));
    // Clearing the flags makes pointLabel take a short point's reference as a direct label offset.
    // Full points keep them for that call.
    if (shortPoint)
        out.label &= labelMask;
    const int32_t dx = int16_t(rgnU16(r + 4));
    const int32_t dy = int16_t(rgnU16(r + 6));
    out.point = mapPoint(subdivisionCoordinate(subdivision.centreX, dx, subdivision.shift),
        subdivisionCoordinate(subdivision.centreY, dy, subdivision.shift));
    return true;
}

bool GarminImgMap::readPoly(uint32_t position, uint32_t end, bool line, const ImgSubdivision& subdivision,
    PolyRecord& out) const
{
    if (uint64_t(position) + 9 > end)
        return false;
    const uint8_t* r = m_image + m_rgnData + position;
    // The top bit of the type byte makes the stream length two bytes, which moves the stream
    // header from byte 9 to byte 10. Bit 6 is the direction for a line but part of the type for an
    // area.
    const bool longLength = r[0] & 0x80;
    out.type = uint8_t(line ? r[0] & 0x3F : r[0] & 0x7F);
    out.direction = line && (r[0] & 0x40);
    out.reference = rgnU24(r + 1);
    out.extraBits = line && (out.reference & 0x400000);
    out.x0 = subdivisionCoordinate(subdivision.centreX, int16_t(rgnU16(r + 4)), subdivision.shift);
    out.y0 = subdivisionCoordinate(subdivision.centreY, int16_t(rgnU16(r + 6)), subdivision.shift);
    const uint32_t headerSize = longLength ? 11 : 10;
    // The bytes read so far lie within the first check; the length and stream header may not.
    if (uint64_t(position) + headerSize > end)
        return false;
    out.streamLength = longLength ? rgnU16(r + 8) : r[8];
    out.streamHeader = longLength ? r[10] : r[9];
    out.streamStart = position + headerSize;
    // Length bytes 2C 01 in the long form mean 300, so the record takes 311 bytes. Refusing a
    // record that passes the end keeps the stream decoder inside the subdivision's data.
    out.size = headerSize + out.streamLength;
    return uint64_t(position) + out.size <= end;
}

// Drawing.

uint32_t GarminImgMap::chooseLevel(uint32_t bits) const
{
    // The last level that fits wins, so levels are expected from coarse to fine. With a flagged
    // level and then 16, 20 and 24 bits, a request for 18 gives level 1, and so does a request for
    // 10, because the flagged level hands on to its successor. The final clamp covers a flag on
    // the last level.
    uint32_t level = 0;
    for (uint32_t i = 0; i < m_levelCount; ++i) {
        // A level with the pass-over flag is never chosen itself.
        if (levelByte(i) & 0x80)
            level = i + 1;
        else if (levelBits(i) <= bits)
            level = i;
    }
    return m_levelCount == 0 ? 0 : std::min(level, m_levelCount - 1);
}

bool GarminImgMap::subdivisionDrawn(const MapPainter& painter, const ImgSubdivision& subdivision, uint32_t level,
    uint32_t kind, int32_t minimumPixels) const
{
    // Level, kind and length are tested first, which spares the painter's tests for most
    // unsuitable subdivisions and keeps the start and length of an absent kind from being used.
    return subdivision.level == level && subdivision.has(kind) && subdivision.length[kind] > 0 &&
        painter.isRectVisible(subdivision.rect) && painter.isRectLargeEnough(subdivision.rect, minimumPixels);
}

void GarminImgMap::drawPolys(MapPainter& painter, const ImgSubdivision& subdivision, bool lines)
{
    const uint32_t kind = lines ? ImgSubdivision::lines : ImgSubdivision::areas;
    const uint32_t end = subdivision.start[kind] + subdivision.length[kind];
    const int32_t minimumPixels = 2 * int32_t(painter.settings().uiScale);
    const uint32_t viewLevel = painter.view() ? painter.view()->levelIndex() : 0;
    gfx::Point points[drawBufferPoints];
    char16_t label[maxLabelLength + 1];
    for (uint32_t at = subdivision.start[kind]; at < end;) {
        PolyRecord record;
        // The next record is found only through this one's size, so after an unreadable record
        // there is nowhere to resume.
        if (!readPoly(at, end, lines, subdivision, record))
            return;
        // Advancing before the filters lets each continue below move on to the next record instead
        // of reading this one forever.
        at += record.size;
        if (!lines && (record.type == 0x4A || record.type == 0x4B || (record.type >= 1 && record.type <= 3)))
            continue;
        const uint32_t count = decodeImgPolyline(m_image + m_rgnData + record.streamStart, record.streamLength,
            subdivision.shift, record.streamHeader, record.extraBits, record.x0, record.y0, points,
            drawBufferPoints);
        // A line needs two points and an area three to have an extent.
        if (count < (lines ? 2u : 3u))
            continue;
        gfx::Rect bounds;
        bounds.setEmpty();
        bounds.extendByPoints(points, int32_t(count));
        if (!painter.isRectVisible(bounds) || !painter.isRectLargeEnough(bounds, minimumPixels))
            continue;
        uint32_t position = 0;
        if (!polyLabel(record.reference, position))
            return;
        // The buffer is shared by all records, so it is emptied here or an unnamed object would
        // show the name of the one before.
        label[0] = 0;
        // Most lines of a wide view are too short to carry their names: compose only the
        // labels the painter places.
        if (position != 0 && (!lines || painter.placesLineLabel(record.type, 0, bounds)))
            composeLabel(viewLevel, lines ? 1 : 2, record.type, position, label);
        if (lines) {
            painter.addLine(record.type, 0, points, count, bounds, record.direction ? 1 : 0, LabelCodes(), label,
                nullptr, position, this);
        } else {
            painter.addArea(record.type, points, count, bounds, label, nullptr, position, this, false);
        }
    }
}

void GarminImgMap::drawPoints(MapPainter& painter, const ImgSubdivision& subdivision, bool shortPoints)
{
    const uint32_t kind = shortPoints ? ImgSubdivision::shortPoints : ImgSubdivision::points;
    const uint32_t end = subdivision.start[kind] + subdivision.length[kind];
    const uint32_t viewLevel = painter.view() ? painter.view()->levelIndex() : 0;
    char16_t label[maxLabelLength + 1];
    for (uint32_t at = subdivision.start[kind]; at < end;) {
        PointRecord record;
        if (!readPoint(at, end, shortPoints, subdivision, record))
            return;
        at += record.size;
        // Filtering before the label is resolved saves the text decoding for points that are not
        // drawn.
        if (!painter.isPointVisible(record.point) || (!shortPoints && !painter.isPointTypeShown(record.typeCode)))
            continue;
        uint32_t position = 0;
        if (!pointLabel(shortPoints ? record.label & labelMask : record.label, position))
            return;
        label[0] = 0;
        if (position != 0)
            composeLabel(viewLevel, 0, record.typeCode, position, label);
        painter.addPoint(record.typeCode, record.point, label, nullptr, position, this, 0);
    }
}

void GarminImgMap::drawPass(MapPainter& painter, OnlineDataLayer*, uint32_t)
{
    if (!m_image || m_levelCount == 0 || !painter.isRectVisible(rect()))
        return;
    const uint32_t level = chooseLevel(painter.view() ? painter.view()->scaleValue() : 0);
    // Reported counting from the finest level: with five levels, index 1 is reported as 3 and
    // index 4 as 0.
    RenderStatistics::mapLevel = int32_t(m_levelCount - 1 - level);
    RenderStatistics::mapLevelBits = levelBits(level);
    const int32_t minimumPixels = 2 * int32_t(painter.settings().uiScale);
    // Pass 2 draws the areas, pass 1 the lines and pass 0 the points, so each call handles one
    // sort of object.
    if (painter.pass() == 2 || painter.pass() == 1) {
        const bool lines = painter.pass() == 1;
        const uint32_t kind = lines ? ImgSubdivision::lines : ImgSubdivision::areas;
        for (const ImgSubdivision& s : m_subdivisions) {
            if (subdivisionDrawn(painter, s, level, kind, minimumPixels))
                drawPolys(painter, s, lines);
        }
        return;
    }
    if (painter.pass() != 0)
        return;
    for (uint32_t kind : {uint32_t(ImgSubdivision::points), uint32_t(ImgSubdivision::shortPoints)}) {
        for (const ImgSubdivision& s : m_subdivisions) {
            if (subdivisionDrawn(painter, s, level, kind, minimumPixels))
                drawPoints(painter, s, kind == ImgSubdivision::shortPoints);
        }
    }
}

// Objects near a point.

ObjectHitList* GarminImgMap::findObjectsNear(uint8_t viewLevel, bool finest, int32_t x, int32_t y,
    float radiusMetres, const ObjectTypeSet& types, const char16_t*, Progress*)
{
    // Null means that no search was possible; a search that finds nothing still returns a list, an
    // empty one.
    if (!m_image || m_levelCount == 0 || !types.hasAny(0))
        return nullptr;
    const gfx::Point centre{x, y};
    const int64_t cosine = MapMetrics::cosLatitude(y);
    const int64_t cosineSquared = cosine * cosine;
    const gfx::Rect area = MapMetrics::rectAroundPoint(centre, radiusMetres);
    // The radius in map units is half the height of the area, because latitude units, unlike those
    // of longitude, do not shrink towards the poles.
    const float r = float((int64_t(area.maxY) - area.minY) / 2);
    const float r2 = r * r;
    const uint32_t level = finest ? m_levelCount - 1 : chooseLevel(viewLevel);

    std::vector<GarminImgHitList::Hit> hits;
    for (uint32_t kind : {uint32_t(ImgSubdivision::points), uint32_t(ImgSubdivision::shortPoints)}) {
        for (uint32_t i = 0; i < m_subdivisions.size(); ++i) {
            const ImgSubdivision& s = m_subdivisions[i];
            if (s.level != level || !s.has(kind) || !gfx::Rect::intersectsInclusive(s.rect, area))
                continue;
            const uint32_t end = s.start[kind] + s.length[kind];
            PointRecord record;
            // An unreadable record ends the search in this subdivision only; the others are still
            // searched.
            for (uint32_t at = s.start[kind]; at < end && readPoint(at, end, kind == 1, s, record);
                 at += record.size) {
                if (!types.contains(0, record.typeCode) || !gfx::Rect::contains(area, record.point))
                    continue;
                const float dx = float(int64_t(record.point.x) - x);
                const float dy = float(int64_t(record.point.y) - y);
                // The cosine carries 15 fraction bits, so its square is divided by 2^30. At 60
                // degrees it is 16384, the factor is 1/4, and a dx of 100 counts like a dy of 50.
                const float d2 = dx * dx * float(cosineSquared) / float(int64_t(1) << 30) + dy * dy;
                if (d2 <= r2)
                    hits.push_back({i, at, kind});
            }
        }
    }
    return new (std::nothrow) GarminImgHitList(*this, std::move(hits));
}

GarminImgHitList::GarminImgHitList(GarminImgMap& map, std::vector<Hit> hits)
    : m_map(map)
    , m_hits(std::move(hits))
{
}

uint32_t GarminImgHitList::itemPoints(const FoundObject& object, gfx::Point* out, uint32_t max)
{
    // A point object has a single position, so one element of room is enough.
    if (!out || max == 0 || object.kind != 0)
        return 0;
    out[0] = object.labelPoint;
    return 1;
}

bool GarminImgHitList::item(uint32_t index, FoundObject& out, uint32_t)
{
    if (index >= m_hits.size())
        return false;
    // The hit is an index and an offset into the map's data, so it is valid only while the map's
    // subdivisions stay as they were during the search.
    const Hit& hit = m_hits[index];
    const ImgSubdivision& s = m_map.subdivisions()[hit.subdivision];
    const uint32_t end = s.start[hit.kind] + s.length[hit.kind];
    GarminImgMap::PointRecord record;
    if (!m_map.readPoint(hit.record, end, hit.kind == ImgSubdivision::shortPoints, s, record))
        return false;
    out.kind = 0;
    out.labelPoint = record.point;
    out.nearestPoint = record.point;
    out.type = record.typeCode;
    // The bits of resolution left of 24: a shift of 4 gives 20.
    out.precision = uint8_t(24 - s.shift);
    uint32_t position = 0;
    if (!m_map.pointLabel(record.label, position))
        return false;
    out.name = os::String();
    if (position != 0) {
        // Room for the longest label and its terminator, as decodeLabel requires.
        char16_t name[64];
        const uint32_t n = m_map.decodeLabel(position, name);
        out.name = os::String(name, n);
    }
    return true;
}
