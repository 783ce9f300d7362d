/*
 * Decodes PNG data with os::readPng and either compares the pixels with an independent reference
 * or expects no image. The PngFixtures cases use pictures that ImageMagick and Pillow write once
 * into a shared temporary directory, and skip when a tool is missing; the peer's RGBA samples pass
 * through expectedPixel() before they are compared with stored(). The PngReaderTest cases need no
 * tools: chunk(), zlibCompress(), rawRows() and rgbaPng() assemble a picture in memory, so a case
 * can state a size or length that its data does not match. Both groups go through decode().
 */
#include "gfx/codecs/PngReader.h"

#include "gfx/Canvas.h"
#include "os/core/OwnedPtr.h"

#include "GfxTestSupport.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <climits>
#include <map>
#include <set>
#include <vector>

namespace {

using gfxtest::BytesStream;
using gfxtest::quote;
using gfxtest::stored;

// readPng returns a raw pointer, which is owned here from the start; null means that the data was
// refused. A null window asks for the whole picture.
std::unique_ptr<os::Bitmap> decode(const std::string& bytes, const os::Rect* window, int32_t alphaMode,
                                   os::PixelFormat format)
{
    BytesStream input(bytes);
    return std::unique_ptr<os::Bitmap>(os::readPng(input.stream(), window, alphaMode, format));
}

// The pixel a decoded RGBA sample must give.
uint32_t expectedPixel(const uint8_t* rgba, int32_t alphaMode, os::PixelFormat format)
{
    // Mode 1 scales a channel by (a + 1) / 256, so a = 255 leaves it unchanged and a = 0 gives 0;
    // 200 at a = 127 becomes 200 x 128 >> 8 = 100. format32 keeps alpha beside the scaled colour,
    // while the 16-bit formats drop it, which amounts to drawing over black. Mode 0 ignores alpha
    // and leaves the top byte 0.
    uint32_t r = rgba[0], g = rgba[1], b = rgba[2], a = rgba[3];
    if (alphaMode == 1) {
        r = (r * (a + 1)) >> 8, g = (g * (a + 1)) >> 8, b = (b * (a + 1)) >> 8;
        if (format == os::format32)
            return a == 0 ? 0 : (a << 24) | (r << 16) | (g << 8) | b;
    }
    uint32_t colour = (r << 16) | (g << 8) | b;
    return format == os::format32 ? colour : os::colourToPixel(format, colour);
}

class PngFixtures : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Returning early leaves s_dir null, which is how SetUp knows to skip.
        if (!gfxtest::onPath("convert") || !gfxtest::onPath("pngcheck") || gfxtest::pillowPython().empty())
            return;
        s_dir = new gfxtest::TempDir;
        const gfxtest::TempDir& d = *s_dir;
        std::string base = quote(d / "base.png");
        // A picture with varied colour and a vertical ramp of alpha.
        gfxtest::run("convert -seed 3 -size 37x23 plasma:fractal \\( -size 37x23 gradient:white-black \\) -alpha off "
                     "-compose CopyOpacity -composite PNG32:" + base);
        // Each value is the text between the source and the output name. One that ends in a prefix
        // such as PNG32: joins straight onto the quoted path; the others need their closing space
        // to keep the path a separate argument.
        std::map<std::string, std::string> magick = {
            {"p8.png", "PNG8:"},
            {"p24.png", "-alpha off PNG24:"},
            {"p32.png", "PNG32:"},
            {"p48.png", "-alpha off -depth 16 PNG48:"},
            {"p64.png", "-depth 16 PNG64:"},
            {"ga.png", "-colorspace Gray -define png:color-type=4 "},
            {"ptrns.png", "-channel A -threshold 50% +channel PNG8:"},
            {"i32.png", "-interlace PNG PNG32:"},
            {"i8.png", "-interlace PNG PNG8:"},
        };
        // Greyscale without alpha, colour type 0, is the one PNG type that allows all five depths.
        for (int depth : {1, 2, 4, 8, 16}) {
            magick["g" + std::to_string(depth) + ".png"] = "-colorspace Gray -alpha off -depth " + std::to_string(depth) +
                                                            " -define png:color-type=0 -define png:bit-depth=" +
                                                            std::to_string(depth) + " ";
        }
        for (const auto& [name, options] : magick)
            gfxtest::run("convert " + base + " " + options + quote(d / name));
        // Pictures with ancillary chunks before and after the data: ImageMagick's gAMA, cHRM,
        // bKGD, tIME and tEXt; Pillow's tIME, gAMA and tEXt beside a palette and tRNS.
        gfxtest::run("convert " + base + " -define png:tIME=2020-01-02T03:04:05Z PNG32:" + quote(d / "im_chunks.png"));
        // `transparency` makes Pillow write a tRNS chunk: a palette index for pil_p, a grey level
        // for pil_ltrns and a colour for pil_rgbtrns, the last two read from the picture so that
        // at least one pixel matches. v * 257 repeats an 8-bit grey in both bytes of a 16-bit
        // sample, 0x12 becoming 0x1212.
        std::string script = R"(
import sys
from PIL import Image, PngImagePlugin
d = sys.argv[1]
info = PngImagePlugin.PngInfo()
info.add(b'tIME', bytes([7, 228, 1, 2, 3, 4, 5]))
info.add(b'gAMA', (45455).to_bytes(4, 'big'))
info.add_text('Title', 'road')
Image.open(d + '/base.png').convert('P').save(d + '/pil_chunks.png', pnginfo=info)
info = PngImagePlugin.PngInfo()
info.add_text('Comment', 'after')
Image.open(d + '/base.png').save(d + '/pil_chunks32.png', pnginfo=info)
base = Image.open(d + '/base.png').convert('RGBA')
p = base.convert('P', palette=Image.ADAPTIVE, colors=16)
p.save(d + '/pil_p.png', transparency=3)
base.convert('LA').save(d + '/pil_la.png')
g = base.convert('L')
g.point(lambda v: v * 257).convert('I').convert('I;16').save(d + '/pil_i16.png')
base.convert('1').save(d + '/pil_1.png')
g.save(d + '/pil_ltrns.png', transparency=g.getpixel((5, 5)))
rgb = base.convert('RGB')
rgb.save(d + '/pil_rgbtrns.png', transparency=rgb.getpixel((7, 3)))
)";
        gfxtest::writeFile(d / "make.py", script);
        gfxtest::run(quote(gfxtest::pillowPython()) + " " + quote(d / "make.py") + " " + quote(d.path().string()));
    }
    static void TearDownTestSuite()
    {
        // The pointer is null if a tool was missing, which delete accepts. The reset keeps a
        // repeated run from taking the freed directory as ready.
        delete s_dir;
        s_dir = nullptr;
    }
    void SetUp() override
    {
        if (!s_dir)
            GTEST_SKIP() << "ImageMagick, pngcheck and Pillow are needed";
    }

    static gfxtest::TempDir* s_dir;
};

