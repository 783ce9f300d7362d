/*
 * Checks the BMP reader and writer against Pillow and ImageMagick and against small files built in
 * memory. The fixture class has both tools create pictures in a temporary directory once, and its
 * tests compare the reader's canvas with the peers' decoded pixels, or hand a written file to the
 * peers. The remaining tests need no outside tool: they build a tiny file or bitmap, change chosen
 * header fields and check exact bytes, pixels or refusals. Reader tests start from a canvas
 * without pixels, since the reader refuses one that already has some.
 */
#include "gfx/codecs/BmpCodec.h"

#include "gfx/Canvas.h"
#include "gfx/codecs/PngReader.h"

#include "GfxTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <vector>

namespace {

using gfxtest::BytesStream;
using gfxtest::quote;
using gfxtest::stored;

// A width of 0 marks a decode that failed, which callers must check before asking for pixels.
struct Picture {
    int32_t width = 0, height = 0;
    std::string rgba;  // top-down, as the peer decodes it
    // Turns the peer's R, G, B, A bytes into the canvas order with alpha on top: 10 20 30 FF
    // becomes 0xFF102030. The position is not checked against the size.
    uint32_t at(int32_t x, int32_t y) const
    {
        const auto* p = reinterpret_cast<const uint8_t*>(rgba.data()) + (size_t(y) * width + x) * 4;
        return uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
};

// Runs a Python script with Pillow, its text given here, on the arguments.
std::string runPillow(const std::string& script, const std::string& arguments)
{
    // The directory lasts until the process ends, and the counter gives each script a file of its
    // own.
    static gfxtest::TempDir scripts;
    static int count = 0;
    std::string file = scripts / ("script" + std::to_string(++count) + ".py");
    gfxtest::writeFile(file, script);
    // The arguments go into the shell command as they are, so callers must quote paths themselves.
    // Error output is dropped; a failing script shows up only as short or missing output.
    return gfxtest::capture(quote(gfxtest::pillowPython()) + " " + quote(file) + " " + arguments + " 2>/dev/null");
}

// ImageMagick's decode, for the layouts Pillow does not take.
Picture magickDecode(const std::string& path)
{
    Picture picture;
    // The raw RGBA stream carries no dimensions, so the size is asked for separately.
    std::string size = gfxtest::capture("identify -format '%w %h' " + quote(path) + " 2>/dev/null");
    if (sscanf(size.c_str(), "%d %d", &picture.width, &picture.height) != 2)
        return {};
    picture.rgba = gfxtest::capture("convert " + quote(path) + " -depth 8 rgba:- 2>/dev/null");
    return picture;
}

Picture pillowDecode(const std::string& path)
{
    // The size line is text and the pixels are raw bytes written beneath the text layer. Without
    // the flush, the buffered size line could come out after the pixels.
    std::string out = runPillow("import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\n"
                                "sys.stdout.write('%d %d\\n' % im.size)\nsys.stdout.flush()\n"
                                "sys.stdout.buffer.write(im.convert('RGBA').tobytes())\n",
                                quote(path));
    Picture picture;
    // Only the first line break separates size from pixels; later ones can be pixel bytes.
    size_t line = out.find('\n');
    if (line == std::string::npos || sscanf(out.c_str(), "%d %d", &picture.width, &picture.height) != 2)
        return {};
    picture.rgba = out.substr(line + 1);
    return picture;
}

// Pillow's decode of many files in one process: each file's RGBA bytes beside it in
// "<file>.rgba" and its size in "<file>.size".
std::map<std::string, Picture> pillowDecodeAll(const std::vector<std::string>& paths)
{
    std::string arguments;
    for (const std::string& path : paths)
        arguments += " " + quote(path);
    // One process saves a Python start per file, but an exception on one file ends the loop and
    // leaves the later ones undecoded. A file Pillow cannot open therefore has to be last in the
    // list.
    runPillow("import sys\nfrom PIL import Image\nfor p in sys.argv[1:]:\n    im = Image.open(p)\n"
              "    open(p + '.size', 'w').write('%d %d' % im.size)\n"
              "    open(p + '.rgba', 'wb').write(im.convert('RGBA').tobytes())\n",
              arguments);
    std::map<std::string, Picture> out;
    for (const std::string& path : paths) {
        Picture picture;
        std::string size = gfxtest::readFile(path + ".size");
        // A size that cannot be parsed leaves the picture at width 0, and the caller's check on
        // the width reports it.
        if (sscanf(size.c_str(), "%d %d", &picture.width, &picture.height) == 2)
            picture.rgba = gfxtest::readFile(path + ".rgba");
        out[path] = picture;
    }
    return out;
}

// Bits of each channel that survive both the file and the canvas format.
struct ChannelBits {
    int red, green, blue;
};

ChannelBits bitsOf(os::PixelFormat format)
{
    return format == os::format565 ? ChannelBits{5, 6, 5} : format == os::format555 ? ChannelBits{5, 5, 5} : ChannelBits{8, 8, 8};
}

// Compares only the leading bits that both sides can hold, and leaves alpha out. With 5 bits kept,
// 0xF8 and 0xFF both become 31 and count as equal.
bool sameColour(uint32_t ours, uint32_t peer, ChannelBits bits)
{
    auto top = [](uint32_t c, int shift, int keep) { return (c >> shift & 0xFF) >> (8 - keep); };
    return top(ours, 16, bits.red) == top(peer, 16, bits.red) && top(ours, 8, bits.green) == top(peer, 8, bits.green) &&
           top(ours, 0, bits.blue) == top(peer, 0, bits.blue);
}

struct BmpInfo {
    int32_t width, height, bits;
};

// Reads the little-endian width, height and bit count at offsets 18, 22 and 28, so the text must
// hold at least 30 bytes. The height stays signed because a negative one means the rows are stored
// top-down. Going through uint8_t keeps a byte above 127 from spreading its sign into the others.
BmpInfo infoOf(const std::string& bmp)
{
    auto i32 = [&](size_t at) {
        return int32_t(uint32_t(uint8_t(bmp[at])) | uint32_t(uint8_t(bmp[at + 1])) << 8 |
                       uint32_t(uint8_t(bmp[at + 2])) << 16 | uint32_t(uint8_t(bmp[at + 3])) << 24);
    };
    return {i32(18), i32(22), uint8_t(bmp[28]) | uint8_t(bmp[29]) << 8};
}

// The pictures are made once for the suite and shared through s_dir. A null s_dir means a tool was
// not found, and SetUp then skips the test.
class BmpFixtures : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!gfxtest::onPath("convert") || gfxtest::pillowPython().empty())
            return;
        s_dir = new gfxtest::TempDir;
        const gfxtest::TempDir& d = *s_dir;
        gfxtest::run(quote(gfxtest::pillowPython()) + " " + quote(std::string(KESTRUN_SOURCE_DIR) + "/tools/make_bmp_fixtures.py") +
                     " " + quote(d.path().string()) + " >/dev/null");
        // The base picture must come first, as the conversions below read it. It is 40 x 24, so
        // both sides divide by 4 and the shrinks by 2 and 4 really happen. The fixed seed repeats
        // the colours, and the gradient becomes the alpha channel.
        std::string base = quote(d / "base.png");
        gfxtest::run("convert -seed 5 -size 40x24 plasma:fractal \\( -size 40x24 gradient:white-black \\) -alpha off "
                     "-compose CopyOpacity -composite PNG32:" + base);
        std::string script = "import sys\nfrom PIL import Image\nd = sys.argv[1]\nb = Image.open(d + '/base.png')\n"
                             "b.save(d + '/pil_rgba.bmp')\nb.convert('RGB').save(d + '/pil_rgb.bmp')\n"
                             "b.convert('L').save(d + '/pil_l.bmp')\nb.convert('P').save(d + '/pil_p.bmp')\n";
        runPillow(script, quote(d.path().string()));
        // The next two commands differ only in the compression setting: the uncompressed file is
        // used by the decode test, the other by the refusal test.
        gfxtest::run("convert " + base + " -alpha off -type Palette -compress none BMP3:" + quote(d / "im_p.bmp"));
        gfxtest::run("convert " + base + " -alpha off -type Palette BMP3:" + quote(d / "im_rle.bmp"));
        gfxtest::run("convert " + base + " BMP3:" + quote(d / "im_rgb.bmp"));
        gfxtest::run("convert " + base + " -type TrueColorAlpha BMP:" + quote(d / "im_argb.bmp"));
        gfxtest::run("convert " + base + " -define bmp3:alpha=true BMP3:" + quote(d / "im_bmp3_alpha.bmp"));
        gfxtest::run("convert " + base + " -define bmp:format=bmp4 BMP:" + quote(d / "im_bmp4.bmp"));
        gfxtest::run("convert " + base + " -define bmp:format=bmp5 BMP:" + quote(d / "im_bmp5.bmp"));
    }
    static void TearDownTestSuite()
    {
        // Deleting a null pointer does nothing, so this also holds when the suite was skipped.
        delete s_dir;
        s_dir = nullptr;
    }
    void SetUp() override
    {
        if (!s_dir)
            GTEST_SKIP() << "ImageMagick and Pillow are needed";
    }

    static gfxtest::TempDir* s_dir;
};

