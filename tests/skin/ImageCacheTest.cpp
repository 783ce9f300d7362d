/*
 * Checks how the image cache decodes, shares, budgets and evicts pictures, using a small skin
 * whose pictures are known pixel by pixel. A key goes into get(), which hands back a shared
 * reference; the tests then compare pointers, pixels, entry counts and byte totals to tell a
 * stored picture from a fresh one. One cache and one skin serve the whole suite, and every test
 * starts from an emptied cache. The screen size is global and decides the budget, so a test that
 * changes it has to put it back.
 */
#include "PictureSkin.h"

#include "os/core/MemoryManager.h"
#include "os/sys/Screen.h"
#include "skin/images/ImageCache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Picture 1: 4 x 3 of one colour; 2: 5 x 2 of another; 3: bytes that are no picture.
class ImageCacheTest : public ::testing::Test {
protected:
    // The screen size is set before the cache is created because the budget is derived from it,
    // and load() comes last, once all three pictures are in the skin.
    static void SetUpTestSuite()
    {
        os::Screen::setSize(480, 800);
        cache = new ImageCache;
        skin = new PictureSkin;
        ASSERT_TRUE(skin->draw(1, "-size 4x3 xc:'rgba(200,100,50,1)'"));
        ASSERT_TRUE(skin->draw(2, "-size 5x2 xc:'rgba(10,220,90,1)'"));
        // The data opens like a PNG file but holds no image, so picture 3 exists in the package
        // and fails only when it is decoded.
        skin->write(3, "\x89PNG\r\n\x1a\n this is no picture");
        ASSERT_TRUE(skin->load(*cache));
    }
    // The skin was loaded with a reference to the cache, so it is deleted first.
    static void TearDownTestSuite()
    {
        delete skin;
        delete cache;
        SkinStyle::releaseCurrent();
    }
    // The entry counts and byte totals expected below are absolute and rely on this clear.
    void SetUp() override { cache->clear(); }

    // Radius 0 and zeros for all but the fill give a box whose 24 pixels share one colour, as
    // expectEvery() needs.
    static ImageKey box(uint32_t fill, ImageKey::Effect effect = ImageKey::Effect::None)
    {
        ImageKey key;
        uint32_t none = 0;
        ImageKey::initRoundedBox(key, ImageSize{6, 4}, fill, none, none, 0, 0, 0, none, 0);
        key.effect = effect;
        return key;
    }
    static ImageKey withEffect(ImageKey key, ImageKey::Effect effect)
    {
        key.effect = effect;
        return key;
    }
    // Every pixel of the picture, or the first that differs, equals the value.
    static void expectEvery(const ImageRef& picture, uint32_t value)
    {
        // A failed ASSERT returns from this helper only and the calling test goes on. In the loop
        // it limits a wrong picture to one message.
        ASSERT_TRUE(picture);
        const os::Canvas& canvas = picture->canvas;
        ASSERT_TRUE(canvas.isValid());
        for (int32_t y = 0; y < canvas.height(); ++y)
            for (int32_t x = 0; x < canvas.width(); ++x)
                ASSERT_EQ(canvas.bitmap().pixelRGB(x, y), value) << x << "," << y;
    }

    static ImageCache* cache;
    static PictureSkin* skin;
};

ImageCache* ImageCacheTest::cache = nullptr;
PictureSkin* ImageCacheTest::skin = nullptr;

TEST_F(ImageCacheTest, BudgetFollowsTheScreen)
{
    struct Case {
        int32_t width, height;
        uint32_t budget;
    };
    // The budget is 20 bytes a pixel with a limit at both ends: 480 x 800 x 20 = 7680000, 320 x
    // 240 x 20 = 1536000 is raised to 2500000, and 100000 x 100000 x 20 exceeds 32 bits and stops
    // at UINT32_MAX.
    const Case cases[] = {
        {480, 800, 7680000},
        {320, 240, 2500000},
        {0, 0, 2500000},
        {100000, 100000, UINT32_MAX},
    };
    for (const Case& c : cases) {
        os::Screen::setSize(c.width, c.height);
        EXPECT_EQ(ImageCache::byteBudget(), c.budget) << c.width << " x " << c.height;
        // byteBudget() follows the screen at once; the cache's own budget is compared only after a
        // clear().
        cache->clear();
        EXPECT_EQ(cache->budget(), c.budget);
    }
    os::Screen::setSize(480, 800);
    cache->clear();
}

