#include "gfx/codecs/BmpCodec.h"

#include "gfx/Canvas.h"
#include "gfx/bitmap/PixelTraits.h"
#include "os/core/Heap.h"
#include "os/io/ByteCursor.h"
#include "os/io/InputStream.h"
#include "os/io/OutputStream.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace os {

namespace {

using namespace gfx;

constexpr uint32_t fileHeaderSize = 14;
constexpr uint32_t infoHeaderSize = 40;
constexpr uint32_t minimumDataOffset = fileHeaderSize + infoHeaderSize;
constexpr int32_t pixelsPerMetre = 3780;

struct BmpHeader {
    uint32_t fileSize = 0;
    uint32_t dataOffset = 0;
    uint32_t headerSize = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint16_t planes = 0;
    uint16_t bitsPerPixel = 0;
    uint32_t compression = 0;
    uint32_t coloursUsed = 0;
};

// A block of the heap that may be refused, freed on every exit.
class ScratchBlock {
public:
    explicit ScratchBlock(size_t bytes) : m_data(static_cast<uint8_t*>(os::allocate(bytes, true))) {}
    ~ScratchBlock() { os::free(m_data); }
    ScratchBlock(const ScratchBlock&) = delete;
    ScratchBlock& operator=(const ScratchBlock&) = delete;
    uint8_t* data() const { return m_data; }

private:
    uint8_t* m_data;
};

bool readHeader(InputStream& stream, BmpHeader& header)
{
    uint8_t bytes[minimumDataOffset];
    if (!readFully(stream, bytes, sizeof bytes))
        return false;
    ByteCursor cursor(bytes, sizeof bytes);
    uint8_t b, m;
    cursor.tryU8(b);
    cursor.tryU8(m);
    if (b != 'B' || m != 'M')
        return false;
    header.fileSize = cursor.u32();
    cursor.skip(4);
    header.dataOffset = cursor.u32();
    header.headerSize = cursor.u32();
    header.width = cursor.i32();
    header.height = cursor.i32();
    header.planes = cursor.u16();
    header.bitsPerPixel = cursor.u16();
    header.compression = cursor.u32();
    cursor.skip(12);
    header.coloursUsed = cursor.u32();
    return true;
}

bool headerIsSound(const BmpHeader& h)
{
    if (h.dataOffset < minimumDataOffset || h.fileSize <= h.dataOffset)
        return false;
    if (h.headerSize < infoHeaderSize || h.planes != 1 || (h.compression != 0 && h.compression != 3))
        return false;
    if (h.bitsPerPixel != 8 && h.bitsPerPixel != 16 && h.bitsPerPixel != 32)
        return false;
    // INT_MIN has no magnitude in 32 bits; 8-bit palettes hold at most 256 entries.
    return h.width > 0 && h.height != 0 && h.height != INT_MIN && h.coloursUsed <= 256;
}

// Reads the palette of an 8-bit file, converted to the canvas format.
bool readPalette(InputStream& stream, const BmpHeader& header, PixelFormat format, uint32_t palette[256])
{
    if (header.headerSize > infoHeaderSize && !stream.seek(int64_t(header.headerSize - infoHeaderSize), seekCurrent))
        return false;
    uint32_t count = header.coloursUsed == 0 ? 256 : header.coloursUsed;
    std::fill(palette, palette + 256, colourToPixel(format, 0));
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t entry[4];
        if (!readFully(stream, entry, 4))
            return false;
        uint32_t colour = 0xFF000000u | (uint32_t(entry[2]) << 16) | (uint32_t(entry[1]) << 8) | entry[0];
        palette[i] = colourToPixel(format, colour);
    }
    return true;
}

bool readMasks(InputStream& stream, PixelFormat& format)
{
    uint8_t bytes[12];
    if (!readFully(stream, bytes, sizeof bytes))
        return false;
    ByteCursor cursor(bytes, sizeof bytes);
    uint32_t red = cursor.u32(), green = cursor.u32(), blue = cursor.u32();
    if (red == 0xF800 && green == 0x07E0 && blue == 0x001F)
        format = format565;
    else if (red == 0x7C00 && green == 0x03E0 && blue == 0x001F)
        format = format555;
    else
        return false;
    return true;
}

