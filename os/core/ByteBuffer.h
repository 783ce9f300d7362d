#pragma once

#include "os/core/Relocatable.h"

#include <cstdint>

namespace os {

// An owned block of raw bytes (digests, packets, keys, image data). Copies copy the bytes;
// an empty buffer holds no block at all.
class ByteBuffer {
public:
    ByteBuffer() = default;
    ByteBuffer(uint32_t size, const void* source);
    ByteBuffer(const ByteBuffer& other);
    ByteBuffer(ByteBuffer&& other) noexcept;
    ~ByteBuffer();

    ByteBuffer& operator=(const ByteBuffer& other);
    ByteBuffer& operator=(ByteBuffer&& other) noexcept;

    // Replaces the contents with size bytes copied from source (which may lie inside this
    // buffer), or with zeros when source is null. Size 0 leaves the buffer empty.
    void assign(uint32_t size, const void* source = nullptr);
    // Keeps the first bytes; bytes beyond the old size are zero. Size 0 frees the block.
    void resize(uint32_t size);
    // Adds a copy of the other buffer's bytes at the end; the other buffer may be this one.
    void append(const ByteBuffer& other);
    void clear();

    bool equals(const ByteBuffer& other) const;
    bool operator==(const ByteBuffer& other) const { return equals(other); }

    uint8_t* data() { return m_data; }
    const uint8_t* data() const { return m_data; }
    uint32_t size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    // The byte at index; an index at or past the size reads as 0.
    uint8_t byteAt(uint32_t index) const;

private:
    // Resizes the block without touching the bytes past the old size.
    void reserveExactly(uint32_t size);

    uint8_t* m_data = nullptr;
    uint32_t m_size = 0;
};

template <>
struct IsRelocatable<ByteBuffer> : std::true_type {};

}
