#pragma once

#include "os/io/StreamSource.h"

#include <cstdint>

namespace os {

// A byte range of another stream source, itself a source: streams opened on it stay
// inside the range.
class StreamRange : public StreamSource {
public:
    // The range [offset, offset + length) of source; a length of 0 reaches to the end of
    // the source. When owns is set the range deletes the source.
    StreamRange(StreamSource* source, uint64_t offset, uint32_t length, bool owns);
    ~StreamRange() override;

    // A stream over length bytes from offset within the range (0: up to the range's end),
    // cut at the range's end.
    InputStream* openStream(uint64_t offset, uint32_t length) override;
    // A range with the same offset and length, over a clone of the source when this range
    // owns its source, else over the same source.
    StreamSource* clone() const override;
    // The range's length.
    uint64_t size() override;

    uint64_t offset() const { return m_offset; }

private:
    StreamRange(StreamSource* source, uint64_t offset, uint32_t length, bool owns, bool exact);

    StreamSource* m_source;
    uint64_t m_offset;
    uint32_t m_length;
    bool m_owns;
};

}
