#include "os/core/ByteBuffer.h"

#include "os/core/Heap.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

namespace os {

namespace {

// Sizes are 32-bit. A sum that does not fit is a request no heap can meet: it ends the
// process like any other allocation that fails for good.
uint32_t checkedSum(uint32_t a, uint32_t b)
{
    uint64_t total = uint64_t(a) + b;
    if (total > UINT32_MAX) {
        OutOfMemoryInfo info;
        info.requested = total;
        info.available = std::min(availablePhysicalMemory(), availableVirtualMemory());
        callOutOfMemoryHandler(info);
        fatalExit();
    }
    return uint32_t(total);
}

}

ByteBuffer::ByteBuffer(uint32_t size, const void* source)
{
    assign(size, source);
}

ByteBuffer::ByteBuffer(const ByteBuffer& other)
{
    assign(other.m_size, other.m_data);
}

ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr))
    , m_size(std::exchange(other.m_size, 0))
{
}

ByteBuffer::~ByteBuffer()
{
    os::free(m_data);
}

ByteBuffer& ByteBuffer::operator=(const ByteBuffer& other)
{
    if (this != &other)
        assign(other.m_size, other.m_data);
    return *this;
}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept
{
    if (this != &other) {
        os::free(m_data);
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

void ByteBuffer::assign(uint32_t size, const void* source)
{
    // The new block is filled before the old one goes, so a source inside it stays valid.
    uint8_t* block = nullptr;
    if (size != 0) {
        block = static_cast<uint8_t*>(allocate(size));
        if (source)
            std::memcpy(block, source, size);
        else
            std::memset(block, 0, size);
    }
    os::free(m_data);
    m_data = block;
    m_size = size;
}

void ByteBuffer::reserveExactly(uint32_t size)
{
    if (size == 0) {
        clear();
        return;
    }
    m_data = static_cast<uint8_t*>(reallocate(m_data, size));
    m_size = size;
}

void ByteBuffer::resize(uint32_t size)
{
    uint32_t oldSize = m_size;
    reserveExactly(size);
    if (size > oldSize)
        std::memset(m_data + oldSize, 0, size - oldSize);
}

void ByteBuffer::append(const ByteBuffer& other)
{
    uint32_t added = other.m_size;
    if (added == 0)
        return;
    uint32_t oldSize = m_size;
    reserveExactly(checkedSum(oldSize, added));
    // Read other.m_data only now: when other is this buffer, the block may have moved.
    std::memcpy(m_data + oldSize, other.m_data, added);
}

void ByteBuffer::clear()
{
    os::free(m_data);
    m_data = nullptr;
    m_size = 0;
}

bool ByteBuffer::equals(const ByteBuffer& other) const
{
    if (m_size != other.m_size)
        return false;
    return m_size == 0 || std::memcmp(m_data, other.m_data, m_size) == 0;
}

uint8_t ByteBuffer::byteAt(uint32_t index) const
{
    return index < m_size ? m_data[index] : 0;
}

}
