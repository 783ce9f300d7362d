#include "host/Frame.h"
#include "host/FrameStore.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using host::Frame;

Frame pattern(int width, int height)
{
    Frame frame;
    frame.width = width;
    frame.height = height;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            frame.pixels.push_back(uint32_t(x * 40) << 16 | uint32_t(y * 30) << 8 | uint32_t((x + y) * 7));
    }
    return frame;
}

TEST(FrameTest, PresentedRowsWithPaddingAreCopiedTight)
{
    // Two rows of 3 pixels, each row padded to 16 bytes; the padding must not leak in.
    const uint32_t source[] = {1, 2, 3, 0xDEAD, 4, 5, 6, 0xBEEF};
    Frame frame;
    ASSERT_TRUE(host::copyPresentedFrame(source, sizeof source, 3, 2, frame));
    EXPECT_EQ(frame.width, 3);
    EXPECT_EQ(frame.height, 2);
    EXPECT_EQ(frame.pixels, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));
}

TEST(FrameTest, PresentedArgumentsThatDescribeNoFrameAreRefused)
{
    const uint32_t source[6] = {};
    struct Case {
        const void* pixels;
        uint32_t bytes;
        int32_t width, height;
    };
    const Case cases[] = {
        {nullptr, 24, 3, 2}, {source, 24, 0, 2}, {source, 24, 3, 0}, {source, 24, -3, 2},
        {source, 20, 3, 2},  // rows shorter than the width
        {source, 24, 4, 2},
    };
    for (const Case& c : cases) {
        Frame frame;
        frame.width = 7;
        EXPECT_FALSE(host::copyPresentedFrame(c.pixels, c.bytes, c.width, c.height, frame));
        EXPECT_EQ(frame.width, 7);
    }
}

TEST(FrameTest, PngKeepsEveryPixelsColourAndDropsTheTopByte)
{
    TempDir dir;
    Frame frame = pattern(7, 5);
    frame.pixels[3] |= 0xFF000000u;
    std::string error;
    ASSERT_TRUE(host::writePng(dir / "f.png", frame, error)) << error;
    EXPECT_FALSE(std::ifstream(dir / "f.png.tmp"));
    Frame read;
    ASSERT_TRUE(host::readPng(dir / "f.png", read, error)) << error;
    frame.pixels[3] &= 0x00FFFFFF;
    EXPECT_EQ(read.width, 7);
    EXPECT_EQ(read.height, 5);
    EXPECT_EQ(read.pixels, frame.pixels);
}

TEST(FrameTest, RawDumpRoundTripsAndRejectsDamagedFiles)
{
    TempDir dir;
    Frame frame = pattern(4, 3);
    std::string error;
    ASSERT_TRUE(host::writeRawFrame(dir / "f.raw", frame, error)) << error;
    std::string bytes = readWholeFile(dir / "f.raw");
    ASSERT_EQ(bytes.size(), 8u + 12 * 4);
    EXPECT_EQ(bytes.substr(0, 8), std::string("\x04\0\0\0\x03\0\0\0", 8));
    Frame read;
    ASSERT_TRUE(host::readRawFrame(dir / "f.raw", read, error)) << error;
    EXPECT_EQ(read.pixels, frame.pixels);

    dir.write("short.raw", bytes.substr(0, bytes.size() - 1));
    dir.write("long.raw", bytes + "x");
    dir.write("huge.raw", std::string("\xFF\xFF\xFF\xFF\x01\0\0\0", 8));
    for (const char* name : {"short.raw", "long.raw", "huge.raw", "missing.raw"})
        EXPECT_FALSE(host::readRawFrame(dir / name, read, error)) << name;
}

TEST(FrameTest, WritingFailsCleanlyWithoutAFrameOrAFolder)
{
    TempDir dir;
    std::string error;
    EXPECT_FALSE(host::writePng(dir / "empty.png", Frame(), error));
    EXPECT_FALSE(host::writePng(dir / "no/such/folder.png", pattern(2, 2), error));
    EXPECT_NE(error.find("cannot create"), std::string::npos) << error;
    EXPECT_FALSE(host::writeRawFrame(dir / "empty.raw", Frame(), error));
    EXPECT_FALSE(std::ifstream(dir / "empty.png"));
    dir.write("not.png", "hello");
    Frame read;
    EXPECT_FALSE(host::readPng(dir / "not.png", read, error));
}

