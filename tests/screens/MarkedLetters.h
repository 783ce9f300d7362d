#pragma once

// Where a list row marks the letters the typed pattern matched: the columns of its pixels
// painted exactly in the style's highlight colour, and the check of those columns against
// the letters expected, measured in the row's font.
#include "gfx/Canvas.h"
#include "skin/SkinStyle.h"
#include "skin/text/Font.h"
#include "ui/lists/ListModel.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>

namespace markedletters {

struct MarkedColumns {
    int32_t left = INT32_MAX;
    int32_t right = -1;
    bool any() const { return right >= 0; }
    int32_t width() const { return any() ? right - left + 1 : 0; }
};

// The row alone on a black canvas; the marks of its lines above and from splitY on.
struct PaintedRow {
    MarkedColumns top;
    MarkedColumns bottom;
};

inline PaintedRow paintRow(ui::ListModel& model, int32_t row, int32_t splitY)
{
    const int32_t height = model.rowHeight(row);
    os::Canvas canvas(os::format32, 480, height);
    canvas.fillRect(0, 0, 480, height, 0xFF000000);
    model.beginRows(row);
    gfx::Rect rect{0, 0, 480, height};
    model.paintRowContent(&canvas, rect, false);
    model.endRows();
    const uint32_t mark = uint32_t(SkinStyle::current()->colour(3)) | 0xFF000000u;
    PaintedRow out;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < 480; ++x)
            if ((canvas.row(y)[x] | 0xFF000000u) == mark) {
                MarkedColumns& line = y < splitY ? out.top : out.bottom;
                line.left = std::min(line.left, x);
                line.right = std::max(line.right, x);
            }
    return out;
}

inline int32_t textWidth(uint32_t fontNumber, const std::u16string& text)
{
    Font* font = SkinStyle::current()->font(fontNumber);
    return font->measureText(text.c_str(), uint32_t(text.size()), true).width;
}

inline int32_t lineHeight(uint32_t fontNumber) { return SkinStyle::current()->font(fontNumber)->lineHeight(); }

// The marks cover the length letters of text from begin (nothing when length is 0);
// start is the mark of a match at the text's first letter, where the text begins.
inline void expectMarked(const MarkedColumns& marks, const MarkedColumns& start, uint32_t fontNumber,
                         const std::u16string& text, size_t begin, size_t length)
{
    if (length == 0) {
        EXPECT_FALSE(marks.any());
        return;
    }
    ASSERT_TRUE(marks.any());
    ASSERT_TRUE(start.any());
    // A pixel either way: the marks follow the glyphs' placed positions, the widths here
    // their measured run.
    EXPECT_NEAR(marks.width(), textWidth(fontNumber, text.substr(begin, length)), 2);
    EXPECT_NEAR(marks.left - start.left, textWidth(fontNumber, text.substr(0, begin)), 2);
}

}  // namespace markedletters
