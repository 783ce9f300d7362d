/*
 * Parses an HTTP answer from the connection's input and serves its body as a stream. The
 * constructor reads the status line and headers and settles how the body ends: after a length,
 * after the last chunk, or when the server closes. read then counts m_remaining down, fetching a
 * new chunk header when a chunk is used up, until m_finished is set. Malformed input throws
 * through fail. readUtf8Text, usable with any input stream, collects a body as text.
 */
#include "os/net/HttpResponse.h"

#include "os/io/BufferedInputStream.h"
#include "os/net/HTTPProtocolException.h"
#include "os/core/Heap.h"
#include "os/net/HttpConnection.h"
#include "os/text/TextConversion.h"
#include "os/text/Translator.h"
#include "os/core/Vector.h"

#include <algorithm>

namespace os {

namespace {

bool isBlank(Char c)
{
    return c == u' ' || c == u'\t';
}

String trimmed(const String& text, bool leading, bool trailing)
{
    uint32_t begin = 0;
    uint32_t end = text.length();
    while (leading && begin < end && isBlank(*text.charAt(begin)))
        ++begin;
    while (trailing && end > begin && isBlank(*text.charAt(end - 1)))
        --end;
    return text.substr(begin, end - begin);
}

bool isHex(Char c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

uint32_t hexValue(Char c)
{
    // The caller must have checked isHex, because whatever is neither a digit nor lowercase is
    // taken as uppercase: both 'c' and 'C' give 12.
    if (c >= u'0' && c <= u'9')
        return uint32_t(c - u'0');
    if (c >= u'a' && c <= u'f')
        return uint32_t(c - u'a' + 10);
    return uint32_t(c - u'A' + 10);
}

// An unsigned decimal number that fits 32 bits; false for anything else.
bool parseDecimal(const String& text, uint32_t& value)
{
    if (text.isEmpty())
        return false;
    uint64_t result = 0;
    for (uint32_t i = 0; i < text.length(); ++i) {
        Char c = *text.charAt(i);
        if (c < u'0' || c > u'9')
            return false;
        result = result * 10 + uint32_t(c - u'0');
        // Tested after each digit, so the 64-bit sum cannot wrap: 4294967295 passes and 4294967296
        // is refused.
        if (result > 0xFFFFFFFFu)
            return false;
    }
    value = uint32_t(result);
    return true;
}

}

HttpResponse::HttpResponse(const RefPtr<HttpConnection>& connection)
    : m_connection(connection)
{
    // One byte more than the longest line, for the closing zero.
    m_line = static_cast<char*>(os::allocate(maxLineLength + 1));
    try {
        readHeaderBlock();
    } catch (...) {
        // The destructor does not run when a constructor throws, so the buffer has to be freed
        // here.
        os::free(m_line);
        m_line = nullptr;
        throw;
    }
}

HttpResponse::~HttpResponse()
{
    os::free(m_line);
}

void HttpResponse::fail(const Char* reason)
{
    m_error = Translator::instance().translate(reason);
    // Callers rely on this not returning and go on without a check of their own.
    throw HTTPProtocolException(m_error);
}

HttpResponse::Line HttpResponse::readLine(String& out, uint32_t& budget)
{
    BufferedInputStream& input = m_connection->input();
    uint32_t length = 0;
    for (;;) {
        int32_t byte = input.readByte();
        if (byte < 0)
            return Line::end;
        // The budget counts bytes over several lines, line ends included, so many short lines are
        // limited as well as one long one.
        if (budget == 0)
            return Line::broken;
        --budget;
        if (byte == '\r') {
            int32_t next = input.readByte();
            if (next < 0)
                return Line::end;
            // A CR must be followed by LF; an LF without a CR is kept as an ordinary byte of the
            // line.
            if (next != '\n')
                return Line::broken;
            // The CR may have used the last unit, and the unsigned budget would wrap if the LF
            // were taken off too.
            if (budget > 0)
                --budget;
            break;
        }
        if (length == maxLineLength)
            return Line::broken;
        m_line[length++] = char(byte);
    }
    m_line[length] = 0;
    out.clear();
    if (length == 0)
        return Line::complete;
    // Every byte is one character; a zero byte cannot be kept in program text.
    out.resize(length);
    // Going through uint8_t keeps byte 0xE9 as U+00E9; a signed char would be widened to U+FFE9.
    for (uint32_t i = 0; i < length; ++i)
        *out.at(i) = Char(uint8_t(m_line[i]));
    return Line::complete;
}

void HttpResponse::parseStatusLine(const String& line)
{
    // In "HTTP/1.1 200 OK" the space is at 8, the code at 9 to 11 and the reason starts at 13.
    // "HTTP/1.1 200" without the second space is too short and fails.
    uint32_t space = line.find(Char(u' '));
    if (space == 0 || space == npos || line.length() < space + 5)
        fail(u"Response is invalid");
    int32_t code = 0;
    for (uint32_t i = space + 1; i < space + 4; ++i) {
        Char c = *line.charAt(i);
        if (c < u'0' || c > u'9')
            fail(u"Response is invalid");
        code = code * 10 + int32_t(c - u'0');
    }
    m_protocol = line.substr(0, space);
    m_statusCode = code;
    m_reason = line.substr(space + 5);
}

bool HttpResponse::parseHeaderLine(const String& line, String& name, String& value)
{
    // Searching from index 1 refuses a line such as ":x", whose name would be empty.
    uint32_t colon = line.find(Char(u':'), 1);
    if (colon == npos)
        return false;
    name = trimmed(line.substr(0, colon), false, true);
    value = trimmed(line.substr(colon + 1), true, true);
    return true;
}

void HttpResponse::applyHeader(const String& name, const String& value)
{
    if (name.compareNoCase(String(u"Transfer-Encoding")) == 0) {
        // Only chunked can be decoded; "identity" is the old name of no coding at all.
        if (value.compareNoCase(String(u"chunked")) == 0)
            m_chunked = true;
        else if (value.compareNoCase(String(u"identity")) == 0)
            m_chunked = false;
        else
            fail(u"Response is invalid");
    } else if (name.compareNoCase(String(u"Content-Length")) == 0) {
        if (!parseDecimal(value, m_length))
            fail(u"Response is invalid");
        m_hasLength = true;
    } else if (name.compareNoCase(String(u"Location")) == 0) {
        // A location that cannot be parsed is reported as a protocol error, like other bad
        // headers.
        try {
            m_location.parse(value);
        } catch (const InvalidURLException&) {
            fail(u"Response is invalid");
        }
        m_hasLocation = true;
    }
}

void HttpResponse::readHeaderBlock()
{
    String line;
    // One budget covers the interim answers, the final status line and the headers, so a server
    // cannot send interim answers without end.
    uint32_t budget = maxHeaderBytes;
    for (;;) {
        if (readLine(line, budget) != Line::complete)
            fail(u"Response is invalid");
        parseStatusLine(line);
        if (m_statusCode < 100 || m_statusCode > 199)
            break;
        // An interim answer is followed directly by an empty line, then the real status.
        if (readLine(line, budget) != Line::complete || !line.isEmpty())
            fail(u"Response is invalid");
    }
    // These two statuses have no body, even when a header announces a length.
    if (m_statusCode == 204 || m_statusCode == 304)
        m_bodyExpected = false;
    String name;
    String value;
    for (;;) {
        if (readLine(line, budget) != Line::complete)
            fail(u"Response is invalid");
        if (line.isEmpty())
            break;
        if (!parseHeaderLine(line, name, value))
            fail(u"Response is invalid");
        applyHeader(name, value);
    }
    if (!m_bodyExpected) {
        m_finished = true;
        return;
    }
    // A transfer coding wins over a length, wherever the two headers stand.
    if (m_chunked) {
        // Replaces m_length with the size of the first chunk, which is how the coding overrides a
        // Content-Length.
        readChunkHeader();
    } else if (!m_hasLength) {
        m_untilClose = true;
        return;
    }
    // Zero means an empty body here: either the length was 0 or the first chunk was already the
    // last one.
    if (m_length != 0)
        m_remaining = m_length;
    else
        m_finished = true;
}

void HttpResponse::readChunkHeader()
{
    // Each chunk line has a budget of its own, so a body of many small chunks is not
    // limited by the header budget; empty lines before the size count against it.
    String line;
    uint32_t budget = maxLineLength;
    for (;;) {
        // The budget stays unchanged only when the stream ended before the first byte of a line,
        // which tells a close between lines from one inside a line.
        uint32_t before = budget;
        Line result = readLine(line, budget);
        // The server closing between lines cut the body short; inside a line it broke it.
        if (result == Line::end && budget == before)
            fail(u"Response body is incomplete");
        if (result != Line::complete)
            fail(u"Response body invalid");
        // The CR LF after the previous chunk's data reads as an empty line and is skipped here.
        if (!line.isEmpty())
            break;
    }
    // Anything after ";" is a chunk extension and is ignored.
    uint32_t end = line.find(Char(u';'));
    if (end == npos)
        end = line.length();
    // Eight hex digits fill 32 bits, so the shifts below lose nothing: "1A" gives 26.
    if (end > 8)
        fail(u"Response body invalid");
    uint32_t size = 0;
    for (uint32_t i = 0; i < end; ++i) {
        Char c = *line.charAt(i);
        if (!isHex(c))
            fail(u"Response body invalid");
        size = size << 4 | hexValue(c);
    }
    m_length = size;
    // Size 0 marks the last chunk. The trailer lines after it are checked and dropped, up to the
    // empty line.
    if (size != 0)
        return;
    String name;
    String value;
    uint32_t trailerBudget = maxHeaderBytes;
    for (;;) {
        if (readLine(line, trailerBudget) != Line::complete)
            fail(u"Response body invalid");
        if (line.isEmpty())
            break;
        if (!parseHeaderLine(line, name, value))
            fail(u"Response body invalid");
    }
}

String HttpResponse::errorText() const
{
    if (m_statusCode == 200 || m_statusCode == 206)
        return String();
    // Below 400 the server's own reason, such as that of a redirect, does not describe an error,
    // so a general text is used.
    if (m_statusCode < 400)
        return Translator::instance().translate(u"Bad server response");
    return m_reason;
}

void HttpResponse::close()
{
    // Only stops further reads; the socket stays open while the connection is referenced.
    m_closed = true;
}

uint64_t HttpResponse::size()
{
    // The full length is not known in advance for these bodies, so the largest 32-bit value stands
    // for it.
    if (m_chunked || m_untilClose)
        return 0xFFFFFFFFu;
    return m_length;
}

bool HttpResponse::isEOF()
{
    return m_closed || m_finished;
}

uint32_t HttpResponse::read(void* buffer, uint32_t count)
{
    if (m_closed || count == 0)
        return 0;
    auto* bytes = static_cast<uint8_t*>(buffer);
    uint32_t delivered = 0;
    // A peeked byte goes out first. peekByte took it off the position, so the sum at the end
    // counts it once.
    if (m_held != -1) {
        bytes[0] = uint8_t(m_held);
        m_held = -1;
        delivered = 1;
    }
    BufferedInputStream& input = m_connection->input();
    while (delivered < count && !m_finished) {
        // With chunks of 5 and 3 bytes, a read of 6 takes 5, reads the next header here, takes 1
        // more and leaves m_remaining at 2.
        if (m_chunked && m_remaining == 0) {
            readChunkHeader();
            if (m_length == 0) {
                m_finished = true;
                break;
            }
            m_remaining = m_length;
        } else if (!m_chunked && !m_untilClose && m_remaining == 0) {
            m_finished = true;
            break;
        }
        uint32_t want = count - delivered;
        // The cap keeps the read from running past a chunk into the next size line.
        if (!m_untilClose)
            want = std::min(want, m_remaining);
        uint32_t got = input.read(bytes + delivered, want);
        // The stream has ended: the normal end of a body that runs until close, but a cut-off one
        // where a length or chunk is still open.
        if (got == 0) {
            if (m_untilClose) {
                m_finished = true;
                break;
            }
            fail(u"Response body is incomplete");
        }
        delivered += got;
        if (!m_untilClose) {
            m_remaining -= got;
            if (!m_chunked && m_remaining == 0)
                m_finished = true;
        }
    }
    m_position += delivered;
    return delivered;
}

int32_t HttpResponse::readByte()
{
    if (m_held != -1) {
        int32_t byte = m_held;
        m_held = -1;
        ++m_position;
        return byte;
    }
    uint8_t byte = 0;
    // Byte 0xFF comes back as 255, distinct from the -1 for the end.
    return read(&byte, 1) == 1 ? byte : -1;
}

int32_t HttpResponse::peekByte()
{
    if (m_held == -1) {
        int32_t byte = readByte();
        if (byte != -1) {
            m_held = byte;
            // readByte has counted the byte, so it is taken back until the byte is really read; a
            // second peek returns the held one.
            --m_position;
        }
    }
    return m_held;
}

bool HttpResponse::seek(int64_t, int)
{
    return false;
}

uint64_t HttpResponse::position()
{
    return m_position;
}

void readUtf8Text(InputStream& stream, String& out)
{
    out.clear();
    Vector<char> bytes;
    char block[4096];
    for (;;) {
        uint32_t got = stream.read(block, sizeof(block));
        if (got == 0)
            break;
        uint32_t end = 0;
        // The text ends at the first zero byte, and the rest of the stream is left unread.
        while (end < got && block[end] != 0)
            ++end;
        // Subtracting avoids an overflowing sum; the size stays within the limit because each
        // append passes this test first.
        if (end > maxUtf8TextBytes - bytes.size())
            throw HTTPProtocolException(Translator::instance().translate(u"Response body is too long"));
        bytes.append(block, end);
        if (end < got)
            break;
    }
    // Decoded in one go, so a character split between two blocks comes out whole.
    fromUtf8(out, bytes.data(), bytes.size());
}

}
