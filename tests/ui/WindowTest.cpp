/*
 * Checks the default answers and the open or closed state of Window, then the storage, bounds
 * checks and clipping of os::Canvas, the surface a window paints into. The tests build their
 * objects on the stack and share no state. Drawing is judged by its result: a canvas is painted,
 * then read back pixel by pixel through row(), with the count over the whole canvas showing that
 * nothing spilled outside the intended area.
 */
#include "gfx/Canvas.h"
#include "ui/Window.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>

namespace {

// row() gives null for a row outside the canvas and x is not checked here, so the canvas must be
// valid and both coordinates inside it.
uint32_t pixelAt(const os::Canvas& canvas, int32_t x, int32_t y)
{
    return canvas.row(y)[x];
}

// How many pixels of the canvas hold the colour.
int countOf(const os::Canvas& canvas, uint32_t colour)
{
    int count = 0;
    for (int32_t y = 0; y < canvas.height(); ++y) {
        for (int32_t x = 0; x < canvas.width(); ++x)
            count += pixelAt(canvas, x, y) == colour;
    }
    return count;
}

// Paints a background and over it a square on columns 1 to 2 and rows 1 to 2. The fill has to come
// first, as it would wipe out the square.
class FilledWindow : public Window {
public:
    void paint(os::Canvas& canvas) override
    {
        canvas.fill(0x00102030);
        canvas.fillRect(1, 1, 2, 2, 0x00FFFFFF);
    }
};

}

TEST(WindowTest, BaseWindowDeclinesEverything)
{
    Window window;
    EXPECT_TRUE(window.closesOnUnwind());
    EXPECT_FALSE(window.onCommand(0x0801));
    EXPECT_FALSE(window.onMessage(7, 0));
    EXPECT_FALSE(window.onPointerDown(1, 2));
    EXPECT_FALSE(window.onPointerUp(1, 2));
    EXPECT_FALSE(window.onPointerMove(1, 2, 1));
    EXPECT_FALSE(window.onSwipeBegin(1, 2));
    EXPECT_FALSE(window.onFlick(1, 2, 0.5f, -0.5f));
    EXPECT_FALSE(window.onMultiTouchBegin(1, 2, 3, 4));
}

TEST(WindowTest, CloseRecordsTheResultUntilReopened)
{
    Window window;
    EXPECT_FALSE(window.isClosed());
    EXPECT_EQ(window.result(), 0);

    window.close(-2);
    EXPECT_TRUE(window.isClosed());
    EXPECT_EQ(window.result(), -2);

    window.reopen();
    EXPECT_FALSE(window.isClosed());
    EXPECT_EQ(window.result(), 0);
}

TEST(WindowTest, WindowPaintsIntoTheScreenCanvas)
{
    os::Canvas canvas(os::Canvas::format32, 4, 3);
    FilledWindow window;
    window.paint(canvas);
    EXPECT_EQ(pixelAt(canvas, 0, 0), 0x00102030u);
    EXPECT_EQ(pixelAt(canvas, 1, 1), 0x00FFFFFFu);
    EXPECT_EQ(pixelAt(canvas, 2, 2), 0x00FFFFFFu);
    EXPECT_EQ(pixelAt(canvas, 3, 2), 0x00102030u);
    EXPECT_EQ(countOf(canvas, 0x00FFFFFF), 4);
}

TEST(WindowTest, CanvasHasFourBytesPerPixelByDefault)
{
    os::Canvas canvas(os::Canvas::format32, 480, 800);
    ASSERT_TRUE(canvas.isValid());
    EXPECT_EQ(canvas.format(), 1);
    // The stride is in bytes, while row() and pixels() step in whole pixels, hence 480 * 4 here
    // and 799 * 480 below.
    EXPECT_EQ(canvas.stride(), 480 * 4);
    EXPECT_EQ(canvas.pixels()[0], 0u);
    EXPECT_EQ(canvas.row(799), canvas.pixels() + 799 * 480);
    EXPECT_EQ(canvas.row(800), nullptr);
    EXPECT_EQ(canvas.row(-1), nullptr);

    os::Canvas wide(os::Canvas::format32, 3, 2, 16);
    ASSERT_TRUE(wide.isValid());
    // Three pixels need 12 bytes, so a stride of 16 leaves one spare pixel per row and row 1
    // starts 16 / 4 = 4 pixels in.
    EXPECT_EQ(wide.row(1), wide.pixels() + 4);
}

