#pragma once

#include <cstdint>

namespace os {

class InputStream;

// Something input streams can be opened on, over all of its bytes or a range of them:
// cached files, ranges of other sources, guarded files. Each stream opened is independent
// of the others and owned by the caller.
class StreamSource {
public:
    StreamSource() = default;
    virtual ~StreamSource();
    StreamSource(const StreamSource&) = delete;
    StreamSource& operator=(const StreamSource&) = delete;

    // A new stream over length bytes from offset; a length of 0 reaches to the end.
    virtual InputStream* openStream(uint64_t offset, uint32_t length) = 0;
    // A new source over the same bytes, owned by the caller.
    virtual StreamSource* clone() const = 0;
    virtual uint64_t size() = 0;
};

}