gfxtest::TempDir* BmpFixtures::s_dir = nullptr;

TEST_F(BmpFixtures, FilesDecodeAsThePeerDoesAtEveryShrink)
{
    // The last name is the one Pillow cannot read. It must stay last, because it ends the script
    // that decodes the whole list.
    const char* names[] = {"pal16_bottom_up.bmp", "pal256_top_down_v5.bmp", "grey_odd_width.bmp",
                           "rgb565_bottom_up.bmp", "rgb555_top_down_v4.bmp", "rgb555_plain.bmp",
                           "argb_top_down_v4.bmp", "argb_gap.bmp", "pil_rgba.bmp", "pil_l.bmp",
                           "pil_p.bmp", "im_p.bmp", "im_argb.bmp", "im_bmp3_alpha.bmp", "im_bmp4.bmp",
                           "im_bmp5.bmp", "abgr_masks_v5.bmp", "rgba_masks_v4.bmp", "xrgb_masks_v4.bmp",
                           "xbgr_masks_40.bmp"};
    std::vector<std::string> paths;
    for (const char* name : names)
        paths.push_back(*s_dir / name);
    std::map<std::string, Picture> decoded = pillowDecodeAll(paths);
    for (const char* name : names) {
        std::string path = *s_dir / name;
        std::string bmp = gfxtest::readFile(path);
        // Pillow does not read bit fields after a 40-byte header; ImageMagick does.
        Picture peer = std::string(name) == "xbgr_masks_40.bmp" ? magickDecode(path) : decoded[path];
        // The compression field starts at offset 30, and 3 stands for bit fields.
        bool bitFields = uint8_t(bmp[30]) == 3;
        ASSERT_GT(peer.width, 0) << name;
        BmpInfo info = infoOf(bmp);
        // Both 16-bit layouts have the same bit count in the header, so the file name has to say
        // whether green has five or six bits.
        ChannelBits fileBits = info.bits == 16 ? (std::string(name).find("565") != std::string::npos ? bitsOf(os::format565) : bitsOf(os::format555))
                                               : bitsOf(os::format32);
        bool bottomUp = info.height > 0;
        for (os::PixelFormat format : {os::format32, os::format565, os::format555}) {
            ChannelBits canvasBits = bitsOf(format);
            // Colours are compared at the smaller precision of file and canvas: a 565 file on a
            // 555 canvas is checked with 5 bits of green.
            ChannelBits bits{std::min(fileBits.red, canvasBits.red), std::min(fileBits.green, canvasBits.green),
                             std::min(fileBits.blue, canvasBits.blue)};
            for (int32_t shift : {0, 1, 2}) {
                BytesStream input(bmp);
                os::Canvas canvas(static_cast<os::InputStream*>(nullptr), false, format);
                ASSERT_TRUE(os::readBmp(nullptr, false, input.stream(), canvas, shift)) << name;
                // A shrink applies only when both sides divide evenly; otherwise the picture is
                // expected at full size. For 40 x 24, shift 2 gives 10 x 6.
                int32_t s = (peer.width % (1 << shift) || peer.height % (1 << shift)) ? 0 : shift;
                ASSERT_EQ(canvas.width(), peer.width >> s) << name << " shift " << shift;
                ASSERT_EQ(canvas.height(), peer.height >> s) << name << " shift " << shift;
                EXPECT_EQ(canvas.clipRect(), (os::Rect{0, 0, canvas.width(), canvas.height()}));
                EXPECT_FALSE(canvas.bitmap().hasPalette());
                // For a bottom-up file of 24 rows at shift 1, the last canvas row is 11 and maps
                // to peer row 22 + 1 = 23, which is the first row in the file. A top-down file
                // needs no such addition.
                for (int32_t y = 0; y < canvas.height(); ++y) {
                    // File rows 0, 2^s, ... are kept; a bottom-up file counts them from the bottom.
                    int32_t peerY = (y << s) + (bottomUp ? (1 << s) - 1 : 0);
                    for (int32_t x = 0; x < canvas.width(); ++x) {
                        uint32_t expected = peer.at(x << s, peerY);
                        uint32_t ours = canvas.bitmap().pixelRGB(x, y);
                        ASSERT_TRUE(sameColour(ours, expected, bits))
                            << name << " format " << format << " shift " << shift << " at " << x << "," << y << std::hex
                            << " ours " << ours << " peer " << expected;
                        // A 32-bit file's alpha byte becomes the pixel's alpha; without an alpha
                        // mask the pixel is opaque.
                        if (info.bits == 32 && format == os::format32 && bitFields) {
                            ASSERT_EQ(ours >> 24, expected >> 24) << name;
                        }
                    }
                }
            }
        }
    }
}

