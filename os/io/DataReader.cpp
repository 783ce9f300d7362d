#include "os/io/DataReader.h"

#include "os/core/ByteOrder.h"
#include "os/io/IOExceptions.h"
#include "os/io/InputStream.h"
#include "os/core/String.h"
#include "os/core/StringBuffer.h"
#include "os/text/TextConversion.h"
#include "os/core/Types.h"

#include <cstdlib>
#include <cstring>

namespace os {

namespace {

constexpr uint32_t replacementChar = 0xFFFD;
constexpr uint32_t byteOrderMark = 0xFEFF;
constexpr uint32_t swappedByteOrderMark = 0xFFFE;

// What the marker bits of the lead and trailing bytes add up to, per trailing count.
constexpr uint32_t utf8Offsets[6] = {0x00000000, 0x00003080, 0x000E2080,
                                     0x03C82080, 0xFA082080, 0x82082080};
// The smallest value that needs that many trailing bytes; anything less is overlong.
constexpr uint32_t utf8Minimum[3] = {0x00, 0x80, 0x800};

bool isSurrogate(uint32_t c)
{
    return c >= 0xD800 && c <= 0xDFFF;
}

// Appends units to the string, growing its capacity by doubling.
void appendUnits(String& out, const Char* units, uint32_t count)
{
    if (count == 0)
        return;
    const uint32_t length = out.length();
    // Lengths stay below npos, as the string itself insists.
    if (count >= npos - length)
        std::abort();
    const uint32_t needed = length + count;
    uint32_t capacity = out.capacity();
    if (capacity < needed) {
        capacity = capacity < 8 ? 16 : capacity * 2;
        if (capacity < needed)
            capacity = needed;
    }
    StringBuffer window(out, capacity, needed);
    std::memcpy(window.buffer() + length, units, count * sizeof(Char));
}

// Collects characters in a local block and appends them to a string in runs.
class UnitCollector {
public:
    explicit UnitCollector(String& out) : m_out(out) {}
    ~UnitCollector() { flush(); }

    void add(uint32_t c)
    {
        if (m_count == sizeof(m_units) / sizeof(m_units[0]))
            flush();
        m_units[m_count++] = Char(c);
    }