// Where each byte of a 32-bit file pixel goes: the bit shift of red, green, blue and alpha
// in the little-endian pixel value, or no alpha (every pixel opaque).
struct ChannelShifts {
    static constexpr int32_t noAlpha = -1;
    int32_t red = 16, green = 8, blue = 0, alpha = 24;
    bool isPlain() const { return red == 16 && green == 8 && blue == 0 && alpha == 24; }
};

// The shift of a mask that covers exactly one byte of the pixel, or -1.
int32_t byteShiftOf(uint32_t mask)
{
    for (int32_t shift = 0; shift < 32; shift += 8) {
        if (mask == 0xFFu << shift)
            return shift;
    }
    return -1;
}

// The masks of a 32-bit bit-field file: red, green and blue each one byte of the pixel, and
// an alpha byte or none, no two the same. A 40-byte header is followed by three masks; a
// longer one holds them, with the alpha mask from 56 bytes on.
bool readMasks32(InputStream& stream, const BmpHeader& header, ChannelShifts& shifts)
{
    uint8_t bytes[16] = {};
    uint32_t count = header.headerSize >= 56 ? 16 : 12;
    if (!readFully(stream, bytes, count))
        return false;
    ByteCursor cursor(bytes, sizeof bytes);
    uint32_t red = cursor.u32(), green = cursor.u32(), blue = cursor.u32(), alpha = cursor.u32();
    shifts.red = byteShiftOf(red);
    shifts.green = byteShiftOf(green);
    shifts.blue = byteShiftOf(blue);
    shifts.alpha = alpha == 0 ? ChannelShifts::noAlpha : byteShiftOf(alpha);
    if (shifts.red < 0 || shifts.green < 0 || shifts.blue < 0 || (alpha != 0 && shifts.alpha < 0))
        return false;
    return (red & green) == 0 && (red & blue) == 0 && (green & blue) == 0 && ((red | green | blue) & alpha) == 0;
}

// Stores every step-th pixel of a file row into a bitmap row; 8-bit rows through the palette.
template <typename Pixel>
void storeRow(Pixel* out, const uint8_t* in, int32_t count, int32_t step, int32_t bytesPerPixel,
              const uint32_t* palette)
{
    for (int32_t x = 0; x < count; ++x) {
        const uint8_t* p = in + size_t(x) * step * bytesPerPixel;
        if (palette)
            out[x] = Pixel(palette[*p]);
        else if constexpr (sizeof(Pixel) == 4)
            out[x] = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        else
            out[x] = Pixel(p[0] | p[1] << 8);
    }
}

// Stores every step-th pixel of a 32-bit bit-field row with its channels moved into place.
void storeMaskedRow(uint32_t* out, const uint8_t* in, int32_t count, int32_t step, const ChannelShifts& shifts)
{
    for (int32_t x = 0; x < count; ++x) {
        const uint8_t* p = in + size_t(x) * step * 4;
        uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        uint32_t alpha = shifts.alpha == ChannelShifts::noAlpha ? 0xFFu : (v >> shifts.alpha) & 0xFF;
        out[x] = alpha << 24 | ((v >> shifts.red) & 0xFF) << 16 | ((v >> shifts.green) & 0xFF) << 8 |
                 ((v >> shifts.blue) & 0xFF);
    }
}