TEST_F(BmpFixtures, LayoutsWithoutAPathAreRefusedAndPngIsTriedNext)
{
    for (const char* name : {"pil_rgb.bmp", "im_rgb.bmp", "im_rle.bmp"}) {
        std::string bmp = gfxtest::readFile(*s_dir / name);
        // Makes sure the tool really produced a file, so that the refusal below is not merely that
        // of an empty one.
        ASSERT_GT(bmp.size(), 54u) << name;
        BytesStream input(bmp);
        os::Canvas canvas(static_cast<os::InputStream*>(nullptr), false, os::format32);
        EXPECT_FALSE(os::readBmp(nullptr, false, input.stream(), canvas, 0)) << name;
        EXPECT_FALSE(canvas.isValid());
    }
    // The loader seeks back and reads a PNG from the same position.
    std::string png = gfxtest::readFile(*s_dir / "base.png");
    os::Canvas canvas(new os::MemoryInputStream(png.data(), uint32_t(png.size())), false, os::format32);
    EXPECT_TRUE(canvas.isValid());
    EXPECT_EQ(canvas.width(), 40);
}

TEST_F(BmpFixtures, WrittenFilesOpenInThePeersWithTheSamePixels)
{
    std::string png = gfxtest::readFile(*s_dir / "base.png");
    BytesStream input(png);
    std::unique_ptr<os::Bitmap> opaque(os::readPng(input.stream(), nullptr, 1, os::format32));
    ASSERT_TRUE(opaque);
    // An opaque copy, so that the peers' reading of the fourth byte does not matter.
    os::Canvas canvas(os::format32, 40, 24);
    // The base picture is partly transparent, so it is drawn over opaque black to give pixels
    // whose alpha is 255.
    canvas.fill(0xFF000000);
    opaque->drawAllTo(canvas, 255, true);
    gfxtest::StringOutputStream out;
    os::writeBmp(out, canvas.bitmap());
    std::string path = *s_dir / "written.bmp";
    gfxtest::writeFile(path, out.bytes());
    // A header of 54 bytes and four bytes per pixel, 3894 in all; 32-bit rows need no padding.
    EXPECT_EQ(out.bytes().size(), 54u + 40 * 24 * 4);
    EXPECT_NE(gfxtest::capture("file " + quote(path)).find("32"), std::string::npos);
    EXPECT_EQ(gfxtest::capture("identify -format %w,%h " + quote(path)), "40,24");
    std::string reference = *s_dir / "written.png";
    // The reference is built straight from the canvas pixels, not from the written file, so a
    // mistake in the writer cannot appear on both sides of the comparison.
    gfxtest::writeFile(reference + ".rgba", [&] {
        std::string rgba;
        for (int32_t y = 0; y < 24; ++y)
            for (int32_t x = 0; x < 40; ++x) {
                uint32_t p = stored(canvas.bitmap(), x, y);
                rgba += {char(p >> 16), char(p >> 8), char(p), char(0xFF)};
            }
        return rgba;
    }());
    gfxtest::run("convert -size 40x24 -depth 8 rgba:" + quote(reference + ".rgba") + " " + quote(reference));
    // The AE metric counts the pixels that differ. ImageMagick prints it on the error stream,
    // hence the redirection into the captured output.
    std::string ae = gfxtest::capture("compare -metric AE " + quote(path) + " " + quote(reference) + " null: 2>&1");
    EXPECT_EQ(ae, "0");
    Picture peer = pillowDecode(path);
    ASSERT_EQ(peer.width, 40);
    for (int32_t y = 0; y < 24; ++y)
        for (int32_t x = 0; x < 40; ++x)
            ASSERT_EQ(peer.at(x, y) & 0xFFFFFF, stored(canvas.bitmap(), x, y) & 0xFFFFFF) << x << "," << y;

    // And back through our own reader.
    BytesStream again(out.bytes());
    os::Canvas back(static_cast<os::InputStream*>(nullptr), false, os::format32);
    ASSERT_TRUE(os::readBmp(nullptr, false, again.stream(), back, 0));
    // The last pixel of the last row is right only if row order, row length and data offset agree
    // between writer and reader.
    EXPECT_EQ(stored(back.bitmap(), 39, 23), stored(canvas.bitmap(), 39, 23));
}