gfxtest::TempDir* PngFixtures::s_dir = nullptr;

TEST_F(PngFixtures, EveryColourTypeDecodesAsTheReferenceInEveryFormat)
{
    const char* names[] = {"p8.png", "p24.png", "p32.png", "p48.png", "p64.png", "ga.png", "ptrns.png",
                           "i32.png", "i8.png", "g1.png", "g2.png", "g4.png", "g8.png", "g16.png",
                           "pil_p.png", "pil_la.png", "pil_i16.png", "pil_1.png", "pil_ltrns.png", "pil_rgbtrns.png"};
    // The first window spans the whole int32 range, so its width fits an int32 only after
    // clipping. The second lies inside the picture, and the third overhangs the corner, leaving 37
    // - 30 = 7 by 23 - 20 = 3 pixels.
    const os::Rect windows[] = {{INT_MIN, INT_MIN, INT_MAX, INT_MAX}, {5, 3, 20, 15}, {30, 20, 100, 100}};
    for (const char* name : names) {
        std::string path = *s_dir / name;
        ASSERT_EQ(gfxtest::run("pngcheck -q " + quote(path) + " >/dev/null"), 0) << name;
        std::string png = gfxtest::readFile(path);
        // The peer's 8-bit output truncates 16-bit samples; its 16-bit output reduced to the
        // nearest 8-bit value (v / 257 rounded: the high byte, one more when the low byte
        // exceeds it by more than 128, one less when it falls short by more than 128) is the
        // reference for every depth.
        std::string rgba16 = gfxtest::capture("convert " + quote(path) + " -depth 16 rgba:-");
        ASSERT_EQ(rgba16.size(), size_t(37 * 23 * 8)) << name;
        std::string rgba(37 * 23 * 4, '\0');
        for (size_t i = 0; i < rgba.size(); ++i) {
            // The low byte comes first in each pair. For 0x12F0 the difference is 240 - 18 = 222,
            // over 128, so 18 becomes 19; 4848 / 257 = 18.9 agrees.
            int high = uint8_t(rgba16[i * 2 + 1]), low = uint8_t(rgba16[i * 2]);
            int difference = low - high;
            // The step cannot leave 0..255: no low byte exceeds a high byte of 255, and none falls
            // short of 0.
            rgba[i] = char(high + (difference > 128 ? 1 : difference < -128 ? -1 : 0));
        }
        const auto* reference = reinterpret_cast<const uint8_t*>(rgba.data());
        for (os::PixelFormat format : {os::format32, os::format565, os::format555}) {
            for (int32_t alphaMode : {0, 1}) {
                for (const os::Rect& window : windows) {
                    auto bitmap = decode(png, &window, alphaMode, format);
                    ASSERT_TRUE(bitmap) << name;
                    os::Rect area;
                    os::Rect::intersect(area, window, {0, 0, 37, 23});
                    ASSERT_EQ(bitmap->width(), area.maxX - area.minX) << name;
                    ASSERT_EQ(bitmap->height(), area.maxY - area.minY) << name;
                    ASSERT_EQ(bitmap->format(), format);
                    for (int32_t y = 0; y < bitmap->height(); ++y) {
                        for (int32_t x = 0; x < bitmap->width(); ++x) {
                            // The bitmap starts at the corner of the clipped window: with {5, 3,
                            // 20, 15}, its pixel (0, 0) is the sample at (3 x 37 + 5) x 4 = 464.
                            const uint8_t* sample = reference + ((y + area.minY) * 37 + x + area.minX) * 4;
                            ASSERT_EQ(stored(*bitmap, x, y), expectedPixel(sample, alphaMode, format))
                                << name << " format " << format << " mode " << alphaMode << " at " << x << "," << y;
                        }
                    }
                }
            }
        }
    }
}