TEST_F(ImageCacheTest, ANamedPictureIsDecodedOnceAndShared)
{
    ImageRef first = cache->get(PictureSkin::keyOf(1));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->canvas.width(), 4);
    EXPECT_EQ(first->canvas.height(), 3);
    // 200, 100 and 50 are 0xC8, 0x64 and 0x32, below a full alpha in the top byte.
    expectEvery(first, 0xFFC86432u);
    ImageRef second = cache->get(PictureSkin::keyOf(1));
    EXPECT_EQ(second.get(), first.get());
    EXPECT_EQ(cache->entryCount(), 1u);
    // Four bytes a pixel make 48, counted once although two references are held.
    EXPECT_EQ(cache->bytes(), 4u * 4 * 3);
}

TEST_F(ImageCacheTest, AGreyKeyIsASecondEntryOfGreyPixels)
{
    ImageRef plain = cache->get(PictureSkin::keyOf(2));
    // The effect is part of the key, so the grey version gets pixels of its own instead of
    // changing those that plain refers to.
    ImageRef grey = cache->get(withEffect(PictureSkin::keyOf(2), ImageKey::Effect::Grey));
    ASSERT_TRUE(plain && grey);
    EXPECT_NE(plain.get(), grey.get());
    EXPECT_EQ(cache->entryCount(), 2u);
    // (10 + 220 + 90) / 3 = 106; the plain picture is untouched.
    expectEvery(grey, 0xFF6A6A6Au);
    expectEvery(plain, 0xFF0ADC5Au);
}

TEST_F(ImageCacheTest, EffectsOfPixels)
{
    using Effect = ImageKey::Effect;
    struct Case {
        uint32_t fill;
        Effect effect;
        uint32_t expected;
    };
    // In the first row c = m = 100, so each colour becomes 200 - (100 - 32) = 132 = 0x84 and alpha
    // 200 = 0xC8. Grey of 0x32, 0x64, 0xC8 is 350 / 3, cut to 116 = 0x74; the second grey row
    // shows that alpha is kept.
    const Case cases[] = {
        // B, G, R = 2c - (m - 32), A = 2A.
        {0x64646464u, Effect::Boost, 0xC8848484u},
        // m = 20 gives k = 0; alpha 400 clamps to 255.
        {0xC81E140Au, Effect::Boost, 0xFF3C2814u},
        {0xFF3264C8u, Effect::Grey, 0xFF747474u},
        {0x80102030u, Effect::Grey, 0x80202020u},
        // A transparent picture fades to the opaque tint.
        {0x00000000u, Effect::Faded, 0xFF0080FFu},
        {0xFF3264C8u, Effect::None, 0xFF3264C8u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.fill << " effect " << uint32_t(c.effect));
        ImageRef picture = cache->get(box(c.fill, c.effect));
        expectEvery(picture, c.expected);
        EXPECT_EQ(picture->canvas.width(), 6);
    }
}

TEST_F(ImageCacheTest, AnUnknownEffectIsServedAndStoredAsNone)
{
    // get() treats the unknown effect as None before it stores, so both keys lead to one entry.
    // find() looks for the key as given and therefore misses.
    ImageKey unknown = withEffect(PictureSkin::keyOf(1), ImageKey::Effect(7));
    ImageRef odd = cache->get(unknown);
    ImageRef plain = cache->get(PictureSkin::keyOf(1));
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd.get(), plain.get());
    EXPECT_EQ(cache->entryCount(), 1u);
    EXPECT_FALSE(cache->find(unknown));
    EXPECT_TRUE(cache->find(PictureSkin::keyOf(1)));
}

TEST_F(ImageCacheTest, MissingAndUndecodablePicturesAreCachedAsTheyCome)
{
    // An id the package lacks: a transparent 1 x 1 placeholder, cached.
    ImageRef missing = cache->get(PictureSkin::keyOf(50));
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->canvas.width(), 1);
    EXPECT_EQ(missing->canvas.height(), 1);
    expectEvery(missing, 0);
    // The same pointer shows that the placeholder was stored, so asking again for a missing id
    // makes no second one.
    EXPECT_EQ(cache->get(PictureSkin::keyOf(50)).get(), missing.get());

    // Bytes that do not decode: what the loader leaves, cached all the same.
    ImageRef broken = cache->get(PictureSkin::keyOf(3));
    ASSERT_TRUE(broken);
    EXPECT_FALSE(broken->canvas.isValid());
    EXPECT_EQ(cache->get(PictureSkin::keyOf(3)).get(), broken.get());
    EXPECT_EQ(cache->entryCount(), 2u);
}

