#pragma once

#include "os/io/InputStream.h"
#include "os/core/RefPtr.h"
#include "os/core/String.h"
#include "os/net/Url.h"

#include <cstdint>

namespace os {

class HttpConnection;

// A server's answer: the status and header block are read on construction, the body is
// read through the stream operations. Malformed answers throw os::HTTPProtocolException.
// A body with neither a length nor chunked encoding runs until the server closes.
class HttpResponse : public InputStream {
public:
    explicit HttpResponse(const RefPtr<HttpConnection>& connection);
    ~HttpResponse() override;
    HttpResponse(const HttpResponse&) = delete;
    HttpResponse& operator=(const HttpResponse&) = delete;

    int32_t statusCode() const { return m_statusCode; }
    // Empty for 200 and 206; "Bad server response" for other codes below 400; the
    // server's reason phrase from 400 on.
    String errorText() const;
    const Url& location() const { return m_location; }
    bool hasLocation() const { return m_hasLocation; }
    const String& reasonPhrase() const { return m_reason; }
    const String& protocolVersion() const { return m_protocol; }
    uint32_t contentLength() const { return m_length; }
    bool isChunked() const { return m_chunked; }
    bool isBodyExpected() const { return m_bodyExpected; }

    void close() override;
    uint64_t size() override;
    bool isEOF() override;
    uint32_t read(void* buffer, uint32_t count) override;
    int32_t readByte() override;
    int32_t peekByte() override;
    bool seek(int64_t offset, int origin) override;
    uint64_t position() override;

    // Longest header or chunk line accepted, and the most bytes the header block (and,
    // apart, the trailer) of one answer may take.
    static constexpr uint32_t maxLineLength = 65536;
    static constexpr uint32_t maxHeaderBytes = 1024 * 1024;

private:
    enum class Line { complete, broken, end };

    // Reads one line; every byte counts against the budget, and a line that would pass
    // it is broken.
    Line readLine(String& out, uint32_t& budget);
    void readHeaderBlock();
    void parseStatusLine(const String& line);
    bool parseHeaderLine(const String& line, String& name, String& value);
    void applyHeader(const String& name, const String& value);
    // Reads the next chunk size into m_length (0 ends the body, trailer included).
    void readChunkHeader();
    [[noreturn]] void fail(const Char* reason);

    RefPtr<HttpConnection> m_connection;
    Url m_location;
    bool m_hasLocation = false;
    String m_reason;
    String m_protocol;
    String m_error;
    int32_t m_statusCode = 0;
    uint32_t m_length = 0;
    bool m_chunked = false;
    bool m_hasLength = false;
    bool m_bodyExpected = true;
    bool m_untilClose = false;
    uint64_t m_position = 0;
    uint32_t m_remaining = 0;
    int32_t m_held = -1;
    bool m_finished = false;
    bool m_closed = false;
    char* m_line = nullptr;
};

// The most bytes readUtf8Text takes: the text answers read this way (product lists, place
// information) are a few kilobytes; 4 MiB leaves ample room without letting a server
// fill the memory.
constexpr uint32_t maxUtf8TextBytes = 4 * 1024 * 1024;

// Reads the stream as UTF-8 text into out, up to a zero byte or the end. More than
// maxUtf8TextBytes before either throws os::HTTPProtocolException ("Response body is too
// long") and leaves out empty.
void readUtf8Text(InputStream& stream, String& out);

}
