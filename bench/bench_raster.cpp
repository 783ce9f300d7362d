// The raster core beside its peers, measured in the same run: blits against pixman,
// PNG decoding against libpng's simplified reader and zlib's inflate alone, BMP reading
// against a plain copy of its bytes, and rectangle fills and frame copies against memset
// and memcpy. Each case reports ours_us and peer_us per pass and ratio = ours / peer.

#include "gfx/Canvas.h"
#include "gfx/bitmap/BlendBlit.h"
#include "gfx/codecs/BmpCodec.h"
#include "gfx/codecs/PngReader.h"
#include "os/core/OwnedPtr.h"
#include "os/io/MemoryInputStream.h"
#include "os/io/OutputStream.h"

#include <benchmark/benchmark.h>
#include <pixman.h>
#include <png.h>
#include <zlib.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs ours and the peer once per iteration and reports both and their ratio.
void compare(benchmark::State& state, const std::function<void()>& ours, const std::function<void()>& peer)
{
    // The framework's own time covers ours and the peer together, so each gets its own total here.
    // Running them in turn within one iteration spreads any slow drift of the machine over both.
    double oursTotal = 0, peerTotal = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        ours();
        oursTotal += seconds(start);
        start = Clock::now();
        peer();
        peerTotal += seconds(start);
    }
    double n = double(state.iterations());
    state.counters["ours_us"] = oursTotal / n * 1e6;
    state.counters["peer_us"] = peerTotal / n * 1e6;
    // A peer total of zero gives a ratio of 0 instead of a division by zero.
    state.counters["ratio"] = peerTotal > 0 ? oursTotal / peerTotal : 0;
}

// The same seed and size give the same pixels on every run, so results can be compared between
// runs.
void fillPremultiplied(os::Bitmap& bitmap, uint32_t seed)
{
    std::mt19937 random(seed);
    for (int32_t y = 0; y < bitmap.height(); ++y) {
        for (int32_t x = 0; x < bitmap.width(); ++x) {
            // Icon-like: opaque middle, soft edge, transparent corners.
            int32_t dx = 2 * x - bitmap.width(), dy = 2 * y - bitmap.height();
            // Offsets are doubled to avoid half pixels, so r, the squared width, stands for a
            // circle half the width in radius. In a 24 x 24 picture r is 576: the centre gives d =
            // 0 and is opaque, pixel (2, 12) gives 400, above the limit of 345, and gets a random
            // alpha, and the corner gives 1152 and is transparent.
            int64_t d = int64_t(dx) * dx + int64_t(dy) * dy, r = int64_t(bitmap.width()) * bitmap.width();
            uint32_t a = d < r * 6 / 10 ? 255 : d < r ? uint32_t(random() & 0xFF) : 0;
            // Every channel must stay at or below alpha for the pixel to be validly premultiplied.
            // With a = 128 and a random 200, c is 100, the middle channel 50 and the lowest 77.
            uint32_t c = (random() & 0xFF) * a / 255;
            bitmap.setPixelRaw(x, y, (a << 24) | (c << 16) | ((c / 2) << 8) | (255 - c) * a / 255);
        }
    }
}

pixman_format_code_t pixmanFormat(os::PixelFormat format)
{
    return format == os::format32 ? PIXMAN_a8r8g8b8 : PIXMAN_r5g6b5;
}

void registerBlits()
{
    struct Path {
        const char* name;
        uint8_t alpha;
        bool sourceAlpha;
    } paths[] = {{"copy", 255, false}, {"constant", 128, false}, {"source_alpha", 255, true}, {"scaled", 128, true}};
    struct Size {
        int32_t width, height;
    } sizes[] = {{24, 24}, {64, 64}, {128, 128}, {256, 256}, {480, 800}};
    for (const Path& path : paths) {
        for (const Size& size : sizes) {
            for (os::PixelFormat format : {os::format32, os::format565}) {
                std::string name = std::string("blendBlit/") + path.name + "/" + std::to_string(size.width) + "x" +
                                   std::to_string(size.height) + (format == os::format32 ? "/to32" : "/to565");
                // The case runs after this function has returned, so path, size and format are
                // captured by value; the loop variables and arrays are gone by then.
                benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& state) {
                    os::Bitmap source(os::format32, {size.width, size.height});
                    fillPremultiplied(source, 1);
                    os::Canvas canvas(format, 480, 800);
                    canvas.fill(0xFF406080);
                    // Built from the filled canvas, so pixman blends onto the same background as
                    // ours.
                    os::Bitmap peerTarget(canvas.bitmap());
                    // The x8 format makes pixman ignore the source's alpha byte, matching the
                    // paths without source alpha. The image wraps the bitmap's pixels without
                    // copying them, so the bitmap must outlive it.
                    pixman_image_t* src = pixman_image_create_bits(path.sourceAlpha ? PIXMAN_a8r8g8b8 : PIXMAN_x8r8g8b8,
                                                                   size.width, size.height,
                                                                   reinterpret_cast<uint32_t*>(source.pixels()), source.stride());
                    pixman_image_t* dst = pixman_image_create_bits(pixmanFormat(format), 480, 800,
                                                                   reinterpret_cast<uint32_t*>(peerTarget.pixels()),
                                                                   peerTarget.stride());
                    // Multiplying by 257 widens 8 bits to pixman's 16 exactly: 255 becomes 65535
                    // and 128 becomes 32896.
                    pixman_color_t colour{0, 0, 0, uint16_t(path.alpha * 257)};
                    pixman_image_t* mask = path.alpha == 255 ? nullptr : pixman_image_create_solid_fill(&colour);
                    // Only the "copy" path can overwrite the target outright. The others need
                    // OVER, because a mask or the source's own alpha lets the background through.
                    pixman_op_t op = path.alpha == 255 && !path.sourceAlpha ? PIXMAN_OP_SRC : PIXMAN_OP_OVER;
                    uint32_t options = os::blendOptions(path.alpha, path.sourceAlpha);
                    // Targets are not refilled between iterations, so later passes blend onto
                    // earlier results on both sides. At offset 7, 9 the 480 x 800 size reaches
                    // past the right and bottom edges, leaving 473 x 791 pixels inside the target.
                    compare(
                        state, [&] { os::blendBlit(source, canvas, 7, 9, size.width, size.height, 0, 0, options); },
                        [&] { pixman_image_composite32(op, src, mask, dst, 0, 0, 0, 0, 7, 9, size.width, size.height); });
                    if (mask)
                        pixman_image_unref(mask);
                    pixman_image_unref(src);
                    pixman_image_unref(dst);
                });
            }
        }
    }
}

