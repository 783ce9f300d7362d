/*
 * Moves screen frames between memory and files, as PNG or as a raw dump. A presented buffer is
 * first packed into a Frame without row padding. The two writers check that the pixel count fits
 * the size, then hand their encoding to one helper that replaces the target only after a complete
 * write. The two readers fill the caller's Frame only after the whole file has been read and
 * checked, so a failed read leaves it as it was.
 */
#include "host/Frame.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

namespace host {

namespace {

// Closes the readers' files on each return path. The writing helper closes its file by hand
// instead, because there the result of fclose matters.
struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Must run straight after the call that failed, since another library call may overwrite errno.
std::string systemError(const std::string& what, const std::string& path)
{
    return what + " " + path + ": " + std::strerror(errno);
}

// Writes through a temporary file that replaces the target only when complete.
template <typename Writer>
bool writeReplacing(const std::string& path, std::string& error, Writer writer)
{
    // The temporary file lies beside the target, so the final rename stays within one directory.
    std::string temporary = path + ".tmp";
    FILE* raw = std::fopen(temporary.c_str(), "wb");
    if (!raw) {
        error = systemError("cannot create", temporary);
        return false;
    }
    // The writer sets its own message; the steps below report an error only while written is still
    // true, so the first failure is the one the caller sees.
    bool written = writer(raw, error);
    // Buffered bytes may reach the disk only here, so a full disk can show up now although each
    // earlier write succeeded.
    if (std::fflush(raw) != 0 && written) {
        error = systemError("cannot write", temporary);
        written = false;
    }
    // fclose stands first in the condition so that the file is closed even when writing has
    // already failed.
    if (std::fclose(raw) != 0 && written) {
        error = systemError("cannot write", temporary);
        written = false;
    }
    if (written && std::rename(temporary.c_str(), path.c_str()) != 0) {
        error = systemError("cannot rename to", path);
        written = false;
    }
    // A failed attempt leaves no temporary file behind, and the old target stays in place.
    if (!written)
        std::remove(temporary.c_str());
    return written;
}

// libpng requires that an error handler does not return. This one stores the text and jumps back
// to the setjmp in writePng or readPng, which frees the PNG structures.
void pngError(png_structp png, png_const_charp message)
{
    // The error pointer is the string whose address was passed when the PNG structure was created.
    auto* error = static_cast<std::string*>(png_get_error_ptr(png));
    *error = message;
    png_longjmp(png, 1);
}

// An empty handler keeps libpng from printing its warnings to stderr.
void pngWarning(png_structp, png_const_charp)
{
}

// Writes the low byte first whatever the machine's byte order: 0x00112233 becomes 33 22 11 00.
void putWord(uint8_t* out, uint32_t value)
{
    out[0] = uint8_t(value);
    out[1] = uint8_t(value >> 8);
    out[2] = uint8_t(value >> 16);
    out[3] = uint8_t(value >> 24);
}

uint32_t getWord(const uint8_t* in)
{
    // Each byte is widened to unsigned before the shift; as a plain int, a top byte of 0x80 or
    // more would be shifted into the sign bit.
    return uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
}

// With both sides at most 65535, width times height is at most 4294836225, which still fits in 32
// unsigned bits.
constexpr int maxSide = 65535;

}

bool copyPresentedFrame(const void* pixels, uint32_t byteCount, int32_t width, int32_t height, Frame& frame)
{
    // This test must come before the division by height below.
    if (!pixels || width <= 0 || height <= 0 || width > maxSide || height > maxSide)
        return false;
    // Rows may be padded: 20800 bytes for 100 x 50 pixels give a stride of 416, of which 400 bytes
    // are copied and 16 skipped.
    uint64_t stride = byteCount / uint32_t(height);
    if (stride < uint64_t(width) * 4)
        return false;
    frame.width = width;
    frame.height = height;
    frame.pixels.resize(size_t(width) * size_t(height));
    const auto* source = static_cast<const uint8_t*>(pixels);
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(&frame.pixels[size_t(y) * size_t(width)], source + y * stride, size_t(width) * 4);
    return true;
}

bool writePng(const std::string& path, const Frame& frame, std::string& error)
{
    // Frame::pixel does no range check, so the pixel count must match the size before the loops
    // below rely on it.
    if (frame.isEmpty() || frame.pixels.size() != size_t(frame.width) * size_t(frame.height)) {
        error = "no frame to write";
        return false;
    }
    return writeReplacing(path, error, [&frame](FILE* file, std::string& message) {
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &message, pngError, pngWarning);
        if (!png) {
            message = "out of memory";
            return false;
        }
        png_infop info = png_create_info_struct(png);
        // Lives outside the part that longjmp can leave, so a jump does not skip its destructor.
        std::vector<uint8_t> row(size_t(frame.width) * 3);
        // setjmp gives 0 when first called; a later libpng error arrives here a second time with a
        // nonzero value and takes the clean-up branch.
        if (!info || setjmp(png_jmpbuf(png))) {
            png_destroy_write_struct(&png, &info);
            if (message.empty())
                message = "cannot encode PNG";
            return false;
        }
        png_init_io(png, file);
        png_set_IHDR(png, info, png_uint_32(frame.width), png_uint_32(frame.height), 8, PNG_COLOR_TYPE_RGB,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < frame.height; ++y) {
            for (int x = 0; x < frame.width; ++x) {
                uint32_t pixel = frame.pixel(x, y);
                // PNG wants red, green, blue: 0x00112233 is stored as 11 22 33, and the top byte
                // is dropped.
                row[size_t(x) * 3] = uint8_t(pixel >> 16);
                row[size_t(x) * 3 + 1] = uint8_t(pixel >> 8);
                row[size_t(x) * 3 + 2] = uint8_t(pixel);
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
        png_destroy_write_struct(&png, &info);
        return true;
    });
}

bool readPng(const std::string& path, Frame& frame, std::string& error)
{
    File file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        error = systemError("cannot open", path);
        return false;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, pngError, pngWarning);
    if (!png) {
        error = "out of memory";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    // Decoding goes into a local frame declared before setjmp, so an error halfway through
    // discards the partial picture.
    Frame result;
    std::vector<uint8_t> row;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        if (error.empty())
            error = "cannot decode PNG";
        return false;
    }
    png_init_io(png, file.get());
    png_read_info(png, info);
    png_uint_32 width = png_get_image_width(png, info);
    png_uint_32 height = png_get_image_height(png, info);
    int depth = png_get_bit_depth(png, info);
    int type = png_get_color_type(png, info);
    // No libpng conversions are requested, so only layouts the loop below can read directly are
    // accepted; palette, grey and 16-bit images are refused.
    if (depth != 8 || (type != PNG_COLOR_TYPE_RGB && type != PNG_COLOR_TYPE_RGB_ALPHA) ||
        png_get_interlace_type(png, info) != PNG_INTERLACE_NONE || width > maxSide || height > maxSide) {
        png_destroy_read_struct(&png, &info, nullptr);
        error = "not an 8-bit RGB PNG without interlacing";
        return false;
    }
    size_t channels = type == PNG_COLOR_TYPE_RGB ? 3 : 4;
    result.width = int(width);
    result.height = int(height);
    result.pixels.resize(size_t(width) * height);
    row.resize(png_get_rowbytes(png, info));
    // The pixel loop reads width x channels bytes of each row without further checks.
    if (row.size() < width * channels) {
        png_destroy_read_struct(&png, &info, nullptr);
        error = "unexpected PNG row size";
        return false;
    }
    for (png_uint_32 y = 0; y < height; ++y) {
        png_read_row(png, row.data(), nullptr);
        for (png_uint_32 x = 0; x < width; ++x) {
            // With four channels the step skips the alpha byte, which is ignored.
            const uint8_t* p = &row[x * channels];
            result.pixels[size_t(y) * width + x] = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        }
    }
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    frame = std::move(result);
    return true;
}

bool writeRawFrame(const std::string& path, const Frame& frame, std::string& error)
{
    if (frame.isEmpty() || frame.pixels.size() != size_t(frame.width) * size_t(frame.height)) {
        error = "no frame to write";
        return false;
    }
    return writeReplacing(path, error, [&frame, &path](FILE* file, std::string& message) {
        // Eight header bytes, then four per pixel: a 2 x 1 frame takes 16 bytes.
        std::vector<uint8_t> bytes(8 + frame.pixels.size() * 4);
        putWord(&bytes[0], uint32_t(frame.width));
        putWord(&bytes[4], uint32_t(frame.height));
        for (size_t i = 0; i < frame.pixels.size(); ++i)
            putWord(&bytes[8 + i * 4], frame.pixels[i]);
        if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
            message = systemError("cannot write", path);
            return false;
        }
        return true;
    });
}

bool readRawFrame(const std::string& path, Frame& frame, std::string& error)
{
    File file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        error = systemError("cannot open", path);
        return false;
    }
    uint8_t header[8];
    if (std::fread(header, 1, 8, file.get()) != 8) {
        error = "truncated frame header in " + path;
        return false;
    }
    uint32_t width = getWord(header);
    uint32_t height = getWord(header + 4);
    // The size comes from the file, so it is bounded before it decides how much memory to
    // allocate.
    if (width == 0 || height == 0 || width > maxSide || height > maxSide) {
        error = "bad frame size in " + path;
        return false;
    }
    std::vector<uint8_t> bytes(size_t(width) * height * 4);
    // The file must end exactly after the last pixel; missing and surplus bytes are both refused.
    if (std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size() || std::fgetc(file.get()) != EOF) {
        error = "frame data of " + path + " does not match its size";
        return false;
    }
    frame.width = int(width);
    frame.height = int(height);
    frame.pixels.resize(size_t(width) * height);
    for (size_t i = 0; i < frame.pixels.size(); ++i)
        frame.pixels[i] = getWord(&bytes[i * 4]);
    return true;
}

}