TEST(BmpWriterTest, SixteenBitBitmapsBecomeThirtyTwoBitFiles)
{
    os::Bitmap bitmap(os::format565, {2, 2});
    bitmap.setPixelRaw(0, 0, 0xFFFF);
    bitmap.setPixelRaw(1, 1, 0xF800);
    gfxtest::StringOutputStream out;
    os::writeBmp(out, bitmap);
    const std::string& bytes = out.bytes();
    // 54 bytes of header and 2 x 2 pixels of four bytes each.
    ASSERT_EQ(bytes.size(), 70u);
    BmpInfo info = infoOf(bytes);
    // The negative height says that the rows are written top-down, so pixel (0, 0) is the first
    // after the header and (1, 1) starts at 54 + 3 * 4 = 66.
    EXPECT_EQ(info.height, -2);
    EXPECT_EQ(info.bits, 32);
    // Bytes are in the order B, G, R, A. Fields are widened with zero low bits, so white in 565
    // becomes F8 FC F8, and alpha is written as FF. The explicit length is needed where a literal
    // contains zero bytes.
    EXPECT_EQ(bytes.substr(54, 4), std::string("\xF8\xFC\xF8\xFF", 4));
    EXPECT_EQ(bytes.substr(66, 4), std::string("\x00\x00\xF8\xFF", 4));
    os::Bitmap b555(os::format555, {1, 1});
    b555.setPixelRaw(0, 0, 0x7FFF);
    gfxtest::StringOutputStream out555;
    os::writeBmp(out555, b555);
    // In 555 green also has five bits, so it widens to F8 instead of FC.
    EXPECT_EQ(out555.bytes().substr(54, 4), std::string("\xF8\xF8\xF8\xFF", 4));
}

