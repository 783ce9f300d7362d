// Ellipses, the blur and the scaled copy beside their peers: 1,000 circles of radius 2 to
// 64 against cairo_arc fills on the same kind of buffer, the blur against pixman's
// separable convolution filter with the same kernels, and copyScaledTo against pixman's
// bilinear filter. Pairs are "<Case>/ours" and "<Case>/<peer>".

#include "gfx/Canvas.h"

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pixman.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

// Centre and radius in whole pixels, with the colour as 0xRRGGBB and no alpha.
struct Circle {
    int32_t x, y, r;
    uint32_t colour;
};

// The list is made on the first call and then shared. The fixed seed gives both peers the same
// circles in the same order.
const std::vector<Circle>& circles()
{
    static const std::vector<Circle> list = [] {
        std::mt19937 random(17);
        std::vector<Circle> out;
        for (int i = 0; i < 1000; ++i) {
            // The remainder is 0 to 62, so the radius is 2 to 64. Centres always lie on the 480 x
            // 800 canvas, but a circle near an edge reaches past it and has to be clipped.
            int32_t r = 2 + int32_t(random() % 63);
            out.push_back({int32_t(random() % 480), int32_t(random() % 800), r, uint32_t(random() & 0xFFFFFF)});
        }
        return out;
    }();
    return list;
}

enum class Kind { plain, ringed, smooth };

void circlesOurs(benchmark::State& state, Kind kind)
{
    os::Canvas canvas(os::format32, 480, 800);
    canvas.setSmoothing(0, kind == Kind::smooth, -1);
    for (auto _ : state) {
        for (const Circle& c : circles()) {
            // The box is 2r + 1 wide: x = 100 and r = 10 give 90 and 111. Its middle, 100.5, is
            // the centre that circlesCairo passes.
            if (kind == Kind::ringed)
                canvas.fillEllipseOutlined(c.x - c.r, c.y - c.r, c.x + c.r + 1, c.y + c.r + 1, c.colour, 0, 1);
            else
                canvas.fillEllipse(c.x - c.r, c.y - c.r, c.x + c.r + 1, c.y + c.r + 1, c.colour);
        }
        benchmark::DoNotOptimize(canvas.bitmap().pixels());
    }
}