std::string encodePng(int32_t width, int32_t height, uint32_t seed)
{
    os::Bitmap picture(os::format32, {width, height});
    fillPremultiplied(picture, seed);
    std::vector<uint8_t> rgba(size_t(width) * height * 4);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            uint32_t p = picture.rowOf<uint32_t>(y)[x];
            uint8_t* out = &rgba[(size_t(y) * width + x) * 4];
            // Unpacks the pixel from alpha in the top byte into the red, green, blue, alpha byte
            // order that PNG_FORMAT_RGBA expects.
            out[0] = uint8_t(p >> 16), out[1] = uint8_t(p >> 8), out[2] = uint8_t(p), out[3] = uint8_t(p >> 24);
        }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // With no buffer, this call only reports the size needed; the second call writes the file and
    // sets the size actually used.
    png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr);
    std::string out(size, '\0');
    png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr);
    out.resize(size);
    return out;
}

// The concatenated image data of a PNG, for the inflate-alone peer.
std::string idatOf(const std::string& png)
{
    std::string data;
    // After the 8-byte signature each chunk holds a 4-byte big-endian length, a 4-byte type, the
    // data and a 4-byte checksum, hence the step of 12 + length. The 13-byte header chunk at 8
    // leads to the next one at 33.
    for (size_t at = 8; at + 12 <= png.size();) {
        uint32_t length = uint32_t(uint8_t(png[at])) << 24 | uint32_t(uint8_t(png[at + 1])) << 16 |
                          uint32_t(uint8_t(png[at + 2])) << 8 | uint8_t(png[at + 3]);
        // One zlib stream may be split over several IDAT chunks, so their data is joined before it
        // can be inflated.
        if (png.compare(at + 4, 4, "IDAT") == 0)
            data += png.substr(at + 8, length);
        at += 12 + length;
    }
    return data;
}

void registerPng()
{
    // Static because the registered cases keep pointers to these sets and run after this function
    // has returned.
    static std::vector<std::string> icons;
    for (int i = 0; i < 200; ++i)
        icons.push_back(encodePng(24 + (i * 13) % 105, 24 + (i * 29) % 105, uint32_t(i)));
    static std::string large = encodePng(2048, 2048, 7);
    struct Set {
        const char* name;
        const std::vector<std::string>* files;
    };
    static std::vector<std::string> largeSet{large};
    for (Set set : {Set{"icons200", &icons}, Set{"rgba2048", &largeSet}}) {
        for (int peerKind : {0, 1}) {
            std::string name = std::string("readPng/") + set.name + (peerKind == 0 ? "/vs_libpng_simplified" : "/vs_inflate_alone");
            benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& state) {
                // The image data is extracted before timing starts, so the inflate peer does not
                // pay for walking the chunks.
                std::vector<std::string> idats;
                for (const std::string& png : *set.files)
                    idats.push_back(idatOf(png));
                // Room for the largest picture as inflated: 2048 rows of 8192 bytes, plus one
                // filter byte for each row.
                std::vector<uint8_t> out(2048 * 2048 * 4 + 2048);
                compare(
                    state,
                    [&] {
                        for (const std::string& png : *set.files) {
                            os::MemoryInputStream stream(png.data(), uint32_t(png.size()));
                            // The bitmap is released at the end of each turn, so allocating and
                            // freeing it count in our time, as the peer's pixel block does in its
                            // own.
                            os::OwnedPtr<os::Bitmap> bitmap(os::readPng(stream, nullptr, 1, os::format32));
                            benchmark::DoNotOptimize(bitmap.get());
                        }
                    },
                    [&] {
                        for (size_t i = 0; i < set.files->size(); ++i) {
                            const std::string& png = (*set.files)[i];
                            if (peerKind == 0) {
                                // Each picture into a block of its own, as ours decodes into a new bitmap.
                                png_image image{};
                                image.version = PNG_IMAGE_VERSION;
                                png_image_begin_read_from_memory(&image, png.data(), png.size());
                                // Must come after the begin call, which sets the format from the
                                // file, and before PNG_IMAGE_SIZE, which depends on it.
                                image.format = PNG_FORMAT_BGRA;
                                std::unique_ptr<uint8_t[]> pixels(new uint8_t[PNG_IMAGE_SIZE(image)]);
                                png_image_finish_read(&image, nullptr, pixels.get(), 0, nullptr);
                                benchmark::DoNotOptimize(pixels.get());
                            } else {
                                // Reset for every picture, because uncompress replaces it with the
                                // number of bytes produced. The rows stay filtered, so this peer
                                // does less work than a full decode.
                                uLongf size = uLongf(out.size());
                                uncompress(out.data(), &size, reinterpret_cast<const Bytef*>(idats[i].data()), uLong(idats[i].size()));
                            }
                        }
                    });
            });
        }
    }
}