TEST(BmpWriterTest, UnknownFormatsThrowBeforeAnyByte)
{
    // The format has to be checked before the header is written: an exception after the first
    // bytes would leave the caller with a broken partial file.
    for (os::PixelFormat format : {0, 4}) {
        os::Bitmap bitmap(format, {2, 2});
        gfxtest::StringOutputStream out;
        EXPECT_THROW(os::writeBmp(out, bitmap), os::UnrecognizedBitmapFormatException);
        EXPECT_TRUE(out.bytes().empty());
    }
    try {
        os::Bitmap none(0);
        gfxtest::StringOutputStream out;
        os::writeBmp(out, none);
    } catch (const os::FormatException& e) {
        EXPECT_EQ(e.message(), os::String(u"Unabled to write image for this Bitmap format"));
    }
}

TEST(BmpWriterTest, PaletteBitmapsKeepTheirEightBitPath)
{
    uint32_t palette[256];
    // Red rises and blue falls with the index, so an entry shows both its position and its byte
    // order.
    for (uint32_t i = 0; i < 256; ++i)
        palette[i] = 0xFF000000u | (i << 16) | (255 - i);
    os::Bitmap bitmap(os::format32, {3, 2});
    bitmap.setPalette(palette);
    // A row is 3 index bytes and one of padding, so the second row starts at i = 4. Pixel (1, 0)
    // has index 30 and pixel (1, 1) has index 5 * 30 = 150.
    for (int32_t i = 0; i < 8; ++i)
        bitmap.pixels()[i] = uint8_t(i * 30);
    gfxtest::StringOutputStream out;
    os::writeBmp(out, bitmap);
    const std::string& bytes = out.bytes();
    // Header 54 plus 256 palette entries of four bytes is 1078, which is also the data offset. Two
    // padded rows of four bytes follow.
    ASSERT_EQ(bytes.size(), 1078u + 8);
    EXPECT_EQ(infoOf(bytes).bits, 8);
    EXPECT_EQ(uint8_t(bytes[10]) | uint8_t(bytes[11]) << 8, 1078);
    // Entry 30 is 0xFF1E00E1, stored with its lowest byte first.
    EXPECT_EQ(bytes.substr(54 + 4 * 30, 4), std::string("\xE1\x00\x1E\xFF", 4));
    // It reads back as pixels of the palette's colours.
    BytesStream input(bytes);
    os::Canvas canvas(static_cast<os::InputStream*>(nullptr), false, os::format32);
    ASSERT_TRUE(os::readBmp(nullptr, false, input.stream(), canvas, 0));
    EXPECT_EQ(stored(canvas.bitmap(), 1, 0), 0xFF1E00E1u);
    EXPECT_EQ(stored(canvas.bitmap(), 1, 1), 0xFF960069u);
}

