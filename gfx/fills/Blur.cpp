/*
 * Blurs a canvas rectangle in place with a box filter whose centre pixel carries the extra weight
 * k. blurRect clips the rectangle, allocates one division table and picks the pixel format;
 * blurRectBody then filters down the columns and, on that result, along the rows. Both passes keep
 * running channel sums, so the work per pixel does not grow with the radius. Samples beyond the
 * bitmap repeat its edge pixels, while those outside the rectangle but inside the bitmap are read
 * as they are.
 */
#include "gfx/Canvas.h"
#include "gfx/bitmap/PixelTraits.h"
#include "os/core/Heap.h"

#include <algorithm>
#include <type_traits>

namespace os {

namespace {

using gfx::Format32;
using gfx::Format555;
using gfx::Format565;

// The three filtered channels of a pixel as stored (bytes, or 5/6-bit fields); the rest of
// the pixel (alpha, bit 15 of RGB555) passes through.
template <typename Format>
struct BlurChannels {
    static constexpr uint32_t shifts[3] = {std::is_same_v<Format, Format32> ? 16u : std::is_same_v<Format, Format565> ? 11u : 10u,
                                           std::is_same_v<Format, Format32> ? 8u : 5u, 0u};
    static constexpr uint32_t masks[3] = {std::is_same_v<Format, Format32> ? 0xFFu : 0x1Fu,
                                          std::is_same_v<Format, Format32> ? 0xFFu
                                          : std::is_same_v<Format, Format565> ? 0x3Fu
                                                                               : 0x1Fu,
                                          std::is_same_v<Format, Format32> ? 0xFFu : 0x1Fu};
    static constexpr uint32_t kept = std::is_same_v<Format, Format32> ? 0xFF000000u
                                     : std::is_same_v<Format, Format555> ? 0x8000u
                                                                         : 0u;
    // A weighted mean never exceeds its largest input, so a filtered 5-bit or 6-bit field still
    // fits its place and cannot spill into the next one.
    static uint32_t channel(uint32_t p, int i) { return (p >> shifts[i]) & masks[i]; }
};

// Division by the divisor as a byte table: table[i] = i / d for i < 256 d.
class DivisionTable {
public:
    explicit DivisionTable(size_t bytes)
        : m_entries(static_cast<uint8_t*>(os::allocate(bytes, true)))
    {
    }
    ~DivisionTable() { os::free(m_entries); }
    DivisionTable(const DivisionTable&) = delete;
    DivisionTable& operator=(const DivisionTable&) = delete;
    bool isValid() const { return m_entries != nullptr; }
    // The table must have been allocated for at least this divisor; a smaller one uses only the
    // first 256 * divisor bytes. The largest quotient is 255, so each fits a byte.
    void fill(uint32_t divisor)
    {
        for (uint32_t i = 0; i < 256 * divisor; ++i)
            m_entries[i] = uint8_t(i / divisor);
    }
    uint8_t operator[](uint32_t i) const { return m_entries[i]; }

private:
    uint8_t* m_entries;
};

template <typename T>
class ScratchBuffer {
public:
    explicit ScratchBuffer(size_t count)
        : m_entries(static_cast<T*>(os::allocate(count * sizeof(T), true)))
    {
    }
    ~ScratchBuffer() { os::free(m_entries); }
    ScratchBuffer(const ScratchBuffer&) = delete;
    ScratchBuffer& operator=(const ScratchBuffer&) = delete;
    T* data() const { return m_entries; }

private:
    T* m_entries;
};

// Columns filtered side by side in the vertical pass, so that its reads run along rows;
// each column's result is the same as filtering it alone.
constexpr int32_t blurColumnBlock = 32;

// The rectangle must lie inside the bitmap: centre pixels and writes are indexed directly, and
// only the window samples are clamped.
template <typename Format>
bool blurRectBody(Bitmap& bitmap, const Rect& r, int32_t ry, int32_t rx, int32_t k, DivisionTable& table)
{
    using Pixel = typename Format::Pixel;
    using Ch = BlurChannels<Format>;
    const int32_t width = bitmap.width(), height = bitmap.height();
    const int32_t rw = r.maxX - r.minX, rh = r.maxY - r.minY;
    // Both buffers are obtained before the first write, so a failed allocation leaves the bitmap
    // untouched.
    ScratchBuffer<Pixel> columns{size_t(blurColumnBlock) * size_t(rh)};
    ScratchBuffer<Pixel> rowBuffer{size_t(rw)};
    if (!columns.data() || !rowBuffer.data())
        return false;
    auto rowAt = [&](int64_t y) { return bitmap.rowOf<Pixel>(int32_t(std::clamp<int64_t>(y, 0, height - 1))); };
    auto columnAt = [&](int64_t x) { return int32_t(std::clamp<int64_t>(x, 0, width - 1)); };
    // The sum already counts the centre once and k adds it k more times. With radius 1 and k = 2
    // the divisor is 5: channels 0, 100, 50 sum to 150, plus 200 makes 350, and the result is 70.
    // The index is at most 255 * divisor, inside the table.
    auto compose = [&](uint32_t sum[3], uint32_t centre) {
        uint32_t out = centre & Ch::kept;
        for (int i = 0; i < 3; ++i)
            out |= uint32_t(table[sum[i] + uint32_t(k) * Ch::channel(centre, i)]) << Ch::shifts[i];
        return Pixel(out);
    };

    table.fill(uint32_t(2 * ry + 1 + k));
    for (int32_t bx = r.minX; bx < r.maxX; bx += blurColumnBlock) {
        const int32_t count = std::min(blurColumnBlock, r.maxX - bx);
        uint32_t sums[blurColumnBlock][3] = {};
        // Primes the sums with one row less than the window: for minY = 10 and ry = 2 rows 8..11.
        // The loop below adds row 12 before composing row 10 and drops row 8 after it.
        for (int64_t y = int64_t(r.minY) - ry; y < int64_t(r.minY) + ry; ++y) {
            const Pixel* in = rowAt(y) + bx;
            for (int32_t c = 0; c < count; ++c)
                for (int i = 0; i < 3; ++i)
                    sums[c][i] += Ch::channel(in[c], i);
        }
        for (int32_t y = r.minY; y < r.maxY; ++y) {
            const Pixel* add = rowAt(int64_t(y) + ry) + bx;
            const Pixel* centre = bitmap.rowOf<Pixel>(y) + bx;
            const Pixel* drop = rowAt(int64_t(y) - ry) + bx;
            for (int32_t c = 0; c < count; ++c) {
                for (int i = 0; i < 3; ++i)
                    sums[c][i] += Ch::channel(add[c], i);
                // Results wait in the scratch buffer because this row is still to be dropped from
                // later sums; subtracting a filtered value would not cancel the one that was
                // added.
                columns.data()[size_t(c) * rh + size_t(y - r.minY)] = compose(sums[c], centre[c]);
                for (int i = 0; i < 3; ++i)
                    sums[c][i] -= Ch::channel(drop[c], i);
            }
        }
        // Writing back per block is enough, as the next block reads other columns only.
        for (int32_t c = 0; c < count; ++c)
            for (int32_t y = r.minY; y < r.maxY; ++y)
                bitmap.rowOf<Pixel>(y)[bx + c] = columns.data()[size_t(c) * rh + size_t(y - r.minY)];
    }

    // Equal radii share a divisor, so the table is refilled only when they differ.
    if (rx != ry)
        table.fill(uint32_t(2 * rx + 1 + k));
    // Inside the rectangle this pass reads pixels already filtered vertically; to its left and
    // right it reads unfiltered ones.
    for (int32_t y = r.minY; y < r.maxY; ++y) {
        Pixel* row = bitmap.rowOf<Pixel>(y);
        uint32_t sum[3] = {};
        for (int64_t x = int64_t(r.minX) - rx; x < int64_t(r.minX) + rx; ++x)
            for (int i = 0; i < 3; ++i)
                sum[i] += Ch::channel(row[columnAt(x)], i);
        for (int32_t x = r.minX; x < r.maxX; ++x) {
            for (int i = 0; i < 3; ++i)
                sum[i] += Ch::channel(row[columnAt(int64_t(x) + rx)], i);
            rowBuffer.data()[x - r.minX] = compose(sum, row[x]);
            for (int i = 0; i < 3; ++i)
                sum[i] -= Ch::channel(row[columnAt(int64_t(x) - rx)], i);
        }
        // The row is replaced only once complete, since the window drops its old pixels up to the
        // end.
        std::copy(rowBuffer.data(), rowBuffer.data() + rw, row + r.minX);
    }
    return true;
}

}

void Canvas::blurRect(const Rect& rect, int32_t ry, int32_t rx, int32_t k)
{
    if (!m_bitmap.isDrawable() || ry < 0 || rx < 0 || k < 0)
        return;
    Rect r = rect;
    clipToCanvas(r);
    if (r.maxX <= r.minX || r.maxY <= r.minY)
        return;
    // One table for the larger divisor; one past 16 MiB is refused.
    int64_t divisor = 2 * int64_t(std::max(rx, ry)) + 1 + k;
    // A divisor of 65536 needs exactly 16 MiB and still passes. The limit also keeps the radii
    // below 32768 and the channel sums well inside 32 bits.
    int64_t tableBytes = 256 * divisor;
    if (tableBytes > (int64_t(16) << 20))
        return;
    DivisionTable table{size_t(tableBytes)};
    if (!table.isValid())
        return;
    // A canvas in another format is left unchanged.
    switch (format()) {
    case format32:
        blurRectBody<Format32>(m_bitmap, r, ry, rx, k, table);
        return;
    case format565:
        blurRectBody<Format565>(m_bitmap, r, ry, rx, k, table);
        return;
    case format555:
        blurRectBody<Format555>(m_bitmap, r, ry, rx, k, table);
        return;
    }
}

}