TEST(WindowTest, CanvasRefusesWhatItCannotHold)
{
    // Ten pixels of four bytes need 40 bytes a row: 39 is too short, and 42 is long enough but no
    // multiple of four. In the last case one row alone would take more bytes than 32 bits can
    // count.
    struct Case {
        int32_t format, width, height, stride;
    } cases[] = {
        {4, 10, 10, -1},  // unknown pixel format
        {1, -1, 10, -1},  // negative width
        {1, 10, -5, -1},  // negative height
        {1, 10, 10, 39},  // rows shorter than the width
        {1, 10, 10, 42},  // rows not of whole pixels
        {1, 0, 0, -1},    // nothing to hold
        {1, INT32_MAX, 2, -1},
    };
    for (const Case& c : cases) {
        os::Canvas canvas(c.format, c.width, c.height, c.stride);
        EXPECT_FALSE(canvas.isValid()) << c.format << " " << c.width << "x" << c.height << " " << c.stride;
        EXPECT_EQ(canvas.pixels(), nullptr);
        // Drawing into it is harmless.
        canvas.fill(0x00FF0000);
        canvas.fillRect(0, 0, 5, 5, 0x00FF0000);
    }
}

TEST(WindowTest, FillRectIsClippedToTheCanvas)
{
    // In the first case columns and rows -2 to 1 are asked for and 0 to 1 remain, so 2 * 2 pixels.
    // In the last, the right edge INT32_MAX - 5 still lies beyond the canvas, so one full row of
    // 10 is filled. INT32_MIN + INT32_MAX is -1, which ends left of the canvas.
    struct Case {
        int32_t x, y, width, height;
        int expected;
    } cases[] = {
        {-2, -2, 4, 4, 4},                    // top left corner
        {8, 4, 10, 10, 2 * 2},                // bottom right corner
        {0, 0, 0, 5, 0},                      // empty
        {3, 3, -2, 2, 0},                     // negative size
        {10, 0, 5, 5, 0},                     // right of the canvas
        {INT32_MAX - 1, 0, INT32_MAX, 2, 0},  // extent beyond 32 bits
        {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, 0},
        {-5, 1, INT32_MAX, 1, 10},
    };
    for (const Case& c : cases) {
        os::Canvas canvas(os::Canvas::format32, 10, 6);
        canvas.fillRect(c.x, c.y, c.width, c.height, 0x00ABCDEF);
        EXPECT_EQ(countOf(canvas, 0x00ABCDEF), c.expected) << c.x << "," << c.y << " " << c.width << "x" << c.height;
    }
}

TEST(WindowTest, CanvasCopyHoldsTheSamePixels)
{
    os::Canvas canvas(os::Canvas::format32, 5, 4);
    canvas.fill(0x00000011);
    canvas.fillRect(2, 1, 1, 1, 0x00FF00FF);
    std::unique_ptr<os::Canvas> copy(canvas.copy());
    ASSERT_TRUE(copy->isValid());
    EXPECT_NE(copy->pixels(), canvas.pixels());
    EXPECT_EQ(copy->width(), 5);
    EXPECT_EQ(copy->height(), 4);
    EXPECT_EQ(pixelAt(*copy, 2, 1), 0x00FF00FFu);
    // The canvas has 5 * 4 = 20 pixels and one of them was overpainted.
    EXPECT_EQ(countOf(*copy, 0x00000011), 19);
}