// A small valid file to damage: 4 x 2, 32 bits, bottom-up.
std::string smallBmp(uint32_t bits = 32)
{
    std::string out = "BM";
    // Appends a value with its lowest byte first. Past the fourth byte it writes zeros, which lets
    // put(0, 16) fill the rest of the header without shifting by 32 or more.
    auto put = [&](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.push_back(char(i < 4 ? v >> (8 * i) : 0));
    };
    // Rows are padded to a multiple of four bytes: 16 bytes at 32 bits, 8 at 16 bits and 4 at 8
    // bits.
    uint32_t rowBytes = (bits * 4 / 8 + 3) & ~3u;
    uint32_t palette = bits == 8 ? 1024 : 0;
    put(54 + palette + rowBytes * 2, 4);
    put(0, 4);
    put(54 + palette, 4);
    put(40, 4);
    put(4, 4);
    put(2, 4);
    put(1, 2);
    put(bits, 2);
    put(0, 4);
    put(rowBytes * 2, 4);
    put(0, 16);
    for (uint32_t i = 0; i < palette; ++i)
        out.push_back(char(i));
    // Each byte is 7 times its position, cut to 8 bits, so an expected pixel can be worked out
    // from its offset: bytes 4 to 7 are 1C 23 2A 31.
    for (uint32_t i = 0; i < rowBytes * 2; ++i)
        out.push_back(char(i * 7));
    return out;
}

// Works on its own copy and overwrites bytes in place, lowest first, without changing the length.
// The range must lie inside the text.
std::string patched(std::string bytes, size_t at, uint32_t value, int size = 4)
{
    for (int i = 0; i < size; ++i)
        bytes[at + i] = char(value >> (8 * i));
    return bytes;
}

bool readInto(const std::string& bytes, int32_t shift, os::Canvas& canvas)
{
    BytesStream input(bytes);
    return os::readBmp(nullptr, false, input.stream(), canvas, shift);
}

