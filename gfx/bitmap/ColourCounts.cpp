/*
 * Searches a 32-bit canvas for pixels equal to a value, either counting them all or stopping at
 * the first, through one shared row walk.
 */
#include "gfx/Canvas.h"

namespace os {

namespace {

// Calls f(row) for the 32-bit rows from firstRow down; stops when f returns true.
template <typename F>
bool forEachCountedRow(const Canvas& canvas, int32_t firstRow, F&& f)
{
    // Other formats and invalid canvases visit no row, so callers get 0 or false, just as when
    // nothing matches.
    if (canvas.format() != format32 || !canvas.isValid())
        return false;
    for (int32_t y = firstRow < 0 ? 0 : firstRow; y < canvas.height(); ++y) {
        if (f(canvas.row(y)))
            return true;
    }
    return false;
}

}  // namespace

uint32_t Canvas::rowOperation(uint32_t value, int32_t firstRow) const
{
    uint32_t count = 0;
    const int32_t w = width();
    forEachCountedRow(*this, firstRow, [&](const uint32_t* row) {
        // All 32 bits must match, so 0xFF102030 does not equal 0x00102030.
        for (int32_t x = 0; x < w; ++x)
            count += row[x] == value;
        // Returning true here would end the count after one row.
        return false;
    });
    return count;
}

bool Canvas::containsColour(uint32_t value, int32_t firstRow) const
{
    const int32_t w = width();
    return forEachCountedRow(*this, firstRow, [&](const uint32_t* row) {
        for (int32_t x = 0; x < w; ++x) {
            if (row[x] == value)
                return true;
        }
        return false;
    });
}

}  // namespace os