TEST_F(ImageCacheTest, KeysWithoutPictureStoreNothing)
{
    ImageKey empty;
    ImageKey kindTen;
    kindTen.kind = ImageKey::Kind(10);
    ImageKey huge;
    uint32_t none = 0, fill = 0xFF00FF00u;
    // At four bytes a pixel this box would take 40000000000 bytes, more than 32 bits can count.
    // The flat box below fails at the other end, with a width of 0.
    ImageKey::initRoundedBox(huge, ImageSize{100000, 100000}, fill, none, none, 0, 5, 15, none, 0);
    ImageKey flat;
    ImageKey::initRoundedBox(flat, ImageSize{0, 10}, fill, none, none, 0, 5, 15, none, 0);
    for (const ImageKey& key : {empty, kindTen, huge, flat})
        EXPECT_FALSE(cache->get(key));
    EXPECT_EQ(cache->entryCount(), 0u);
}

TEST_F(ImageCacheTest, AReferenceOutlivesClear)
{
    ImageRef before = cache->get(PictureSkin::keyOf(1));
    ASSERT_TRUE(before);
    // The count is compared with its earlier value because the clears of SetUp() and of other
    // tests are in it too.
    uint32_t clears = cache->clearCount();
    cache->clear();
    EXPECT_EQ(cache->clearCount(), clears + 1);
    EXPECT_EQ(cache->entryCount(), 0u);
    EXPECT_EQ(cache->bytes(), 0u);
    ImageRef after = cache->get(PictureSkin::keyOf(1));
    ASSERT_TRUE(after);
    // The old picture is still held, so its address cannot have been reused, and a different
    // pointer proves a new picture.
    EXPECT_NE(after.get(), before.get());
    expectEvery(before, 0xFFC86432u);
    EXPECT_EQ(before->canvas.width(), 4);
}

TEST_F(ImageCacheTest, LowMemoryEvictsWhatNobodyHolds)
{
    ImageRef held = cache->get(PictureSkin::keyOf(1));
    // The references returned here and on the next line are dropped at once, which leaves these
    // two entries held by the cache alone.
    cache->get(PictureSkin::keyOf(2));
    cache->get(box(0xFF112233u));
    ASSERT_EQ(cache->entryCount(), 3u);
    // The request goes through the memory manager, so this also checks that the cache is reached
    // from there. It asks for far more than the 48 + 40 + 96 bytes stored, yet the held picture
    // has to stay.
    os::MemoryManager::instance().releaseMemory(1u << 20);
    EXPECT_EQ(cache->entryCount(), 1u);
    EXPECT_EQ(cache->find(PictureSkin::keyOf(1)).get(), held.get());
    EXPECT_EQ(cache->bytes(), held.byteSize());
    held.release();
    // With the last outside reference gone the entry can go. Asking for 1 byte frees the whole
    // picture, and the result is the 48 bytes really freed.
    EXPECT_EQ(cache->onLowMemory(1), 4u * 4 * 3);
    EXPECT_EQ(cache->entryCount(), 0u);
}

// Another thread asks for memory over and over while this one takes and drops pictures;
// run under ThreadSanitizer this shows the locking.
TEST_F(ImageCacheTest, LowMemoryOnAnotherThreadWhileDrawing)
{
    std::atomic<bool> done{false};
    std::atomic<uint32_t> releases{0};
    std::thread releaser([&] {
        while (!done.load()) {
            os::MemoryManager::instance().releaseMemory(4096);
            releases.fetch_add(1);
        }
    });
    // Runs at least 2000 rounds and goes on until 50 releases have happened, so a releaser that
    // starts late still overlaps with the drawing.
    for (int round = 0; round < 2000 || releases.load() < 50; ++round) {
        ImageRef a = cache->get(PictureSkin::keyOf(1 + round % 2));
        ImageRef b = cache->get(box(0xFF000000u | uint32_t(round % 40)));
        ASSERT_TRUE(a && b);
        EXPECT_EQ(a->canvas.bitmap().pixelRGB(0, 0) >> 24, 0xFFu);
        // Dropping a but not b means that clear() and the other thread meet both held and unheld
        // entries.
        a.release();
        if (round % 3 == 0)
            cache->clear();
    }
    // The releaser loops until it sees this flag, so it must be set before join().
    done.store(true);
    releaser.join();
}

TEST_F(ImageCacheTest, WaypointPicturesComeThroughTheCache)
{
    ImageRef waypoint;
    skin->package().waypointImage(waypoint, 1);
    ASSERT_TRUE(waypoint);
    EXPECT_EQ(waypoint->canvas.width(), 5);
    // Waypoint 1 is drawn with picture 2, and the equal pointer shows that waypointImage() left
    // its picture in this same cache.
    EXPECT_EQ(waypoint.get(), cache->get(PictureSkin::keyOf(2)).get());
}

}