TEST_F(PngFixtures, CanvasLoaderTakesPngAfterBmpAndSetsTheClip)
{
    std::string png = gfxtest::readFile(*s_dir / "p32.png");
    // An empty stream leaves the canvas invalid, so the valid picture checked below must come from
    // load().
    os::Canvas canvas(new os::MemoryInputStream(nullptr, 0), false, os::format565);
    EXPECT_FALSE(canvas.isValid());
    BytesStream input(png);
    canvas.load(input.stream(), nullptr, true, 0);
    ASSERT_TRUE(canvas.isValid());
    EXPECT_EQ(canvas.clipRect(), (os::Rect{0, 0, 37, 23}));
}

struct PngChunk {
    size_t at;  // offset of its length field
    uint32_t length;
    std::string type;
    // The length field, the type and the data come before the checksum: IHDR at offset 8 with
    // length 13 has its checksum at 29.
    size_t crc() const { return at + 8 + length; }
};

// Steps from chunk to chunk after the 8-byte signature. It needs an intact file, because the
// length fields are taken as they stand.
std::vector<PngChunk> chunksOf(const std::string& png)
{
    std::vector<PngChunk> chunks;
    for (size_t at = 8; at + 12 <= png.size();) {
        // Without the casts to uint8_t, a byte of 0x80 or more could sign-extend and spoil the
        // higher bytes.
        uint32_t length = uint32_t(uint8_t(png[at])) << 24 | uint32_t(uint8_t(png[at + 1])) << 16 |
                          uint32_t(uint8_t(png[at + 2])) << 8 | uint8_t(png[at + 3]);
        chunks.push_back({at, length, png.substr(at + 4, 4)});
        at += 12 + size_t(length);
    }
    return chunks;
}

// Pillow's RGBA samples of a picture.
std::string pillowRgba(const std::string& path)
{
    return gfxtest::capture(quote(gfxtest::pillowPython()) +
                            " -c 'import sys; from PIL import Image; "
                            "sys.stdout.buffer.write(Image.open(sys.argv[1]).convert(\"RGBA\").tobytes())' " +
                            quote(path));
}

