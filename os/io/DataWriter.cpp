/*
 * Turns integers and text into bytes for a borrowed output stream, either directly or gathered in
 * a BlockWriter when strings and repeated characters are written. writeText picks UTF-8 or UTF-16
 * by the stored encoding, and the line writers and vprintf go through it. The two encode functions
 * produce the bytes of one character and know nothing of streams. A pending byte-order mark goes
 * out only through writeUtf16 or writeByteOrderMark, so it has to be requested before the first
 * UTF-16 text.
 */
#include "os/io/DataWriter.h"

#include "os/text/Format.h"
#include "os/io/OutputStream.h"
#include "os/core/String.h"

#include <cstring>

namespace os {

namespace {

constexpr uint32_t shortFormLimit = 255;
constexpr uint32_t maxAsciiFormatted = 512;

bool isHighSurrogate(uint32_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool isLowSurrogate(uint32_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// The part of a text that a start and a count (npos: to the end) select.
uint32_t selectedCount(const String& text, uint32_t start, uint32_t count)
{
    const uint32_t length = text.length();
    // A start at or past the end selects nothing, which also keeps the subtraction below from
    // wrapping. With length 10, start 7 and count npos, 3 units are left and 3 is returned.
    if (start >= length)
        return 0;
    return count > length - start ? length - start : count;
}

// Gathers bytes and hands them to the stream in blocks.
class BlockWriter {
public:
    explicit BlockWriter(OutputStream& stream) : m_stream(stream) {}

    // One call must bring no more than the 1024 bytes of the block, since the flush makes room but
    // does not split the input; the callers here pass at most 4. Each user has to end with flush,
    // or the bytes still in the block are lost.
    void add(const uint8_t* bytes, uint32_t count)
    {
        if (m_fill + count > sizeof(m_block))
            flush();
        std::memcpy(m_block + m_fill, bytes, count);
        m_fill += count;
    }

    // Not in the destructor: a write error must reach the caller, not end the process.
    void flush()
    {
        if (m_fill > 0)
            writeAll(m_stream, m_block, m_fill);
        m_fill = 0;
    }

private:
    OutputStream& m_stream;
    uint8_t m_block[1024];
    uint32_t m_fill = 0;
};

}

const String& lineEnd()
{
    static const String text(u"\r\n");
    return text;
}

uint32_t encodeUtf8Char(uint32_t codePoint, uint8_t* out)
{
    if (codePoint < 0x80) {
        out[0] = uint8_t(codePoint);
        return 1;
    }
    if (codePoint < 0x800) {
        out[0] = uint8_t(0xC0 | codePoint >> 6);
        out[1] = uint8_t(0x80 | (codePoint & 0x3F));
        return 2;
    }
    // Replaced before the length is chosen, so that U+FFFD takes the three-byte branch below.
    if ((codePoint >= 0xD800 && codePoint <= 0xDFFF) || codePoint >= 0x110000)
        codePoint = 0xFFFD;
    if (codePoint < 0x10000) {
        // U+20AC gives E2 82 AC: the top four bits are 2, the middle six are 2 and the low six are
        // 0x2C.
        out[0] = uint8_t(0xE0 | codePoint >> 12);
        out[1] = uint8_t(0x80 | (codePoint >> 6 & 0x3F));
        out[2] = uint8_t(0x80 | (codePoint & 0x3F));
        return 3;
    }
    out[0] = uint8_t(0xF0 | codePoint >> 18);
    out[1] = uint8_t(0x80 | (codePoint >> 12 & 0x3F));
    out[2] = uint8_t(0x80 | (codePoint >> 6 & 0x3F));
    out[3] = uint8_t(0x80 | (codePoint & 0x3F));
    return 4;
}

// Bits above the low 16 are dropped, so a code point beyond U+FFFF has to be split into surrogates
// by the caller.
uint32_t encodeUtf16Unit(uint32_t unit, uint8_t* out, uint32_t byteOrder)
{
    if (byteOrder == encodingUtf16BE) {
        out[0] = uint8_t(unit >> 8);
        out[1] = uint8_t(unit);
    } else {
        out[0] = uint8_t(unit);
        out[1] = uint8_t(unit >> 8);
    }
    return 2;
}

DataWriter::DataWriter(OutputStream& stream) : m_stream(&stream) {}

void DataWriter::setEncoding(uint32_t encoding)
{
    // m_encoding never holds encodingUtf16, so the text writers test only for UTF-8 and the two
    // fixed byte orders. An unknown value is kept as it is and makes writeText return false.
    m_encoding = encoding == encodingUtf16 ? encodingUtf16LE : encoding;
}

void DataWriter::writeByteRepeated(uint8_t byte, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i)
        m_stream->writeByte(byte);
}

void DataWriter::writeInt16(int32_t value)
{
    // Only the low 16 bits are stored: -2 becomes FE FF, and so does 65534.
    const uint8_t bytes[2] = {uint8_t(value), uint8_t(uint32_t(value) >> 8)};
    writeAll(*m_stream, bytes, 2);
}

void DataWriter::writeInt32(int32_t value)
{
    const uint32_t v = uint32_t(value);
    const uint8_t bytes[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    writeAll(*m_stream, bytes, 4);
}

void DataWriter::writeInt64(int64_t value)
{
    uint64_t v = uint64_t(value);
    uint8_t bytes[8];
    for (uint8_t& byte : bytes) {
        byte = uint8_t(v);
        v >>= 8;
    }
    writeAll(*m_stream, bytes, 8);
}

void DataWriter::write(const void* buffer, uint32_t count)
{
    writeAll(*m_stream, buffer, count);
}

void DataWriter::writeString(const String& text, bool longForm)
{
    uint32_t count = text.length();
    const Char* units = text.c_str();
    BlockWriter block(*m_stream);
    if (longForm) {
        const uint8_t length[4] = {uint8_t(count), uint8_t(count >> 8), uint8_t(count >> 16),
                                   uint8_t(count >> 24)};
        block.add(length, 4);
    } else {
        // A length byte taken mod 256 would make the rest of the file unreadable.
        if (count > shortFormLimit) {
            count = shortFormLimit;
            // Unit 254 would be the last one kept. If it is a high surrogate, its partner lies
            // beyond the cut, so 254 units are written instead of 255.
            if (isHighSurrogate(units[count - 1]))
                --count;
        }
        const uint8_t length = uint8_t(count);
        block.add(&length, 1);
    }
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t bytes[2];
        encodeUtf16Unit(units[i], bytes, encodingUtf16LE);
        block.add(bytes, 2);
    }
    block.flush();
}

void DataWriter::padToAlignment(uint32_t n)
{
    if (n <= 1)
        return;
    // The outer modulo turns a full step into none. With n 4, position 10 gives (4 - 2) % 4 = 2
    // bytes, and position 8 gives 4 % 4 = 0.
    uint64_t pad = (n - m_stream->position() % n) % n;
    static const uint8_t zeros[256] = {};
    while (pad > 0) {
        const uint32_t step = pad < sizeof(zeros) ? uint32_t(pad) : uint32_t(sizeof(zeros));
        writeAll(*m_stream, zeros, step);
        pad -= step;
    }
}

void DataWriter::writeByteOrderMark()
{
    // Cleared before writing, so a stream that throws does not leave the mark pending for a second
    // attempt.
    m_bomPending = false;
    static const uint8_t utf8Mark[3] = {0xEF, 0xBB, 0xBF};
    static const uint8_t bigEndianMark[2] = {0xFE, 0xFF};
    static const uint8_t littleEndianMark[2] = {0xFF, 0xFE};
    if (m_encoding == encodingUtf8)
        writeAll(*m_stream, utf8Mark, 3);
    else if (m_encoding == encodingUtf16BE)
        writeAll(*m_stream, bigEndianMark, 2);
    else if (m_encoding == encodingUtf16LE)
        writeAll(*m_stream, littleEndianMark, 2);
}

void DataWriter::writeUtf8Char(uint32_t codePoint)
{
    uint8_t bytes[4];
    writeAll(*m_stream, bytes, encodeUtf8Char(codePoint, bytes));
}

void DataWriter::writeUtf16Char(uint32_t unit)
{
    uint8_t bytes[2];
    writeAll(*m_stream, bytes, encodeUtf16Unit(unit, bytes, m_encoding));
}

uint32_t DataWriter::writeUtf8(const String& text, uint32_t start, uint32_t count)
{
    count = selectedCount(text, start, count);
    // With nothing selected, start may lie beyond the text, so the pointer then stays at its
    // beginning.
    const Char* units = text.c_str() + (count > 0 ? start : 0);
    BlockWriter block(*m_stream);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t codePoint = units[i];
        // The partner must lie inside the selected range. A pair split by the end of the range
        // counts as unpaired, and encodeUtf8Char replaces its first half.
        if (isHighSurrogate(codePoint) && i + 1 < count && isLowSurrogate(units[i + 1])) {
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (units[i + 1] - 0xDC00u);
            ++i;
        }
        uint8_t bytes[4];
        block.add(bytes, encodeUtf8Char(codePoint, bytes));
    }
    block.flush();
    // Counts units taken from the text, not bytes written, which lets writeText compare it with
    // the text's length.
    return count;
}

uint32_t DataWriter::writeUtf16(const String& text, uint32_t start, uint32_t count)
{
    // Comes before the selection, so even an empty text sends out a pending mark.
    if (m_bomPending)
        writeByteOrderMark();
    count = selectedCount(text, start, count);
    const Char* units = text.c_str() + (count > 0 ? start : 0);
    BlockWriter block(*m_stream);
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t bytes[2];
        // Units are copied one by one without pairing, so a lone surrogate reaches the stream
        // unchanged, unlike in writeUtf8.
        block.add(bytes, encodeUtf16Unit(units[i], bytes, m_encoding));
    }
    block.flush();
    return count;
}