void circlesCairo(benchmark::State& state, Kind kind)
{
    os::Canvas canvas(os::format32, 480, 800);
    // Cairo draws straight into the canvas's memory with the canvas's stride, so the canvas must
    // outlive the surface.
    cairo_surface_t* surface = cairo_image_surface_create_for_data(canvas.bitmap().pixels(), CAIRO_FORMAT_ARGB32, 480,
                                                                   800, canvas.stride());
    cairo_t* cr = cairo_create(surface);
    cairo_set_antialias(cr, kind == Kind::smooth ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
    cairo_set_line_width(cr, 1);
    for (auto _ : state) {
        for (const Circle& c : circles()) {
            // The half moves the centre to the middle of the pixel. Fill and stroke both clear the
            // path, so each arc starts a new one and no line joins it to the circle before.
            cairo_arc(cr, c.x + 0.5, c.y + 0.5, c.r, 0, 2 * M_PI);
            // Cairo takes channels from 0 to 1: 0xFF8000 becomes 1.0, about 0.502 and 0.
            cairo_set_source_rgb(cr, ((c.colour >> 16) & 0xFF) / 255.0, ((c.colour >> 8) & 0xFF) / 255.0,
                                 (c.colour & 0xFF) / 255.0);
            if (kind == Kind::ringed) {
                // The path has to survive the fill, as the black one-pixel stroke follows the same
                // arc.
                cairo_fill_preserve(cr);
                cairo_set_source_rgb(cr, 0, 0, 0);
                cairo_stroke(cr);
            } else {
                cairo_fill(cr);
            }
        }
        // Cairo may hold back drawing until the flush, so the flush belongs inside the timed loop.
        cairo_surface_flush(surface);
        benchmark::DoNotOptimize(canvas.bitmap().pixels());
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

// Fills the bitmap with opaque noise. The seed is fixed, so bitmaps of equal size and format get
// the same values for both peers.
void noisy(os::Bitmap& bitmap)
{
    std::mt19937 random(5);
    for (int32_t y = 0; y < bitmap.height(); ++y)
        for (int32_t x = 0; x < bitmap.width(); ++x)
            bitmap.setPixelRaw(x, y, 0xFF000000u | (random() & 0xFFFFFF));
}

// Radius 1 with centre weight 5, as the shadows use it: the kernel 1, 6, 1 over 8.
void blurOurs(benchmark::State& state)
{
    int32_t w = int32_t(state.range(0)), h = int32_t(state.range(1));
    os::Canvas canvas(os::format32, w, h);
    noisy(canvas.bitmap());
    for (auto _ : state) {
        // The canvas is both input and output here, so an iteration starts from the result of the
        // one before. blurPixman reads an unchanged source into a second canvas.
        canvas.blurRect(canvas.bitmap().bounds(), 1, 1, 5);
        benchmark::DoNotOptimize(canvas.bitmap().pixels());
    }
}

void blurPixman(benchmark::State& state)
{
    int32_t w = int32_t(state.range(0)), h = int32_t(state.range(1));
    os::Canvas source(os::format32, w, h), target(os::format32, w, h);
    noisy(source.bitmap());
    pixman_image_t* src = pixman_image_create_bits(PIXMAN_x8r8g8b8, w, h, reinterpret_cast<uint32_t*>(source.bitmap().pixels()), source.stride());
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_x8r8g8b8, w, h, reinterpret_cast<uint32_t*>(target.bitmap().pixels()), target.stride());
    // The same 1, 6, 1 over 8 in 16.16 fixed point: 8192, 49152 and 8192. They add up to 65536,
    // which is 1.0, so the brightness is kept.
    const pixman_fixed_t k[3] = {pixman_double_to_fixed(0.125), pixman_double_to_fixed(0.75), pixman_double_to_fixed(0.125)};
    // Kernel width and height, then zero phase bits for x and y, which means one phase each, then
    // the three x weights and the three y weights: 10 values, the count passed below.
    pixman_fixed_t params[4 + 6] = {pixman_int_to_fixed(3), pixman_int_to_fixed(3), 0, 0, k[0], k[1], k[2], k[0], k[1], k[2]};
    pixman_image_set_filter(src, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params, 10);
    // Pixels beyond the border repeat the edge. Without this they would count as transparent black
    // and darken the rim.
    pixman_image_set_repeat(src, PIXMAN_REPEAT_PAD);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, w, h);
        benchmark::DoNotOptimize(target.bitmap().pixels());
    }
    // This frees only pixman's image objects; the pixels stay with the canvases.
    pixman_image_unref(src);
    pixman_image_unref(dst);
}

// Scale factors in tenths: 20 = 2x, 15 = 1.5x, of a 320 x 240 picture, in 32 bits or
// (ScaledCopy565) RGB565.
void scaleOursIn(benchmark::State& state, os::PixelFormat format)
{
    int32_t factor = int32_t(state.range(0));
    os::Bitmap source(format, {320, 240});
    noisy(source);
    // Multiplying before dividing keeps the fraction: 320 * 15 / 10 is 480, while 15 / 10 alone
    // would be cut to 1.
    os::Canvas canvas(format, 320 * factor / 10, 240 * factor / 10);
    for (auto _ : state) {
        source.copyScaledTo(canvas, 0, 0, canvas.width(), canvas.height(), 0, 0, 320, 240);
        benchmark::DoNotOptimize(canvas.bitmap().pixels());
    }
}