bool readRows(InputStream& stream, const BmpHeader& header, Bitmap& target, int32_t shift, const uint32_t* palette,
              const ChannelShifts& shifts)
{
    int32_t fileRows = header.height < 0 ? -header.height : header.height;
    bool bottomUp = header.height > 0;
    int32_t bytesPerPixel = header.bitsPerPixel / 8;
    uint32_t rowBytes = uint32_t(((int64_t(header.bitsPerPixel) * header.width / 8) + 3) & ~int64_t(3));
    int32_t step = 1 << shift;
    int32_t h = target.height();
    // Rows that need no conversion are read straight into the bitmap; a top-down file in one read.
    bool masked = header.bitsPerPixel == 32 && !shifts.isPlain();
    bool direct = !palette && !masked && shift == 0 && uint32_t(target.stride()) == rowBytes;
    if (direct && !bottomUp)
        return readFully(stream, target.pixels(), rowBytes * uint32_t(h));
    ScratchBlock row(direct ? 0 : rowBytes);
    if (!direct && !row.data())
        return false;
    for (int32_t r = 0; r < fileRows; ++r) {
        if (r % step != 0) {
            if (!stream.seek(rowBytes, seekCurrent))
                return false;
            continue;
        }
        int32_t y = bottomUp ? h - 1 - (r >> shift) : (r >> shift);
        if (direct) {
            if (!readFully(stream, target.rowBytes(y), rowBytes))
                return false;
            continue;
        }
        if (!readFully(stream, row.data(), rowBytes))
            return false;
        if (masked)
            storeMaskedRow(target.rowOf<uint32_t>(y), row.data(), target.width(), step, shifts);
        else if (target.bytesPerPixel() == 4)
            storeRow(target.rowOf<uint32_t>(y), row.data(), target.width(), step, bytesPerPixel, palette);
        else
            storeRow(target.rowOf<uint16_t>(y), row.data(), target.width(), step, bytesPerPixel, palette);
    }
    return true;
}

}

String UnrecognizedBitmapFormatException::message() const
{
    return String(u"Unabled to write image for this Bitmap format");
}

bool readBmp(const Rect*, bool, InputStream& stream, Canvas& canvas, int32_t shift)
{
    // The reader fills an empty canvas only; a canvas with pixels is never written over.
    if (canvas.isValid() || bytesPerPixelOf(canvas.format()) == 0)
        return false;
    uint64_t start = stream.position();
    BmpHeader header;
    if (!readHeader(stream, header) || !headerIsSound(header))
        return false;
    int64_t fileRows = header.height < 0 ? -int64_t(header.height) : header.height;
    int64_t rowBytes = ((int64_t(header.bitsPerPixel) * header.width / 8) + 3) & ~int64_t(3);
    // The rows must fit the data the header claims (by division: the product may not fit).
    int64_t available = int64_t(header.fileSize) - int64_t(header.dataOffset);
    if (rowBytes > available || fileRows > available / rowBytes)
        return false;
    if (shift < 0 || shift > 30)
        shift = 0;
    int64_t scale = int64_t(1) << shift;
    if (shift > 0 && (header.width % scale != 0 || fileRows % scale != 0))
        shift = 0;
    int32_t w = int32_t(header.width >> shift), h = int32_t(fileRows >> shift);
    if (w == 0 || h == 0 || w > Bitmap::maxSide || h > Bitmap::maxSide || int64_t(w) * h > Bitmap::maxPixels)
        return false;

    PixelFormat canvasFormat = canvas.format();
    PixelFormat fileFormat = canvasFormat;
    uint32_t palette[256];
    bool hasPalette = header.bitsPerPixel == 8;
    ChannelShifts shifts;
    if (header.bitsPerPixel == 32) {
        fileFormat = format32;
        if (header.compression == 3 && !readMasks32(stream, header, shifts))
            return false;
    } else if (hasPalette) {
        if (!readPalette(stream, header, canvasFormat, palette))
            return false;
    } else if (header.compression == 3) {
        if (!readMasks(stream, fileFormat))
            return false;
    } else {
        // Uncompressed 16-bit files hold 5-5-5 pixels.
        fileFormat = format555;
    }
    if (!stream.seek(int64_t(start) + header.dataOffset, seekStart))
        return false;

    Canvas temporary(fileFormat == canvasFormat ? formatNone : fileFormat, 0, 0);
    Canvas& target = fileFormat == canvasFormat ? canvas : temporary;
    if (&target == &temporary)
        temporary.ensureAllocated(w, h, -1);
    else
        canvas.ensureAllocated(w, h, -1);
    if (!target.bitmap().isDrawable())
        return false;
    if (!readRows(stream, header, target.bitmap(), shift, hasPalette ? palette : nullptr, shifts)) {
        // A file that ends inside its rows gives no image, so the next reader may try.
        canvas.bitmap().release();
        canvas.setClipRect({0, 0, 0, 0});
        return false;
    }
    if (&target == &temporary) {
        canvas.ensureAllocated(w, h, -1);
        if (!canvas.isValid())
            return false;
        temporary.bitmap().copyTo(canvas, canvas.clipRect(), {0, 0});
    }
    return true;
}