TEST(FrameStoreTest, AChangeIsWaitedForOnlyInsideItsRegion)
{
    host::FrameStore store;
    std::vector<uint32_t> pixels(4 * 4, 0x101010);
    ASSERT_TRUE(store.store(pixels.data(), 64, 4, 4));
    const Frame reference = store.latest();
    EXPECT_FALSE(store.waitForChange(reference, 0, 0, 4, 4, 0));

    // A change outside the region is not taken.
    std::vector<uint32_t> next = pixels;
    next[0] = 0xFF0000;
    ASSERT_TRUE(store.store(next.data(), 64, 4, 4));
    EXPECT_FALSE(store.waitForChange(reference, 2, 2, 2, 2, 0));
    EXPECT_TRUE(store.waitForChange(reference, 0, 0, 1, 1, 0));

    // One inside it, presented by another thread, wakes the wait.
    std::thread presenter([&] {
        next[3 * 4 + 3] = 0x00FF00;
        store.store(next.data(), 64, 4, 4);
    });
    EXPECT_TRUE(store.waitForChange(reference, 2, 2, 2, 2, 60000));
    presenter.join();
    EXPECT_EQ(store.latest().pixel(3, 3), 0x00FF00u);

    // A frame of another size is a change; a region reaching past the frame is clipped.
    EXPECT_TRUE(store.waitForChange(reference, 3, 3, 100, 100, 0));
    const uint32_t small[] = {1, 2};
    ASSERT_TRUE(store.store(small, 8, 2, 1));
    EXPECT_TRUE(store.waitForChange(reference, 0, 0, 1, 1, 0));
}

TEST(FrameStoreTest, AColourIsWaitedForOnEveryPixelOfItsRegion)
{
    host::FrameStore store;
    // No frame yet: nothing has the colour.
    EXPECT_FALSE(store.waitForColour(0, 0, 1, 1, 0x000000, 0));
    std::vector<uint32_t> pixels(4 * 4, 0x101010);
    pixels[5] = 0xE4ECF6;
    ASSERT_TRUE(store.store(pixels.data(), 64, 4, 4));
    EXPECT_TRUE(store.waitForColour(1, 1, 1, 1, 0xE4ECF6, 0));
    // One pixel of the region short of it is not enough.
    EXPECT_FALSE(store.waitForColour(1, 1, 2, 1, 0xE4ECF6, 0));
    EXPECT_TRUE(store.waitForColour(2, 2, 2, 2, 0x101010, 0));
    // A region past the frame never matches.
    EXPECT_FALSE(store.waitForColour(3, 3, 2, 2, 0x101010, 0));

    std::thread presenter([&] {
        pixels[6] = 0xE4ECF6;
        store.store(pixels.data(), 64, 4, 4);
    });
    EXPECT_TRUE(store.waitForColour(1, 1, 2, 1, 0xE4ECF6, 60000));
    presenter.join();
}

TEST(FrameStoreTest, KeepsTheLastGoodFrameAndCountsThem)
{
    host::FrameStore store;
    EXPECT_FALSE(store.waitForCount(1, 10));
    const uint32_t first[] = {1, 2};
    const uint32_t second[] = {3, 4};
    ASSERT_TRUE(store.store(first, 8, 2, 1));
    ASSERT_TRUE(store.store(second, 8, 1, 2));
    EXPECT_FALSE(store.store(nullptr, 8, 2, 1));
    EXPECT_EQ(store.count(), 2u);
    EXPECT_TRUE(store.waitForCount(2, 0));
    Frame latest = store.latest();
    EXPECT_EQ(latest.width, 1);
    EXPECT_EQ(latest.pixels, (std::vector<uint32_t>{3, 4}));
}

// Presents a 2 x 1 frame of one colour.
void present(host::FrameStore& store, uint32_t colour)
{
    const uint32_t pixels[] = {colour, colour};
    store.store(pixels, 8, 2, 1);
}

TEST(FrameStoreTest, AShotWaitsOutChangesButNotABlink)
{
    using namespace std::chrono_literals;
    host::FrameStore store;
    present(store, 1);
    Frame shown;
    // Nothing new: quiet at once, with the frame on the screen.
    EXPECT_TRUE(store.waitForQuiet(50, 10000, shown));
    EXPECT_EQ(shown.pixel(0, 0), 1u);

    // A page drawn in two steps: the second is shot.
    std::thread steps([&] {
        present(store, 2);
        std::this_thread::sleep_for(50ms);
        present(store, 3);
    });
    EXPECT_TRUE(store.waitForQuiet(400, 10000, shown));
    steps.join();
    EXPECT_EQ(shown.pixel(0, 0), 3u);

    // A focus highlight held a while after the page comes, then blinking without end in
    // turns shorter than the quiet time: still, and the picture from before the turns began
    // (the highlight) is what is shot, whichever is on the screen at the end.
    std::atomic<bool> done = false;
    std::thread blink([&] {
        present(store, 10);
        std::this_thread::sleep_for(400ms);
        for (uint32_t turn = 0; !done; ++turn) {
            present(store, turn % 2 ? 10 : 11);
            std::this_thread::sleep_for(150ms);
        }
    });
    EXPECT_TRUE(store.waitForQuiet(600, 20000, shown));
    done = true;
    blink.join();
    EXPECT_EQ(shown.pixel(0, 0), 10u);

    // New pictures that keep coming are no blink: the wait gives up.
    done = false;
    std::thread film([&] {
        for (uint32_t picture = 100; !done; ++picture) {
            present(store, picture);
            std::this_thread::sleep_for(20ms);
        }
    });
    EXPECT_FALSE(store.waitForQuiet(300, 600, shown));
    done = true;
    film.join();
}

}
