#pragma once

#include "os/io/MemoryInputStream.h"
#include "os/io/StreamSource.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace maptest {

// A stream source over bytes in memory whose streams start at the offset asked for.
class SectionSource : public os::StreamSource {
public:
    explicit SectionSource(std::vector<uint8_t> bytes)
        : m_bytes(std::make_shared<std::vector<uint8_t>>(std::move(bytes)))
    {
    }
    os::InputStream* openStream(uint64_t offset, uint32_t length) override
    {
        const uint64_t size = m_bytes->size();
        const uint64_t start = offset < size ? offset : size;
        uint64_t count = size - start;
        if (length != 0 && length < count)
            count = length;
        return new os::MemoryInputStream(m_bytes->data() + start, uint32_t(count));
    }
    os::StreamSource* clone() const override { return new SectionSource(*m_bytes); }
    uint64_t size() override { return m_bytes->size(); }

private:
    std::shared_ptr<std::vector<uint8_t>> m_bytes;
};

}