void writeBmp(OutputStream& stream, const Bitmap& bitmap)
{
    bool palette = bitmap.hasPalette();
    PixelFormat format = bitmap.format();
    // The format is checked before a byte is written, so no torn file is left behind.
    if (!bitmap.isValid() || bytesPerPixelOf(format) == 0)
        throw UnrecognizedBitmapFormatException();
    uint32_t width = uint32_t(bitmap.width()), height = uint32_t(bitmap.height());
    uint32_t dataBytes = palette ? uint32_t(bitmap.stride()) * height : width * 4 * height;
    uint32_t dataOffset = palette ? minimumDataOffset + 1024 : minimumDataOffset;

    uint8_t header[minimumDataOffset] = {};
    auto put16 = [&](uint32_t at, uint32_t v) { header[at] = uint8_t(v), header[at + 1] = uint8_t(v >> 8); };
    auto put32 = [&](uint32_t at, uint32_t v) { put16(at, v & 0xFFFF), put16(at + 2, v >> 16); };
    header[0] = 'B';
    header[1] = 'M';
    put32(2, dataOffset + dataBytes);
    put32(10, dataOffset);
    put32(14, infoHeaderSize);
    put32(18, width);
    put32(22, uint32_t(-int32_t(height)));
    put16(26, 1);
    put16(28, palette ? 8 : 32);
    put32(34, dataBytes);
    put32(38, pixelsPerMetre);
    put32(42, pixelsPerMetre);
    writeAll(stream, header, sizeof header);

    if (palette) {
        uint8_t entries[1024];
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t value = bitmap.palette()[i];
            uint32_t colour = format == format565 ? pixel565To32(value)
                              : format == format555 ? pixel555To32(value)
                                                    : value;
            entries[i * 4] = uint8_t(colour), entries[i * 4 + 1] = uint8_t(colour >> 8);
            entries[i * 4 + 2] = uint8_t(colour >> 16), entries[i * 4 + 3] = uint8_t(colour >> 24);
        }
        writeAll(stream, entries, sizeof entries);
        writeAll(stream, bitmap.pixels(), dataBytes);
        return;
    }
    // Rows are converted into one block of bounded size at a time.
    uint32_t rowsPerBlock = std::max<uint32_t>(1, (1u << 20) / (width * 4));
    ScratchBlock block(size_t(std::min(rowsPerBlock, height)) * width * 4);
    if (!block.data())
        throw UnrecognizedBitmapFormatException();
    for (uint32_t y0 = 0; y0 < height; y0 += rowsPerBlock) {
        uint32_t rows = std::min(rowsPerBlock, height - y0);
        uint8_t* out = block.data();
        for (uint32_t y = y0; y < y0 + rows; ++y) {
            for (uint32_t x = 0; x < width; ++x, out += 4) {
                uint32_t p = bitmap.pixelRGB(int32_t(x), int32_t(y));
                if (format != format32)
                    p |= 0xFF000000u;
                out[0] = uint8_t(p), out[1] = uint8_t(p >> 8), out[2] = uint8_t(p >> 16), out[3] = uint8_t(p >> 24);
            }
        }
        writeAll(stream, block.data(), rows * width * 4);
    }
}

}