void DataWriter::writeCharRepeated(uint32_t c, uint32_t n)
{
    uint8_t bytes[4];
    uint32_t size = 0;
    if (m_encoding == encodingUtf8)
        size = encodeUtf8Char(c, bytes);
    else if (m_encoding == encodingUtf16BE || m_encoding == encodingUtf16LE)
        size = encodeUtf16Unit(c, bytes, m_encoding);
    // A size still at 0 means that no known encoding matched. A pending byte-order mark is neither
    // written nor cleared here.
    if (size == 0)
        return;
    BlockWriter block(*m_stream);
    for (uint32_t i = 0; i < n; ++i)
        block.add(bytes, size);
    block.flush();
}

bool DataWriter::writeText(const String& text)
{
    if (m_encoding == encodingUtf8)
        return writeUtf8(text) == text.length();
    if (m_encoding == encodingUtf16BE || m_encoding == encodingUtf16LE)
        return writeUtf16(text) == text.length();
    return false;
}

bool DataWriter::writeLine(const String& text)
{
    // The line end is tried only when the text was accepted, and it is encoded the same way.
    return writeText(text) && writeText(lineEnd());
}

bool DataWriter::writeLineEnd()
{
    return writeText(lineEnd());
}

bool DataWriter::vprintf(const Char* format, FormatArgs args)
{
    String text;
    text.vformat(format, args);
    return writeText(text);
}

void DataWriter::writeAscii(const char* text, int32_t n)
{
    if (text == nullptr)
        return;
    const size_t length = std::strlen(text);
    // The whole text is measured first, so it must end in a NUL even when n is given.
    const size_t count = n < 0 || size_t(n) >= length ? length : size_t(n);
    for (size_t i = 0; i < count; ++i)
        m_stream->writeByte(uint8_t(text[i]));
}

bool DataWriter::vprintfAscii(const char* format, FormatArgs args)
{
    // One byte beyond the limit for the terminator the engine insists on.
    char buffer[maxAsciiFormatted + 1];
    const int length = vformatNarrow(buffer, sizeof(buffer), format, args);
    if (length < 0)
        return false;
    write(buffer, uint32_t(length));
    return true;
}

}