    void flush()
    {
        appendUnits(m_out, m_units, m_count);
        m_count = 0;
    }

private:
    String& m_out;
    Char m_units[255];
    uint32_t m_count = 0;
};

}

DataReader::DataReader(InputStream& stream) : m_stream(&stream) {}

DataReader::DataReader(InputStream& stream, uint64_t byteOffset) : m_stream(&stream)
{
    m_stream->seek(int64_t(byteOffset), seekStart);
}

void DataReader::readExactly(void* buffer, uint32_t count)
{
    auto* bytes = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    // A stream may deliver less than asked before its end (a socket); only 0 ends it.
    while (done < count) {
        const uint32_t got = m_stream->read(bytes + done, count - done);
        if (got == 0)
            throw EOFException();
        done += got;
    }
}

uint8_t DataReader::readByte()
{
    const int32_t byte = m_stream->readByte();
    if (byte < 0 || byte > 0xFF)
        throw EOFException();
    return uint8_t(byte);
}

int32_t DataReader::readInt16()
{
    return int16_t(readUInt16());
}

uint32_t DataReader::readUInt16()
{
    uint8_t b[2];
    readExactly(b, 2);
    return loadU16(b);
}

int32_t DataReader::readInt32()
{
    uint8_t b[4];
    readExactly(b, 4);
    return int32_t(loadU32(b));
}

uint32_t DataReader::readUInt32()
{
    return m_stream->readUInt32();
}

int64_t DataReader::readInt64()
{
    uint8_t b[8];
    readExactly(b, 8);
    return int64_t(loadU64(b));
}

uint32_t DataReader::readVarUInt()
{
    uint32_t value = 0;
    for (uint32_t shift = 0; shift < 28; shift += 7) {
        // Unsigned on purpose: the end-of-data -1 counts as a byte 0xFF, high bit set.
        const uint32_t byte = uint32_t(m_stream->readByte());
        if (byte < 0x80)
            return value + (byte << shift);
        value += (byte & 0x7F) << shift;
    }
    const uint32_t last = uint32_t(m_stream->readByte());
    return value + (last << 28);
}

uint32_t DataReader::read(void* buffer, uint32_t count)
{
    return m_stream->read(buffer, count);
}

void DataReader::readString(String& out, bool longForm)
{
    uint32_t count = 0;
    if (longForm) {
        count = m_stream->readUInt32();
    } else {
        uint8_t length = 0;
        readExactly(&length, 1);
        count = length;
    }
    out.clear();
    // The units come in runs, so a damaged length costs no more memory than the data
    // really holds before the end is reached.
    uint8_t bytes[512];
    Char units[256];
    bool terminated = false;
    while (count > 0) {
        const uint32_t run = count < 256 ? count : 256;
        readExactly(bytes, run * 2);
        count -= run;
        if (terminated)
            continue;
        uint32_t kept = 0;
        while (kept < run) {
            const Char unit = Char(bytes[2 * kept] | bytes[2 * kept + 1] << 8);
            if (unit == 0) {
                terminated = true;
                break;
            }
            units[kept++] = unit;
        }
        appendUnits(out, units, kept);
    }
}

void DataReader::skipToAlignment(uint32_t n)
{
    if (n <= 1)
        return;
    const uint64_t pad = (n - m_stream->position() % n) % n;
    if (pad > 0)
        m_stream->seek(int64_t(pad), seekCurrent);
}

int32_t DataReader::nextTextByte()
{
    // Asking first keeps a stream that throws at its end (the memory stream) quiet.
    if (m_stream->isEOF())
        return -1;
    const int32_t byte = m_stream->readByte();
    return byte < 0 || byte > 0xFF ? -1 : byte;
}

uint32_t DataReader::readUtf8Char()
{
    for (;;) {
        if (m_stream->isEOF())
            return endOfData;
        const int32_t peeked = m_stream->peekByte();
        if (peeked < 0 || peeked > 0xFF)
            return endOfData;
        const int32_t lead = nextTextByte();
        if (lead < 0)
            return endOfData;
        const uint32_t trailing = utf8TrailingBytes(uint8_t(lead));
        uint32_t value = uint32_t(lead);
        for (uint32_t i = 0; i < trailing; ++i) {
            // A byte that cannot continue the sequence is left for the next character, so a
            // damaged sequence never swallows a line end.
            if (m_stream->isEOF())
                return replacementChar;
            const int32_t next = m_stream->peekByte();
            if (next < 0x80 || next > 0xBF)
                return replacementChar;
            const int32_t byte = nextTextByte();
            if (byte < 0)
                return replacementChar;
            value = (value << 6) + uint32_t(byte);
        }
        value -= utf8Offsets[trailing];
        // Four bytes and more only ever hold characters beyond U+FFFF, which one unit
        // cannot return; a value short of its length's minimum is an overlong form.
        if (trailing >= 3 || value < utf8Minimum[trailing])
            return replacementChar;
        if (value == byteOrderMark)
            continue;
        if (value > 0xFFFF || isSurrogate(value))
            return replacementChar;
        return value;
    }
}

uint32_t DataReader::readUtf16Char()
{
    for (;;) {
        const int32_t first = nextTextByte();
        if (first < 0)
            return endOfData;
        const int32_t second = nextTextByte();
        if (second < 0)
            return endOfData;
        const uint32_t unit = m_encoding == encodingUtf16BE ? uint32_t(first << 8 | second)
                                                            : uint32_t(first | second << 8);
        if (m_encoding == encodingUtf16)
            m_encoding = unit == swappedByteOrderMark ? encodingUtf16BE : encodingUtf16LE;
        if (unit == byteOrderMark || unit == swappedByteOrderMark)
            continue;
        return unit;
    }
}

uint32_t DataReader::readChar()
{
    if (m_encoding == encodingUtf8)
        return readUtf8Char();
    if (m_encoding <= encodingUtf16LE)
        return readUtf16Char();
    return endOfData;
}

void DataReader::readCharsWith(String& out, uint32_t n, uint32_t (DataReader::*next)())
{
    out.clear();
    UnitCollector collector(out);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t c = (this->*next)();
        if (c == 0 || c == endOfData)
            break;
        collector.add(c);
    }
}

void DataReader::readUtf8Chars(String& out, uint32_t n)
{
    readCharsWith(out, n, &DataReader::readUtf8Char);
}

void DataReader::readUtf16Chars(String& out, uint32_t n)
{
    readCharsWith(out, n, &DataReader::readUtf16Char);
}

void DataReader::readChars(String& out, uint32_t n)
{
    if (m_encoding == encodingUtf8)
        readUtf8Chars(out, n);
    else if (m_encoding <= encodingUtf16LE)
        readUtf16Chars(out, n);
    else
        out.clear();
}

uint32_t DataReader::readTextChar()
{
    return m_encoding == encodingUtf8 ? readUtf8Char() : readUtf16Char();
}

void DataReader::readLine(String& out)
{
    out.clear();
    uint32_t c = readTextChar();
    if (c == endOfData)
        return;
    UnitCollector collector(out);
    bool heldCR = false;
    while (c != 0) {
        if (c == '\n')
            break;
        if (c == '\r' && !heldCR) {
            heldCR = true;
            c = readTextChar();
            if (c == endOfData)
                break;
            continue;
        }
        if (c == '\r') {
            collector.add('\r');
            collector.add('\r');
        } else {
            if (heldCR)
                collector.add('\r');
            collector.add(c);
        }
        heldCR = false;
        c = readTextChar();
        if (c == endOfData)
            break;
    }
}

}
