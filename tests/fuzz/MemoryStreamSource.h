#pragma once

#include "os/io/MemoryInputStream.h"
#include "os/io/StreamSource.h"

#include <cstddef>
#include <cstdint>

namespace fuzz {

// A stream source over the fuzz input; the bytes outlive every map built over it.
class MemoryStreamSource : public os::StreamSource {
public:
    MemoryStreamSource(const uint8_t* data, size_t size)
        : m_data(data)
        , m_size(uint32_t(size))
    {
    }
    os::InputStream* openStream(uint64_t, uint32_t) override { return new os::MemoryInputStream(m_data, m_size); }
    os::StreamSource* clone() const override { return new MemoryStreamSource(m_data, m_size); }
    uint64_t size() override { return m_size; }

private:
    const uint8_t* m_data;
    uint32_t m_size;
};

}