void scalePixmanIn(benchmark::State& state, os::PixelFormat format)
{
    int32_t factor = int32_t(state.range(0));
    os::Bitmap source(format, {320, 240});
    noisy(source);
    os::Canvas canvas(format, 320 * factor / 10, 240 * factor / 10);
    // The code must match the canvas's pixel layout. Any format other than format32 is read as
    // RGB565.
    const pixman_format_code_t code = format == os::format32 ? PIXMAN_a8r8g8b8 : PIXMAN_r5g6b5;
    pixman_image_t* src = pixman_image_create_bits(code, 320, 240, reinterpret_cast<uint32_t*>(source.pixels()),
                                                   source.stride());
    pixman_image_t* dst = pixman_image_create_bits(code, canvas.width(), canvas.height(),
                                                   reinterpret_cast<uint32_t*>(canvas.bitmap().pixels()), canvas.stride());
    // Source step per target pixel, chosen so that the first and last pixel centres of both
    // pictures meet. At 2x, sx is 319 / 639, about 0.4992.
    double sx = 319.0 / (canvas.width() - 1), sy = 239.0 / (canvas.height() - 1);
    pixman_transform_t transform;
    pixman_transform_init_identity(&transform);
    // Pixman's transform leads from target to source. The offset keeps centre 0.5 at 0.5, and at
    // 2x takes the last centre, 639.5, to 639 * sx + 0.5 = 319.5.
    transform.matrix[0][0] = pixman_double_to_fixed(sx);
    transform.matrix[0][2] = pixman_double_to_fixed(0.5 * (1 - sx));
    transform.matrix[1][1] = pixman_double_to_fixed(sy);
    transform.matrix[1][2] = pixman_double_to_fixed(0.5 * (1 - sy));
    pixman_image_set_transform(src, &transform);
    pixman_image_set_filter(src, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    pixman_image_set_repeat(src, PIXMAN_REPEAT_PAD);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, canvas.width(), canvas.height());
        benchmark::DoNotOptimize(canvas.bitmap().pixels());
    }
    pixman_image_unref(src);
    pixman_image_unref(dst);
}

// Wrappers that fix the format, since BENCHMARK registers functions that take only the state.
void scaleOurs(benchmark::State& state) { scaleOursIn(state, os::format32); }
void scalePixman(benchmark::State& state) { scalePixmanIn(state, os::format32); }
void scaleOurs565(benchmark::State& state) { scaleOursIn(state, os::format565); }
void scalePixman565(benchmark::State& state) { scalePixmanIn(state, os::format565); }

}

BENCHMARK_CAPTURE(circlesOurs, plain, Kind::plain)->Name("CirclesPlain/ours");
BENCHMARK_CAPTURE(circlesCairo, plain, Kind::plain)->Name("CirclesPlain/cairo");
BENCHMARK_CAPTURE(circlesOurs, ringed, Kind::ringed)->Name("CirclesRinged/ours");
BENCHMARK_CAPTURE(circlesCairo, ringed, Kind::ringed)->Name("CirclesRinged/cairo");
BENCHMARK_CAPTURE(circlesOurs, smooth, Kind::smooth)->Name("CirclesAntialiased/ours");
BENCHMARK_CAPTURE(circlesCairo, smooth, Kind::smooth)->Name("CirclesAntialiased/cairo");
// The two values of Args arrive as range(0) and range(1), the width and height.
BENCHMARK(blurOurs)->Name("Blur/ours")->Args({256, 256})->Args({480, 800});
BENCHMARK(blurPixman)->Name("Blur/pixman")->Args({256, 256})->Args({480, 800});
BENCHMARK(scaleOurs)->Name("ScaledCopy/ours")->Arg(20)->Arg(15);
BENCHMARK(scalePixman)->Name("ScaledCopy/pixman")->Arg(20)->Arg(15);
BENCHMARK(scaleOurs565)->Name("ScaledCopy565/ours")->Arg(20)->Arg(15);
BENCHMARK(scalePixman565)->Name("ScaledCopy565/pixman")->Arg(20)->Arg(15);
