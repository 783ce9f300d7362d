#pragma once

#include <cstdint>

namespace os {

class InputStream;
class String;

// Text encodings shared by the data reader and writer, the settings and the text files.
enum TextEncoding : uint32_t {
    encodingUtf8 = 0,
    // UTF-16 whose byte order a leading byte-order mark decides (little-endian without).
    encodingUtf16 = 1,
    encodingUtf16BE = 2,
    encodingUtf16LE = 3,
};

// Typed values and text out of a borrowed input stream: little-endian integers, 7-bit
// variable-length integers, length-prefixed UTF-16 strings, and characters and lines in
// UTF-8 or UTF-16. A small value: copying it shares the stream, which it never closes.
//
// Characters are UTF-16 code units returned as u32; endOfData means nothing is left.
// The fixed-width reads throw os::EOFException when the stream delivers fewer bytes than
// they need; readUInt32 and the variable-length and text reads follow the rules given
// with each.
class DataReader {
public:
    static constexpr uint32_t endOfData = 0xFFFF;

    explicit DataReader(InputStream& stream);
    // Then seeks the stream to byteOffset from its start.
    DataReader(InputStream& stream, uint64_t byteOffset);

    void setEncoding(uint32_t encoding) { m_encoding = encoding; }
    uint32_t encoding() const { return m_encoding; }
    InputStream& stream() const { return *m_stream; }

    uint8_t readByte();
    int32_t readInt16();
    uint32_t readUInt16();
    int32_t readInt32();
    // The stream's readUInt32: bytes missing at the end read as zero high bytes.
    uint32_t readUInt32();
    int64_t readInt64();
    // 1 to 5 bytes of 7 bits each, lowest group first. Groups cut off by the end of the
    // data read as all ones, so a read wholly past the end gives 0xFFFFFFFF.
    uint32_t readVarUInt();
    // The stream's read: the number of bytes delivered.
    uint32_t read(void* buffer, uint32_t count);

    // A length (one byte, or four with longForm) and that many UTF-16LE code units. A 0
    // unit ends the text there; the units after it are still consumed.
    void readString(String& out, bool longForm);
    // Seeks forward to the next multiple of n of the stream position (n 0 or 1: stays).
    void skipToAlignment(uint32_t n);

    // One character from UTF-8; a byte-order mark is skipped. Characters beyond U+FFFF,
    // surrogate values, overlong and truncated sequences give U+FFFD.
    uint32_t readUtf8Char();
    // One UTF-16 unit in the reader's byte order; byte-order marks are skipped. In
    // encodingUtf16 the first unit read fixes the order for good.
    uint32_t readUtf16Char();
    // By the encoding; endOfData for an unknown one.
    uint32_t readChar();

    // Up to n characters, stopping before a 0 character or the end of the data.
    void readUtf8Chars(String& out, uint32_t n);
    void readUtf16Chars(String& out, uint32_t n);
    // By the encoding; the empty string for an unknown one.
    void readChars(String& out, uint32_t n);

    // One line: ends at LF (a CR before it is dropped), at a 0 character or at the end of
    // the data; a lone CR inside stays part of the line. At the end gives the empty line.
    void readLine(String& out);

private:
    // Reads exactly count bytes or throws os::EOFException.
    void readExactly(void* buffer, uint32_t count);
    // The next byte for a text read, or -1 at the end of the data.
    int32_t nextTextByte();
    uint32_t readTextChar();
    void readCharsWith(String& out, uint32_t n, uint32_t (DataReader::*next)());

    uint32_t m_encoding = encodingUtf16;
    InputStream* m_stream;
};

}
