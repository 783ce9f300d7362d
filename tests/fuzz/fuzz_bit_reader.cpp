#include "FuzzSupport.h"

#include "os/io/BitReader.h"
#include "os/io/ByteCursor.h"
#include "os/io/IOExceptions.h"
#include "os/io/MemoryInputStream.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// The model both readers are checked against: bit i of the data is bit (i mod 8) of
// byte i / 8; bits past the end are zero.
uint32_t modelBits(const uint8_t* data, size_t size, uint64_t first, uint32_t count)
{
    uint32_t value = 0;
    for (uint32_t i = 0; i < count && i < 32; ++i) {
        uint64_t bit = first + i;
        if (bit / 8 < size && (data[bit / 8] >> (bit % 8)) & 1)
            value |= uint32_t(1) << i;
    }
    return value;
}

uint64_t modelBits64(const uint8_t* data, size_t size, uint64_t first, uint32_t count)
{
    const uint64_t low = modelBits(data, size, first, count < 32 ? count : 32);
    return count <= 32 ? low : low | uint64_t(modelBits(data, size, first + 32, count - 32)) << 32;
}

uint64_t modelLittleEndian(const uint8_t* p, size_t count)
{
    uint64_t value = 0;
    for (size_t i = 0; i < count; ++i)
        value |= uint64_t(p[i]) << (8 * i);
    return value;
}

// Reads the operation list from the end of the input backwards.
class Operations {
public:
    Operations(const uint8_t* data, size_t size) : m_data(data), m_left(size) {}
    bool more() const { return m_left > 0; }
    uint8_t next() { return m_left > 0 ? m_data[--m_left] : 0; }
    uint32_t next32()
    {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value = value << 8 | next();
        return value;
    }

private:
    const uint8_t* m_data;
    size_t m_left;
};

// The data is copied to a block of its exact size so that any read past it is caught.
void runBitReader(const std::vector<uint8_t>& data, Operations& ops)
{
    os::MemoryInputStream stream(data.data(), uint32_t(data.size()));
    uint8_t mode = ops.next();
    uint32_t byteOffset = ops.next() % 16;
    uint32_t bitOffset = ops.next() % 64;
    uint64_t origin = 0;
    if (mode & 1) {
        uint32_t start = ops.next() % 8;
        stream.seek(start, os::seekStart);
        origin = start;
        byteOffset = 0;
    }
    os::BitReader reader = (mode & 1) ? os::BitReader(stream, bitOffset) : os::BitReader(stream, byteOffset, bitOffset);
    // Absolute bit position in the data.
    uint64_t bit = origin * 8 + uint64_t(byteOffset) * 8 + bitOffset;
    for (int step = 0; step < 256 && ops.more(); ++step) {
        uint8_t op = ops.next();
        uint32_t n = op >> 2;
        switch (op & 3) {
        case 0: {
            uint32_t value = reader.read(n % 33);
            if (value != modelBits(data.data(), data.size(), bit, n % 33))
                fuzz::fail("BitReader::read gave other bits than the data holds");
            bit += n % 33;
            break;
        }
        case 1: {
            uint64_t value = reader.readLong(n + 1);
            if (value != modelBits64(data.data(), data.size(), bit, n + 1))
                fuzz::fail("BitReader::readLong gave other bits than the data holds");
            bit += n + 1;
            break;
        }
        case 2: {
            uint32_t wide = n + 33;
            uint32_t value = reader.read(wide);
            if (value != modelBits(data.data(), data.size(), bit, 32))
                fuzz::fail("a wide BitReader::read gave other low bits than the data holds");
            bit += wide;
            break;
        }
        default: {
            uint32_t count = (op & 0x80) ? ops.next32() % (1u << 20) : n;
            reader.skip(count);
            bit += count;
            break;
        }
        }
        uint64_t relative = bit - origin * 8;
        if (reader.bytePosition() != (relative + 7) / 8)
            fuzz::fail("BitReader::bytePosition is not the bits read so far in bytes");
        int64_t left = int64_t(data.size()) * 8 - int64_t(bit);
        if (reader.bitsLeft() != (left > 0 ? left : 0))
            fuzz::fail("BitReader::bitsLeft is not the bits after the position");
    }
}