// A bad checksum on an ancillary chunk drops that chunk and the picture decodes as the peer
// shows the intact file; a bad checksum on a critical chunk still refuses it.
TEST_F(PngFixtures, DamagedAncillaryChunksAreDroppedAndCriticalOnesRefuse)
{
    // Holds the chunk types whose damaged copies went on to the pixel comparison, so the last loop
    // fails if the fixtures did not contain one of them.
    std::set<std::string> brokenAncillary;
    for (const char* name : {"im_chunks.png", "pil_chunks.png", "pil_chunks32.png"}) {
        std::string path = *s_dir / name;
        std::string png = gfxtest::readFile(path);
        std::string rgba = pillowRgba(path);
        ASSERT_EQ(rgba.size(), size_t(37 * 23 * 4)) << name;
        const auto* reference = reinterpret_cast<const uint8_t*>(rgba.data());
        std::string everyCrc = png;
        for (const PngChunk& c : chunksOf(png)) {
            std::string flipped = png;
            flipped[c.crc() + 2] = char(flipped[c.crc() + 2] ^ 0x41);
            everyCrc[c.crc()] = char(everyCrc[c.crc()] ^ 0x01);
            // PNG marks an ancillary chunk by a lower-case first letter: tEXt is ancillary, IHDR
            // is critical.
            bool ancillary = c.type[0] >= 'a' && c.type[0] <= 'z';
            if (!ancillary) {
                EXPECT_FALSE(decode(flipped, nullptr, 1, os::format32)) << name << " " << c.type;
                continue;
            }
            for (int32_t alphaMode : {0, 1}) {
                auto bitmap = decode(flipped, nullptr, alphaMode, os::format32);
                ASSERT_TRUE(bitmap) << name << " " << c.type;
                ASSERT_EQ(bitmap->width(), 37);
                ASSERT_EQ(bitmap->height(), 23);
                // A dropped tRNS takes the transparency with it; only that it decodes is asked.
                if (c.type == "tRNS")
                    continue;
                brokenAncillary.insert(c.type);
                for (int32_t y = 0; y < 23; ++y)
                    for (int32_t x = 0; x < 37; ++x)
                        ASSERT_EQ(stored(*bitmap, x, y), expectedPixel(reference + (y * 37 + x) * 4, alphaMode, os::format32))
                            << name << " " << c.type << " at " << x << "," << y;
            }
        }
        EXPECT_FALSE(decode(everyCrc, nullptr, 1, os::format32)) << name << " every checksum broken";
    }
    for (const char* type : {"tEXt", "tIME", "gAMA"})
        EXPECT_TRUE(brokenAncillary.count(type)) << type;
}

// The reader stops on a cut, a flipped checksum of a critical chunk or an impossible header:
// no image, nothing read past the data (the sanitizer build checks both that and leaks).
TEST_F(PngFixtures, CutsAndFlippedChecksumsGiveNoImage)
{
    for (const char* name : {"i8.png", "g2.png", "pil_i16.png"}) {
        std::string png = gfxtest::readFile(*s_dir / name);
        // Runs from no data at all to one byte short, so even a cut inside the checksum of IEND
        // must refuse the picture.
        for (size_t length = 0; length < png.size(); ++length)
            ASSERT_FALSE(decode(png.substr(0, length), nullptr, 1, os::format32)) << name << " cut at " << length;
        // The last four bytes of every chunk are its checksum.
        for (size_t at = 8; at + 12 <= png.size();) {
            uint32_t length = uint32_t(uint8_t(png[at])) << 24 | uint32_t(uint8_t(png[at + 1])) << 16 |
                              uint32_t(uint8_t(png[at + 2])) << 8 | uint8_t(png[at + 3]);
            size_t crc = at + 8 + length;
            std::string flipped = png;
            flipped[crc + 1] = char(flipped[crc + 1] ^ 0x10);
            bool critical = png[at + 4] >= 'A' && png[at + 4] <= 'Z';
            // One comparison covers both kinds: a bitmap for an ancillary chunk, none for a
            // critical one.
            EXPECT_EQ(bool(decode(flipped, nullptr, 0, os::format565)), !critical) << name << " chunk at " << at;
            at = crc + 4;
        }
    }
}


// The checksum covers the type and the data but not the length, so the second crc32 call continues
// from the result of the first. The length and the checksum are written high byte first.
std::string chunk(const char* type, const std::string& data)
{
    std::string out;
    uint32_t length = uint32_t(data.size());
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(char(length >> shift));
    out += std::string(type, 4) + data;
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size()));
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(char(crc >> shift));
    return out;
}

