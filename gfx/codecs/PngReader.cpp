/*
 * Decodes one PNG from a stream into a new bitmap of the asked format, optionally cut to a window.
 * readPng checks the signature, sets up libpng and leaves the rest to decode, which asks libpng
 * for 8-bit RGBA whatever the file holds and then turns those rows into bitmap pixels. Stream,
 * error and memory traffic goes through the callbacks, and a libpng error jumps back to the setjmp
 * in decode. What must outlive that jump sits in a PngDecoder owned by readPng, so a failure ends
 * in a null result with the buffers freed.
 */
#include "gfx/codecs/PngReader.h"

#include "gfx/bitmap/PixelTraits.h"
#include "os/core/Exception.h"
#include "os/core/Heap.h"
#include "os/core/OwnedPtr.h"
#include "os/io/InputStream.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace os {

namespace {

using namespace gfx;

// Ancillary chunks are never interpreted: no gamma, colour space or text has an effect,
// and no compressed text is inflated.
constexpr png_byte ignoredChunks[] = "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iCCP\0iTXt\0oFFs\0pCAL\0pHYs\0sBIT\0"
                                     "sCAL\0sPLT\0sRGB\0tEXt\0tIME\0zTXt";
// Must equal the number of names in the list; libpng steps through them five bytes at a time, four
// letters and a zero.
constexpr int ignoredChunkCount = 17;

void readCallback(png_structp png, png_bytep data, size_t length)
{
    auto* stream = static_cast<InputStream*>(png_get_io_ptr(png));
    bool complete = false;
    // No C++ exception may cross libpng: a stream failure ends the decode like a short read.
    try {
        complete = length <= UINT32_MAX && readFully(*stream, data, uint32_t(length));
    } catch (const Exception&) {
        complete = false;
    }
    // Raised after the try block has ended, because png_error does not return: it longjmps, which
    // must not leave a live handler or exception behind.
    if (!complete)
        png_error(png, "short read");
}

// libpng requires that an error handler never returns. The message is dropped and the caller
// learns only that the decode failed.
void errorCallback(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void warningCallback(png_structp, png_const_charp) {}

// A refused block comes back as null, which libpng turns into its own error instead of a C++
// exception.
png_voidp allocateCallback(png_structp, png_alloc_size_t size)
{
    return os::allocate(size, true);
}

void freeCallback(png_structp, png_voidp block)
{
    os::free(block);
}

// Converts the window's columns of one RGBA row.
template <typename Format>
void convertRow(typename Format::Pixel* out, const uint8_t* rgba, int32_t count, int32_t alphaMode)
{
    for (int32_t x = 0; x < count; ++x, rgba += 4) {
        uint32_t r = rgba[0], g = rgba[1], b = rgba[2], a = rgba[3];
        // Mode 1 premultiplies; other values drop alpha and keep the colour as stored.
        if (alphaMode == 1) {
            if (a == 0) {
                out[x] = 0;
                continue;
            }
            if (a != 255) {
                // Dividing by 256 with a + 1 avoids a true division and leaves opaque pixels
                // exact. For r = 200 and a = 128, 200 * 129 = 25800, and shifting by 8 gives 100.
                r = (r * (a + 1)) >> 8;
                g = (g * (a + 1)) >> 8;
                b = (b * (a + 1)) >> 8;
            }
            if constexpr (std::is_same_v<Format, Format32>)
                out[x] = (a << 24) | (r << 16) | (g << 8) | b;
            else
                out[x] = Format::from32((r << 16) | (g << 8) | b);
        } else {
            out[x] = Format::from32((r << 16) | (g << 8) | b);
        }
    }
}

// A 32-bit row that libpng wrote in place as R, G, B, A bytes becomes the pixels convertRow
// gives: red and blue swapped into the pixel's byte order, then colour only, or
// premultiplied by (a + 1) / 256 (a clear pixel all zero).
void finishRowInPlace(uint32_t* row, int32_t count, int32_t alphaMode)
{
    int32_t x = 0;
    const bool premultiply = alphaMode == 1;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi16(1);
    // Selects lanes 3 and 7, the alpha of the two pixels in a half, so that alpha itself is not
    // scaled.
    const __m128i alphaLane = _mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0);
    const __m128i colourBytes = _mm_set1_epi32(0x00FFFFFF);
    for (; x + 4 <= count; x += 4) {
        __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
        // Bytes are widened to 16 bits so the products fit: the largest is 255 * 256 = 65280.
        __m128i halves[2] = {_mm_unpacklo_epi8(p, zero), _mm_unpackhi_epi8(p, zero)};
        for (__m128i& h : halves) {
            // R G B A lanes to B G R A.
            h = _mm_shufflehi_epi16(_mm_shufflelo_epi16(h, _MM_SHUFFLE(3, 0, 1, 2)), _MM_SHUFFLE(3, 0, 1, 2));
            if (premultiply) {
                // Copies each pixel's alpha into its four lanes, ready to multiply the colours
                // beside it.
                __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(h, 0xFF), 0xFF);
                __m128i scaled = _mm_srli_epi16(_mm_mullo_epi16(h, _mm_add_epi16(a, one)), 8);
                h = _mm_or_si128(_mm_andnot_si128(alphaLane, scaled), _mm_and_si128(alphaLane, h));
            }
        }
        // Packing saturates, but no lane exceeds 255 here, so values pass unchanged.
        __m128i out = _mm_packus_epi16(halves[0], halves[1]);
        if (premultiply)
            out = _mm_andnot_si128(_mm_cmpeq_epi32(_mm_srli_epi32(p, 24), zero), out);
        else
            out = _mm_and_si128(out, colourBytes);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), out);
    }