void runByteCursor(const std::vector<uint8_t>& data, Operations& ops)
{
    os::ByteCursor cursor(data.data(), data.size());
    size_t position = 0;
    const size_t size = data.size();
    auto fits = [&](size_t count) { return count <= size - position; };
    for (int step = 0; step < 256 && ops.more(); ++step) {
        uint8_t op = ops.next();
        size_t count = op >> 4;
        bool ok = false;
        uint64_t value = 0;
        size_t width = 0;
        bool checked = false;
        try {
            switch (op & 15) {
            case 0: { uint8_t v; ok = cursor.tryU8(v); value = v; width = 1; checked = true; break; }
            case 1: { uint16_t v; ok = cursor.tryU16(v); value = v; width = 2; checked = true; break; }
            case 2: { uint32_t v; ok = cursor.tryU32(v); value = v; width = 4; checked = true; break; }
            case 3: { uint64_t v; ok = cursor.tryU64(v); value = v; width = 8; checked = true; break; }
            case 4: {
                uint16_t v;
                ok = cursor.tryU16BE(v);
                if (ok && v != uint16_t(data[position] << 8 | data[position + 1]))
                    fuzz::fail("ByteCursor::tryU16BE");
                width = 2;
                break;
            }
            case 5: {
                uint32_t v;
                ok = cursor.tryU32BE(v);
                if (ok && v != (uint32_t(data[position]) << 24 | uint32_t(data[position + 1]) << 16 |
                                uint32_t(data[position + 2]) << 8 | data[position + 3]))
                    fuzz::fail("ByteCursor::tryU32BE");
                width = 4;
                break;
            }
            case 6: {
                uint8_t out[16];
                ok = cursor.tryBytes(out, count);
                if (ok && count && std::memcmp(out, data.data() + position, count) != 0)
                    fuzz::fail("ByteCursor::tryBytes");
                width = count;
                break;
            }
            case 7: {
                const uint8_t* p = nullptr;
                ok = cursor.tryTake(p, count);
                if (ok && p != data.data() + position)
                    fuzz::fail("ByteCursor::tryTake");
                width = count;
                break;
            }
            case 8: {
                os::ByteCursor sub;
                ok = cursor.trySub(sub, count);
                if (ok && (sub.size() != count || sub.position() != 0 || (count && sub.data() != data.data() + position)))
                    fuzz::fail("ByteCursor::trySub");
                width = count;
                break;
            }
            case 9: {
                ok = cursor.trySkip(count);
                width = count;
                break;
            }
            case 10: {
                size_t target = size_t(ops.next()) % (size + 3);
                ok = cursor.trySeek(target);
                if (ok != (target <= size))
                    fuzz::fail("ByteCursor::trySeek");
                if (ok)
                    position = target;
                if (cursor.position() != position)
                    fuzz::fail("ByteCursor::trySeek moved the cursor wrongly");
                continue;
            }
            case 11: {
                size_t offset = ops.next() % (size + 3), length = count;
                os::ByteCursor range;
                bool inside = offset <= size && length <= size - offset;
                if (cursor.tryRange(range, offset, length) != inside)
                    fuzz::fail("ByteCursor::tryRange");
                if (inside && (range.size() != length || range.position() != 0))
                    fuzz::fail("ByteCursor::tryRange gave another range");
                continue;
            }
            // The throwing forms: an overrun throws and leaves the cursor in place.
            case 12: width = 4; checked = true; value = cursor.u32(); ok = true; break;
            case 13: width = 2; checked = true; value = uint16_t(cursor.i16()); ok = true; break;
            case 14: width = 8; checked = true; value = uint64_t(cursor.i64()); ok = true; break;
            default: width = count; cursor.skip(count); ok = true; break;
            }
        } catch (const os::EOFException&) {
            ok = false;
        }
        if (ok != fits(width))
            fuzz::fail("ByteCursor reported an overrun wrongly");
        if (ok && checked && value != modelLittleEndian(data.data() + position, width))
            fuzz::fail("ByteCursor gave another value than the bytes hold");
        if (ok)
            position += width;
        if (cursor.position() != position || cursor.remaining() != size - position)
            fuzz::fail("ByteCursor moved wrongly");
    }
}

}

// The first byte picks the reader. The input's first half is the data; the operations are
// read from the end of the input backwards.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    size_t half = (size - 1) / 2;
    std::vector<uint8_t> bytes(data + 1, data + 1 + half);
    Operations ops(data + 1 + half, size - 1 - half);
    if (data[0] & 1)
        runByteCursor(bytes, ops);
    else
        runBitReader(bytes, ops);
    return 0;
}