std::string be32(uint32_t v)
{
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

std::string zlibCompress(const std::string& raw)
{
    // compressBound gives the worst case. compress2 then sets size to the bytes written, and the
    // resize cuts the unused tail, which would otherwise end up in the chunk.
    uLongf size = compressBound(uLong(raw.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()), 9);
    out.resize(size);
    return out;
}

// An 8-bit RGBA image of the given header size whose IDAT holds `raw` compressed.
std::string rgbaPng(uint32_t width, uint32_t height, const std::string& idat, const std::string& extra = "")
{
    // Depth 8, colour type 6 (RGBA), then compression, filter and interlace methods of 0. The
    // explicit 5 is needed because the literal contains zero bytes.
    std::string ihdr = be32(width) + be32(height) + std::string("\x08\x06\x00\x00\x00", 5);
    // `idat` goes in as given, so it must already be a zlib stream, and a case can pass a damaged
    // one. `extra` lands between the header and the image data.
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + extra + chunk("IDAT", idat) + chunk("IEND", "");
}

std::string rawRows(uint32_t width, uint32_t height, char fill = '\x7f')
{
    // Each row is a filter byte of 0, meaning unfiltered, and width x 4 sample bytes: 3 x 2 pixels
    // give 2 x 13 = 26 bytes. The fill sets alpha too, so the default pixel has alpha 127.
    std::string rows;
    for (uint32_t y = 0; y < height; ++y)
        rows += std::string(1, '\0') + std::string(width * 4, fill);
    return rows;
}

TEST(PngReaderTest, BuiltImageDecodesAndStreamStopsAfterIt)
{
    std::string png = rgbaPng(3, 2, zlibCompress(rawRows(3, 2)));
    auto bitmap = decode(png, nullptr, 1, os::format32);
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(stored(*bitmap, 2, 1), 0x7F3F3F3Fu);  // (127 x 128) >> 8 = 63
    auto opaque = decode(png, nullptr, 0, os::format32);
    EXPECT_EQ(stored(*opaque, 0, 0), 0x007F7F7Fu);
    auto over = decode(png, nullptr, 1, os::format565);
    EXPECT_EQ(stored(*over, 0, 0), os::colourToPixel(os::format565, 0x3F3F3F));
    EXPECT_FALSE(decode(png, nullptr, 1, 0));
    EXPECT_FALSE(decode(png, nullptr, 1, 4));
    // A window that misses the image: a bitmap without pixels.
    os::Rect miss{10, 10, 20, 20};
    // Null stands for refused data, so a window that misses must give an object whose isValid() is
    // false.
    auto empty = decode(png, &miss, 1, os::format32);
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->isValid());
}

TEST(PngReaderTest, ImpossibleHeadersAndDataGiveNoImage)
{
    std::string good = zlibCompress(rawRows(4, 4));
    // 16 MiB of zeros, where a 4 x 4 image holds 4 x 17 = 68 bytes.
    std::string bomb = zlibCompress(std::string(16 << 20, '\0'));
    std::string corruptIdat = good;
    // chunk() computes its checksum later, over the changed bytes, so the CRC matches and the
    // damage has to show up in the zlib stream.
    corruptIdat[corruptIdat.size() / 2] = char(corruptIdat[corruptIdat.size() / 2] ^ 0xFF);
    std::string lyingLength = rgbaPng(4, 4, good);
    // Offset 33 is the length field of IDAT: 8 bytes of signature and 4 + 4 + 13 + 4 = 25 of IHDR
    // come before it.
    lyingLength.replace(33, 4, "\xff\xff\xff\xff");
    // The 16385-wide picture carries all its rows, so its size is the one reason to refuse it. The
    // short and long IDAT hold 3 and 6 rows against a header of 4: missing and surplus data both
    // refuse. "not a PNG" departs from the signature in its last byte.
    struct Case {
        const char* what;
        std::string png;
    } cases[] = {
        {"width 0", rgbaPng(0, 4, good)},
        {"height 0", rgbaPng(4, 0, good)},
        {"width 2^31 - 1", rgbaPng(0x7FFFFFFF, 4, good)},
        {"past the side limit", rgbaPng(16385, 1, zlibCompress(rawRows(16385, 1)))},
        {"past the pixel limit", rgbaPng(16384, 8192, good)},
        {"chunk length 0xFFFFFFFF", lyingLength},
        {"IDAT short", rgbaPng(4, 4, zlibCompress(rawRows(4, 3)))},
        {"IDAT long", rgbaPng(4, 4, zlibCompress(rawRows(4, 6)))},
        {"IDAT corrupt", rgbaPng(4, 4, corruptIdat)},
        {"deflate bomb", rgbaPng(4, 4, bomb)},
        {"not a PNG", std::string("\x89PNG\r\n\x1a\x0b", 8) + std::string(100, 'x')},
        {"empty", ""},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(decode(c.png, nullptr, 1, os::format32)) << c.what;
    // A compressed text bomb in an ancillary chunk is never inflated.
    std::string text = chunk("zTXt", std::string("k\0\0", 3) + zlibCompress(std::string(16 << 20, 'a')));
    EXPECT_TRUE(decode(rgbaPng(4, 4, good, text), nullptr, 1, os::format32));
}

}