TEST(BmpReaderTest, DamagedFilesAreRefusedAndLeaveTheCanvasEmpty)
{
    std::string good = smallBmp();
    std::string good8 = smallBmp(8);
    // Compression 3 announces bit fields. The twelve mask bytes go in after the 54-byte header, so
    // the data offset grows to 66 and the file size from 70 to 82. The fields are patched before
    // the insertion, but lie below offset 54 and do not move.
    std::string masks565 = patched(patched(patched(smallBmp(16), 30, 3), 10, 66), 2, 82);
    masks565.insert(54, std::string("\x00\xF8\x00\x00\xE0\x07\x00\x00\x1F\x00\x00\x00", 12));
    // 32-bit bit fields: ABGR masks in a 56-byte header, and three masks after a 40-byte one.
    std::string masks32 = patched(patched(patched(patched(good, 30, 3), 10, 70), 2, 70 + 32), 14, 56);
    // Four masks of four bytes lengthen the header from 40 to 56 and move the data to 70. In the
    // short form below, the header stays at 40, three masks follow it and there is no alpha mask.
    masks32.insert(54, std::string("\xFF\x00\x00\x00\x00\xFF\x00\x00\x00\x00\xFF\x00\x00\x00\x00\xFF", 16));
    std::string masks32Short = patched(patched(patched(good, 30, 3), 10, 66), 2, 66 + 32);
    masks32Short.insert(54, std::string("\xFF\x00\x00\x00\x00\xFF\x00\x00\x00\x00\xFF\x00", 12));
    // Each case starts from a valid file. Where a size limit is the point, the file size field is
    // raised to its maximum so that it is not what causes the refusal. 8193 x 8193 exceeds the
    // pixel limit, at 67125249 pixels, though each side is far below the 16385 of the side case.
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"signature", patched(good, 0, 'B' | 'A' << 8, 2)},
        {"data offset 53", patched(good, 10, 53)},
        {"data offset past the end", patched(good, 10, 4000)},
        {"file size not past the data offset", patched(good, 2, 54)},
        {"lying file size", patched(good, 2, 0xFFFFFFFF).substr(0, 60)},
        {"header size 39", patched(good, 14, 39)},
        {"width 0", patched(good, 18, 0)},
        {"width negative", patched(good, 18, uint32_t(-4))},
        {"width INT_MIN", patched(good, 18, 0x80000000)},
        {"width 2^31 - 1", patched(good, 18, 0x7FFFFFFF)},
        {"height 0", patched(good, 22, 0)},
        {"height INT_MIN", patched(good, 22, 0x80000000)},
        {"height 2^31 - 1", patched(good, 22, 0x7FFFFFFF)},
        {"rows past 64 bits of bytes", patched(patched(patched(good, 18, 0x7FFFFFFF), 22, 0x7FFFFFFF), 2, 0xFFFFFFFF)},
        {"past the side limit", patched(patched(patched(good, 22, 16385), 18, 1), 2, 0xFFFFFFFF)},
        {"past the pixel limit", patched(patched(patched(good, 22, 8193), 18, 8193), 2, 0xFFFFFFFF)},
        {"planes 2", patched(good, 26, 2, 2)},
        {"1 bit", patched(good, 28, 1, 2)},
        {"4 bits", patched(good, 28, 4, 2)},
        {"24 bits", patched(good, 28, 24, 2)},
        {"RLE8", patched(good8, 30, 1)},
        {"RLE4", patched(good8, 30, 2)},
        {"foreign masks", patched(masks565, 54, 0xFF00)},
        {"colours used 257", patched(good8, 46, 257)},
        {"colours used 2^31", patched(good8, 46, 0x80000000)},
        {"rows cut", good.substr(0, good.size() - 1)},
        {"palette cut", good8.substr(0, 300)},
        {"masks cut", masks565.substr(0, 60)},
        {"32-bit masks cut", masks32.substr(0, 62)},
        {"32-bit red mask 0", patched(masks32, 54, 0)},
        {"32-bit green on the red byte", patched(masks32, 58, 0xFF)},
        {"32-bit alpha over red", patched(masks32, 66, 0xFF0000)},
        {"32-bit mask of two bytes", patched(masks32, 54, 0xFFFF0000)},
        {"32-bit mask off the byte grid", patched(masks32, 54, 0x0FF000)},
        {"32-bit mask of 4 bits", patched(masks32, 58, 0xF000)},
        {"32-bit 40-byte header, red mask 0", patched(masks32Short, 54, 0)},
    };
    for (const Case& c : cases) {
        for (os::PixelFormat format : {os::format32, os::format565}) {
            if (c.bytes.empty())
                continue;
            // A new canvas for each case and format: the checks below require that a refusal
            // leaves no pixels and an empty clip rectangle.
            os::Canvas canvas(static_cast<os::InputStream*>(nullptr), false, format);
            EXPECT_FALSE(readInto(c.bytes, 0, canvas)) << c.what;
            EXPECT_FALSE(canvas.isValid()) << c.what;
            EXPECT_EQ(canvas.clipRect(), (os::Rect{0, 0, 0, 0})) << c.what;
            // The loader goes on to the PNG reader, which refuses too.
            BytesStream input(c.bytes);
            canvas.load(input.stream(), nullptr, false, 1);
            EXPECT_FALSE(canvas.isValid()) << c.what;
        }
    }
    os::Canvas canvas(static_cast<os::InputStream*>(nullptr), false, os::format565);
    // The undamaged file is accepted, so the refusals of its patched versions come from the damage
    // and not from the way it was put together.
    EXPECT_TRUE(readInto(masks565, 0, canvas));
    // The undamaged 32-bit bit-field files: the bytes of a pixel are R, G, B and A.
    os::Canvas abgr(static_cast<os::InputStream*>(nullptr), false, os::format32);
    ASSERT_TRUE(readInto(masks32, 0, abgr));
    // The bytes 1C 23 2A 31 are R, G, B and A here, which gives alpha 31 and colour 1C232A.
    EXPECT_EQ(stored(abgr.bitmap(), 1, 1), 0x311C232Au);  // the bottom row is the first in the file: bytes 4..7
    os::Canvas xbgr(static_cast<os::InputStream*>(nullptr), false, os::format32);
    ASSERT_TRUE(readInto(masks32Short, 0, xbgr));
    // Same pixel bytes, but with no alpha mask the fourth byte is ignored and the pixel is opaque.
    EXPECT_EQ(stored(xbgr.bitmap(), 1, 1), 0xFF1C232Au);
    // Cuts the 8-bit file at each length from 0 to one byte short, which covers breaks inside the
    // header, the palette and the rows.
    for (size_t length = 0; length < good8.size(); ++length) {
        os::Canvas cut(static_cast<os::InputStream*>(nullptr), false, os::format32);
        ASSERT_FALSE(readInto(good8.substr(0, length), 0, cut)) << length;
        ASSERT_FALSE(cut.isValid());
    }
}

