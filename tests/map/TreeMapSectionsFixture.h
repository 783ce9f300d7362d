#pragma once

#include "os/io/MemoryInputStream.h"
#include "os/io/StreamSource.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace maptest {

// A stream over bytes in memory that does not show them: readers go through seek and read.
class HiddenBytesStream : public os::MemoryInputStream {
public:
    using os::MemoryInputStream::MemoryInputStream;
    os::InPlaceView inPlaceView() override { return os::InPlaceView(); }
};

// A stream source over bytes in memory whose streams start at the offset asked for; hidden
// streams do not show their bytes.
class SectionSource : public os::StreamSource {
public:
    explicit SectionSource(std::vector<uint8_t> bytes, bool hidden = false)
        : m_bytes(std::make_shared<std::vector<uint8_t>>(std::move(bytes)))
        , m_hidden(hidden)
    {
    }
    os::InputStream* openStream(uint64_t offset, uint32_t length) override
    {
        const uint64_t size = m_bytes->size();
        const uint64_t start = offset < size ? offset : size;
        uint64_t count = size - start;
        if (length != 0 && length < count)
            count = length;
        if (m_hidden)
            return new HiddenBytesStream(m_bytes->data() + start, uint32_t(count));
        return new os::MemoryInputStream(m_bytes->data() + start, uint32_t(count));
    }
    os::StreamSource* clone() const override { return new SectionSource(*m_bytes, m_hidden); }
    uint64_t size() override { return m_bytes->size(); }

private:
    std::shared_ptr<std::vector<uint8_t>> m_bytes;
    bool m_hidden = false;
};
}
