#pragma once

#include "os/io/DataReader.h"
#include "os/core/FormatArg.h"
#include "os/core/Types.h"

#include <cstdint>

namespace os {

class OutputStream;
class String;

// Typed values and text into a borrowed output stream, in the byte layout DataReader
// reads: little-endian integers, length-prefixed UTF-16 strings, and text in UTF-8 or
// UTF-16 (see TextEncoding). A small value that never closes its stream; write errors
// are the stream's exceptions.
class DataWriter {
public:
    // Encoding UTF-16LE, no byte-order mark pending.
    explicit DataWriter(OutputStream& stream);

    // encodingUtf16 (byte order from a mark) is stored as encodingUtf16LE.
    void setEncoding(uint32_t encoding);
    uint32_t encoding() const { return m_encoding; }
    // When set, the next writeUtf16 starts with the byte-order mark of the encoding.
    void setBomPending(bool pending) { m_bomPending = pending; }
    bool bomPending() const { return m_bomPending; }
    OutputStream& stream() const { return *m_stream; }

    void writeByteRepeated(uint8_t byte, uint32_t n);
    void writeInt16(int32_t value);
    void writeInt32(int32_t value);
    void writeInt64(int64_t value);
    void write(const void* buffer, uint32_t count);
    // A length (one byte, or four with longForm) and the UTF-16LE code units. The short
    // form holds at most 255 units: a longer text is cut there (never inside a
    // surrogate pair).
    void writeString(const String& text, bool longForm);
    // Zero bytes up to the next multiple of n of the stream position (n 0 or 1: none).
    void padToAlignment(uint32_t n);
    // EF BB BF, FE FF or FF FE by the encoding; nothing for another. Clears bomPending.
    void writeByteOrderMark();

    void writeUtf8Char(uint32_t codePoint);
    // Two bytes, high byte first in encodingUtf16BE, else low byte first.
    void writeUtf16Char(uint32_t unit);
    // The units start .. start + count - 1 (count cut to the end of the text); returns
    // the number written. UTF-8 joins a surrogate pair into one 4-byte character and
    // writes an unpaired surrogate as U+FFFD.
    uint32_t writeUtf8(const String& text, uint32_t start = 0, uint32_t count = npos);
    uint32_t writeUtf16(const String& text, uint32_t start = 0, uint32_t count = npos);
    // n times in the encoding; nothing for an encoding other than UTF-8 or UTF-16BE/LE.
    void writeCharRepeated(uint32_t c, uint32_t n);
    // The whole text in the encoding; false (nothing written) for an encoding other
    // than UTF-8 or UTF-16BE/LE.
    bool writeText(const String& text);
    bool writeLine(const String& text);
    bool writeLineEnd();

    // Formats with String::vformat and writes the text (writeText's result).
    template <typename... Args>
    bool printf(const Char* format, const Args&... args)
    {
        const FormatArg list[] = {FormatArg(args)..., FormatArg()};
        return vprintf(format, FormatArgs(list, sizeof...(Args)));
    }
    bool vprintf(const Char* format, FormatArgs args);

    // The first n bytes of 8-bit text, or all of it when n is negative or not below its
    // length; a null text writes nothing.
    void writeAscii(const char* text, int32_t n = -1);
    // Formats 8-bit text and writes it when it comes to at most 512 bytes; a longer one
    // writes nothing and gives false.
    template <typename... Args>
    bool printfAscii(const char* format, const Args&... args)
    {
        const FormatArg list[] = {FormatArg(args)..., FormatArg()};
        return vprintfAscii(format, FormatArgs(list, sizeof...(Args)));
    }
    bool vprintfAscii(const char* format, FormatArgs args);

private:
    bool m_bomPending = false;
    uint32_t m_encoding = encodingUtf16LE;
    OutputStream* m_stream;
};

// The shared line end "\r\n".
const String& lineEnd();

// Standard UTF-8 of a code point into out (room for 4 bytes); returns the byte count.
// A surrogate value or one at or above 0x110000 is written as U+FFFD.
uint32_t encodeUtf8Char(uint32_t codePoint, uint8_t* out);
// Two bytes into out: high byte first for encodingUtf16BE, else low byte first.
uint32_t encodeUtf16Unit(uint32_t unit, uint8_t* out, uint32_t byteOrder);

}