TEST(BmpReaderTest, ShrinkAndStreamPosition)
{
    std::string good = smallBmp();
    // A shrink that does not divide both sides, or one outside 0..30, reads at full size.
    for (int32_t shift : {2, 31, -1, INT_MAX}) {
        os::Canvas canvas(static_cast<os::InputStream*>(nullptr), false, os::format32);
        ASSERT_TRUE(readInto(good, shift, canvas)) << shift;
        EXPECT_EQ(canvas.width(), 4) << shift;
        EXPECT_EQ(canvas.height(), 2) << shift;
    }
    os::Canvas half(static_cast<os::InputStream*>(nullptr), false, os::format32);
    ASSERT_TRUE(readInto(good, 1, half));
    EXPECT_EQ(half.width(), 2);
    EXPECT_EQ(half.height(), 1);
    // File row 0 (the bottom row) pixels 0 and 2.
    EXPECT_EQ(stored(half.bitmap(), 1, 0), 0x4D463F38u);  // bytes 8..11 of the file's first row

    // The data offset counts from where the stream stood when the reader began.
    std::string prefixed = std::string(13, 'x') + good;
    BytesStream input(prefixed);
    // The header still gives offset 54, so the pixels are at 13 + 54 = 67 in the stream. A reader
    // that seeks from the start of the stream would land 13 bytes too early.
    input.stream().seek(13, os::seekStart);
    os::Canvas canvas(static_cast<os::InputStream*>(nullptr), false, os::format32);
    ASSERT_TRUE(os::readBmp(nullptr, false, input.stream(), canvas, 0));
    // The file is bottom-up, so its first four pixel bytes, 00 07 0E 15, belong to the lower row,
    // y = 1.
    EXPECT_EQ(stored(canvas.bitmap(), 0, 1), 0x150E0700u);

    // A canvas that already holds pixels is never written over.
    os::Canvas full(os::format32, 1, 1);
    // The file itself is valid; only the pixels already in the canvas cause the refusal, and its
    // size stays as it was.
    EXPECT_FALSE(readInto(good, 0, full));
    EXPECT_EQ(full.width(), 1);
}

}