std::string bmpFrame()
{
    os::Bitmap frame(os::format32, {480, 800});
    fillPremultiplied(frame, 3);
    // Collects the file in memory strictly in the order written: position is the number of bytes
    // so far, and every seek is refused.
    struct Sink : os::OutputStream {
        std::string bytes;
        void close() override {}
        void flush() override {}
        void writeByte(uint8_t b) override { bytes.push_back(char(b)); }
        uint32_t write(const void* buffer, uint32_t count) override
        {
            bytes.append(static_cast<const char*>(buffer), count);
            return count;
        }
        uint64_t position() override { return bytes.size(); }
        bool seek(int64_t, int) override { return false; }
    } sink;
    os::writeBmp(sink, frame);
    return sink.bytes;
}

void registerFrames()
{
    benchmark::RegisterBenchmark("readBmp/480x800/vs_read_memcpy", [](benchmark::State& state) {
        std::string bmp = bmpFrame();
        std::vector<uint8_t> out(bmp.size());
        compare(
            state,
            [&] {
                os::MemoryInputStream stream(bmp.data(), uint32_t(bmp.size()));
                // The cast gives the null argument a type, so that the stream constructor is
                // chosen.
                os::Canvas canvas(static_cast<os::InputStream*>(nullptr), false, os::format32);
                os::readBmp(nullptr, false, stream, canvas, 0);
                benchmark::DoNotOptimize(canvas.pixels());
            },
            [&] {
                os::MemoryInputStream stream(bmp.data(), uint32_t(bmp.size()));
                std::vector<uint8_t> pixels(480 * 800 * 4);
                stream.read(out.data(), uint32_t(out.size()));
                // Skips the first 54 bytes and copies 480 * 800 * 4 = 1,536,000, so the file must
                // hold at least 1,536,054 bytes.
                std::memcpy(pixels.data(), out.data() + 54, pixels.size());
                benchmark::DoNotOptimize(pixels.data());
            });
    });
    benchmark::RegisterBenchmark("fillRect/480x800/vs_memset", [](benchmark::State& state) {
        os::Canvas canvas(os::format32, 480, 800);
        std::vector<uint32_t> peer(480 * 800);
        uint32_t colour = 0;
        compare(
            state, [&] { canvas.fillRect(os::Rect{0, 0, 480, 800}, colour++); },
            [&] {
                // Ours runs first and has already advanced the colour: in the first pass it fills
                // with 0 and memset writes 1. Only the low byte is used, since memset repeats a
                // single byte.
                std::memset(peer.data(), int(colour & 0xFF), peer.size() * 4);
                benchmark::DoNotOptimize(peer.data());
            });
    });
    benchmark::RegisterBenchmark("frameCopy/480x800/vs_memcpy", [](benchmark::State& state) {
        os::Bitmap frame(os::format32, {480, 800});
        fillPremultiplied(frame, 5);
        os::Canvas canvas(os::format32, 480, 800);
        std::vector<uint8_t> peer(480 * 800 * 4);
        // Frame and canvas share size and format, so ours has no pixels to convert, which makes a
        // plain memcpy a fair peer.
        compare(
            state, [&] { frame.copyTo(canvas, {0, 0, 480, 800}, {0, 0}); },
            [&] {
                std::memcpy(peer.data(), frame.pixels(), peer.size());
                benchmark::DoNotOptimize(peer.data());
            });
    });
}

// The cases are registered before the shared main runs them; its report prints each
// case's ratio counter as a ratio line.
const bool registered = [] {
    registerBlits();
    // Encodes its 201 pictures right here, before main, even if the run then selects none of the
    // PNG cases.
    registerPng();
    registerFrames();
    return true;
}();

}