#endif
    // Takes the last pixels, up to three after the SSE2 loop, or the whole row without SSE2. The
    // arithmetic must stay the same as above, or a pixel's value would depend on its column.
    for (; x < count; ++x) {
        uint32_t v = row[x];
        uint32_t r = v & 0xFF, g = (v >> 8) & 0xFF, b = (v >> 16) & 0xFF, a = v >> 24;
        if (!premultiply) {
            row[x] = (r << 16) | (g << 8) | b;
        } else if (a == 0) {
            row[x] = 0;
        } else {
            r = (r * (a + 1)) >> 8, g = (g * (a + 1)) >> 8, b = (b * (a + 1)) >> 8;
            row[x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
}

// rgba must already point at the first wanted column, since the count comes from the bitmap's
// width and not the file's.
void convertInto(Bitmap& bitmap, int32_t y, const uint8_t* rgba, int32_t alphaMode)
{
    switch (bitmap.format()) {
    case format32:
        return convertRow<Format32>(bitmap.rowOf<uint32_t>(y), rgba, bitmap.width(), alphaMode);
    case format565:
        return convertRow<Format565>(bitmap.rowOf<uint16_t>(y), rgba, bitmap.width(), alphaMode);
    case format555:
        return convertRow<Format555>(bitmap.rowOf<uint16_t>(y), rgba, bitmap.width(), alphaMode);
    }
}

// The libpng structures and buffers of one decode, released on every exit.
struct PngDecoder {
    png_structp png = nullptr;
    png_infop info = nullptr;
    uint8_t* rows = nullptr;
    png_bytep* rowPointers = nullptr;
    Bitmap* bitmap = nullptr;

    PngDecoder() = default;
    PngDecoder(const PngDecoder&) = delete;
    PngDecoder& operator=(const PngDecoder&) = delete;
    ~PngDecoder()
    {
        if (png)
            png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        os::free(rows);
        os::free(rowPointers);
        delete bitmap;
    }
};

// Everything that may longjmp back here keeps its state in the decoder record, outside
// this frame, and no local here needs a destructor.
bool decode(PngDecoder& d, InputStream& stream, const Rect* window, int32_t alphaMode, PixelFormat format)
{
    // Returns zero when first called; a later libpng error lands here again with a nonzero value.
    // It has to precede the libpng calls below, which may all fail this way.
    if (setjmp(png_jmpbuf(d.png)))
        return false;
    png_set_read_fn(d.png, &stream, readCallback);
    // readPng has already consumed the eight signature bytes, so libpng must not expect them
    // again.
    png_set_sig_bytes(d.png, 8);
    png_set_user_limits(d.png, Bitmap::maxSide, Bitmap::maxSide);
    png_set_chunk_malloc_max(d.png, 8u << 20);
    // A damaged critical chunk refuses the picture; a damaged ancillary one is dropped
    // with a warning and the picture decodes, as other viewers show it.
    png_set_crc_action(d.png, PNG_CRC_ERROR_QUIT, PNG_CRC_WARN_DISCARD);
    png_set_benign_errors(d.png, 0);
    png_set_keep_unknown_chunks(d.png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    png_set_keep_unknown_chunks(d.png, PNG_HANDLE_CHUNK_NEVER, ignoredChunks, ignoredChunkCount);
    png_read_info(d.png, d.info);

    png_uint_32 width = png_get_image_width(d.png, d.info);
    png_uint_32 height = png_get_image_height(d.png, d.info);
    if (uint64_t(width) * height > uint64_t(Bitmap::maxPixels))
        return false;
    // These requests bring every colour type to 8-bit RGBA: palettes, low-depth grey and tRNS
    // transparency are expanded, 16-bit samples scaled down, grey spread to three channels, and
    // 255 added where no alpha exists. They must come before png_read_update_info, which applies
    // them to the reported row layout.
    png_set_expand(d.png);
    png_set_scale_16(d.png);
    png_set_gray_to_rgb(d.png);
    png_set_add_alpha(d.png, 0xFF, PNG_FILLER_AFTER);
    int passes = png_set_interlace_handling(d.png);
    // A 32-bit picture read whole across takes its rows straight into the bitmap.
    png_uint_32 fullWidth = png_get_image_width(d.png, d.info);
    // Needs four bytes per bitmap pixel and every column, or libpng would write past the bitmap's
    // row. The window may still leave out rows at the top or bottom.
    bool wholeRows = format == format32 && passes == 1 &&
                     (!window || (window->minX <= 0 && int64_t(window->maxX) >= int64_t(fullWidth)));
    png_read_update_info(d.png, d.info);
    size_t rowBytes = size_t(width) * 4;
    if (png_get_bit_depth(d.png, d.info) != 8 || png_get_color_type(d.png, d.info) != PNG_COLOR_TYPE_RGBA ||
        png_get_rowbytes(d.png, d.info) != rowBytes)
        return false;

    Rect area{0, 0, int32_t(width), int32_t(height)};
    if (window)
        Rect::intersect(area, *window, area);
    // A window that misses the picture gives sides of 0. The rows are then still decoded, so a
    // damaged file is refused, but nothing is converted.
    int32_t outWidth = std::max(area.maxX - area.minX, 0), outHeight = std::max(area.maxY - area.minY, 0);
    d.bitmap = new Bitmap(format, {outWidth, outHeight}, -1);
    bool drawing = outWidth > 0 && outHeight > 0;
    if (drawing && !d.bitmap->isValid())
        return false;

    if (passes > 1) {
        // Interlaced images are assembled whole before the window is taken.
        d.rows = static_cast<uint8_t*>(os::allocate(rowBytes * height, true));
        d.rowPointers = static_cast<png_bytep*>(os::allocate(sizeof(png_bytep) * height, true));
        if (!d.rows || !d.rowPointers)
            return false;
        for (png_uint_32 r = 0; r < height; ++r)
            d.rowPointers[r] = d.rows + rowBytes * r;
        png_read_image(d.png, d.rowPointers);
        // The bitmap starts at the window's corner: with minX = 10 and minY = 5, file row 5 from
        // byte 40 on becomes bitmap row 0.
        for (int32_t y = area.minY; drawing && y < area.maxY; ++y)
            convertInto(*d.bitmap, y - area.minY, d.rowPointers[y] + size_t(area.minX) * 4, alphaMode);
    } else if (wholeRows) {
        d.rows = static_cast<uint8_t*>(os::allocate(rowBytes, true));
        if (!d.rows)
            return false;
        for (png_uint_32 r = 0; r < height; ++r) {
            int32_t y = int32_t(r);
            if (!drawing || y < area.minY || y >= area.maxY) {
                // libpng delivers rows strictly in order, so an unwanted row is decoded into the
                // scratch buffer rather than skipped.
                png_read_row(d.png, d.rows, nullptr);
                continue;
            }
            uint32_t* row = d.bitmap->rowOf<uint32_t>(y - area.minY);
            png_read_row(d.png, reinterpret_cast<png_bytep>(row), nullptr);
            finishRowInPlace(row, outWidth, alphaMode);
        }
    } else {
        d.rows = static_cast<uint8_t*>(os::allocate(rowBytes, true));
        if (!d.rows)
            return false;
        for (png_uint_32 r = 0; r < height; ++r) {
            png_read_row(d.png, d.rows, nullptr);
            int32_t y = int32_t(r);
            if (drawing && y >= area.minY && y < area.maxY)
                convertInto(*d.bitmap, y - area.minY, d.rows + size_t(area.minX) * 4, alphaMode);
        }
    }
    // Reads on through the end chunk, so an error after the last row still fails the decode.
    png_read_end(d.png, nullptr);
    return true;
}

}

Bitmap* readPng(InputStream& stream, const Rect* window, int32_t alphaMode, PixelFormat format)
{
    uint8_t signature[8];
    if (!readFully(stream, signature, sizeof signature) || png_sig_cmp(signature, 0, sizeof signature) != 0)
        return nullptr;
    if (bytesPerPixelOf(format) == 0)
        return nullptr;
    // Declared here and not in decode, so its fields keep their values across a longjmp and its
    // destructor runs on each return below.
    PngDecoder d;
    d.png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, errorCallback, warningCallback, nullptr,
                                     allocateCallback, freeCallback);
    if (!d.png)
        return nullptr;
    d.info = png_create_info_struct(d.png);
    if (!d.info || !decode(d, stream, window, alphaMode, format))
        return nullptr;
    Bitmap* result = d.bitmap;
    // Clearing the field hands the bitmap to the caller; otherwise the decoder's destructor would
    // delete it.
    d.bitmap = nullptr;
    return result;
}

}
