/*
 * Checks the two ways into a map header: the quick test isOwnMapHeader(), which answers yes or no,
 * and OwnMapHeader::read(), which fills the fields. The tests describe a header as a HeaderScene,
 * let mapwriter::buildFile() turn it into bytes and read them back through a memory stream. On a
 * file that is too short the two differ: the quick test returns false, while read() throws
 * os::EOFException.
 */
#include "MapWriter.h"

#include "map/own/OwnMapHeader.h"
#include "os/io/IOExceptions.h"
#include "os/io/MemoryInputStream.h"

#include <gtest/gtest.h>

namespace {

// The mask holds one bit per expected version, so the default 1u << 19 expects version 19 only.
// That is also the version a default HeaderScene writes.
bool accepted(const std::vector<uint8_t>& file, uint32_t versionMask = 1u << 19)
{
    os::MemoryInputStream stream(file.data(), uint32_t(file.size()));
    return isOwnMapHeader(&stream, versionMask);
}

}

TEST(OwnMapHeaderTest, HeaderTestChecksSizeMagicVersionFileSizeAndRectangle)
{
    struct Case {
        const char* name;
        mapwriter::HeaderScene scene;
        uint32_t size;
        bool accepted;
    };
    mapwriter::HeaderScene plain;
    // The y range has to be in order here, because minY2 above maxY2 is refused.
    plain.minY2 = -20;
    plain.maxY2 = 40;
    // Each call edits its own copy of plain, so a change made for one case does not reach the
    // next.
    auto with = [plain](auto change) {
        mapwriter::HeaderScene s = plain;
        change(s);
        return s;
    };
    const Case cases[] = {
        {"exactly 496 bytes", plain, 496, true},
        {"fileSize below the size", with([](auto& s) { s.fileSizeBias = -100; }), 600, true},
        {"fileSize one above the size", with([](auto& s) { s.fileSizeBias = 1; }), 600, false},
        {"minY2 equal to maxY2", with([](auto& s) { s.minY2 = s.maxY2 = 7; }), 496, true},
        {"minY2 above maxY2", with([](auto& s) { s.minY2 = 8, s.maxY2 = 7; }), 496, false},
        {"minX2 above maxX2 is not tested", with([](auto& s) { s.minX2 = 9, s.maxX2 = -9; }), 496, true},
        {"version 18 not expected", with([](auto& s) { s.version = 18; }), 496, false},
        {"routing-data magic", with([](auto& s) { s.magic = "TQTM"; }), 496, false},
        {"globe magic", with([](auto& s) { s.magic = "GQTx"; }), 496, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(accepted(mapwriter::buildFile(c.scene, {}, c.size)), c.accepted) << c.name;

    // Built at the accepted size and then cut by one byte, so that the length alone decides the
    // answer.
    std::vector<uint8_t> short495 = mapwriter::buildFile(plain, {}, 496);
    short495.resize(495);
    EXPECT_FALSE(accepted(short495)) << "495 bytes";
    EXPECT_FALSE(accepted({})) << "empty file";
    EXPECT_FALSE(isOwnMapHeader(nullptr, 1u << 19));
}

TEST(OwnMapHeaderTest, ReadsBothBlocksAndHalvesTheRectangle)
{
    mapwriter::HeaderScene scene;
    scene.version = 16;
    scene.dataStamp = 0xA1B2C3D4;
    // Odd and negative values show the rounding: halving goes down, not towards zero, so -3 gives
    // -2, 1001 gives 500 and -1 gives -1.
    scene.minX2 = -3;
    scene.minY2 = -8;
    scene.maxX2 = 1001;
    scene.maxY2 = -1;
    scene.scaleLimit = 0x0117;
    scene.mapNumber = 42;
    scene.year = 2024;
    scene.month = 11;
    scene.day = 30;
    scene.flags = (1u << 21) | (1u << 25);
    scene.languageWord = 1031;
    scene.namesOffset = 4096;
    scene.namesSize = 512;
    scene.streetNameBits = 13;
    scene.levelTableOffset = 0x1234;
    scene.levelCount = 5;
    scene.deltaBiasX = -77;
    // producerFlag() has to come out true for this mixed spelling too.
    scene.producer = "GaRmIn";
    scene.auxiliaryWord = 0x55667788;
    scene.tableForm = 2;
    std::vector<uint8_t> file = mapwriter::buildFile(scene, {}, 600);
    // Patched after the build. This is the low byte of a little-endian word, so the whole word
    // reads as 0x30.
    file[392] = 0x30;  // secondary-graph header position, in the road-graph block
    os::MemoryInputStream stream(file.data(), uint32_t(file.size()));
    OwnMapHeader header;
    ASSERT_TRUE(header.read(stream));
    EXPECT_TRUE(header.isMapMagic());
    EXPECT_EQ(header.version, 16u);
    EXPECT_EQ(header.fileSize, 600u);
    EXPECT_EQ(header.dataStamp, 0xA1B2C3D4u);
    EXPECT_EQ(header.rect(), (gfx::Rect{-2, -4, 500, -1}));
    EXPECT_EQ(header.scaleLimit, 0x0117);
    EXPECT_EQ(header.mapNumber, 42);
    EXPECT_EQ(header.year, 2024);
    EXPECT_EQ(header.month, 11);
    EXPECT_EQ(header.day, 30);
    EXPECT_TRUE(header.hasFlag(OwnMapHeader::flagRoutable));
    EXPECT_TRUE(header.hasFlag(OwnMapHeader::flagTrafficSide));
    EXPECT_FALSE(header.hasFlag(OwnMapHeader::flagSpatialTree));
    EXPECT_EQ(header.defaultLanguage(), 1031);
    EXPECT_TRUE(header.hasNames());
    EXPECT_EQ(header.namesOffset, 4096u);
    EXPECT_EQ(header.namesSize, 512u);
    EXPECT_EQ(header.streetNameBits, 13);
    EXPECT_EQ(header.levelTableOffset, 0x1234u);
    EXPECT_EQ(header.levelCount, 5u);
    EXPECT_EQ(header.deltaBiasX, -77);
    EXPECT_TRUE(header.producerFlag());
    EXPECT_EQ(header.auxiliaryWord, 0x55667788u);
    EXPECT_EQ(header.tableForm, 2);
    EXPECT_EQ(header.roadGraphWord(392), 0x30u);
}

TEST(OwnMapHeaderTest, HandCheckedBytesOfTheFirstFields)
{
    // "GQTM", version 19, fileSize 496, stamp 1, key block 0, minX2 -3 (FD FF FF FF).
    std::vector<uint8_t> file(496, 0);
    // Numbers are stored low byte first: the file size F0 01 is 0x01F0, which is 496.
    const uint8_t head[] = {'G', 'Q', 'T', 'M', 19, 0, 0, 0, 0xF0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0xFD, 0xFF, 0xFF,
        0xFF};
    std::copy(std::begin(head), std::end(head), file.begin());
    // Holding the writer against bytes laid out by hand matters because the other tests use it for
    // their input: the same mistake in writer and reader would cancel out there.
    EXPECT_EQ(mapwriter::buildFile([] {
        mapwriter::HeaderScene s;
        s.dataStamp = 1;
        s.minX2 = -3;
        return s;
    }()),
        file);
    os::MemoryInputStream stream(file.data(), uint32_t(file.size()));
    OwnMapHeader header;
    ASSERT_TRUE(header.read(stream));
    EXPECT_EQ(header.rect().minX, -2);
    EXPECT_FALSE(header.hasNames());
    EXPECT_FALSE(header.producerFlag());
}

TEST(OwnMapHeaderTest, EncipheredHeadersAreRefusedWhateverTheKeyBlockLength)
{
    // The 70000 bytes hold the 496 header bytes and even the longest key block, 65537, so a
    // refusal cannot come from a file that is too short. read() returns false here and does not
    // throw.
    for (uint32_t keyBlock : {0u, 403u, 404u, 4096u, 65536u, 65537u}) {
        mapwriter::HeaderScene scene;
        scene.flags = OwnMapHeader::flagEnciphered;
        scene.keyBlockLength = keyBlock;
        std::vector<uint8_t> file = mapwriter::buildFile(scene, {}, 70000);
        os::MemoryInputStream stream(file.data(), uint32_t(file.size()));
        OwnMapHeader header;
        EXPECT_FALSE(header.read(stream)) << keyBlock;
    }
}

TEST(OwnMapHeaderTest, ShortFilesThrowEndOfFile)
{
    const std::vector<uint8_t> full = mapwriter::buildFile({});
    // 0 is the empty file, and 495 is one byte short of the smallest size the quick test accepts.
    for (uint32_t size : {0u, 100u, 208u, 495u}) {
        std::vector<uint8_t> file(full.begin(), full.begin() + size);
        os::MemoryInputStream stream(file.data(), uint32_t(file.size()));
        OwnMapHeader header;
        EXPECT_THROW(header.read(stream), os::EOFException) << size;
    }
}
