/*
 * Checks which pictures a bounded store gives up and in what order. Keys differ in their id alone
 * and pictures are blank, so a test can predict count and bytes from the sizes it inserts, at 4
 * bytes a pixel. A picture that a caller still references is passed over by the budgeted store,
 * which is why the tests drop their references before they expect an eviction. A find also counts
 * as a use and reorders the entries, so moving an expectation can change what a later evict takes.
 * The last test uses the plain LRU store, which ignores outside references.
 */
#include "skin/images/CachePolicy.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

ImageKey keyOf(uint32_t id)
{
    ImageKey key;
    ImageKey::initNamed(key, nullptr, id, 1);
    return key;
}

// The returned reference is the first and only one to the new picture; once it is dropped, a store
// that received a copy is the sole holder.
ImageRef pictureOf(int32_t width, int32_t height)
{
    return ImageRef::adopt(new CachedImage(width, height));
}

// Inserts count pictures of 1 x 1 (4 bytes) under ids 1 .. count and drops the local
// references unless keep holds them.
void fill(ImageCachePolicy& policy, uint32_t count, std::vector<ImageRef>* keep = nullptr)
{
    for (uint32_t id = 1; id <= count; ++id) {
        ImageRef picture = pictureOf(1, 1);
        policy.insert(keyOf(id), picture);
        if (keep)
            keep->push_back(picture);
    }
}

TEST(CachePolicyTest, TheEntryAfterTheLastEvictsTheLeastRecentlyUsed)
{
    ImageCachePolicy policy(1u << 20, 200, 0);
    fill(policy, 200);
    EXPECT_EQ(policy.count(), 200u);
    // The picture is a temporary, so after this statement only the store refers to it. Id 1 is the
    // oldest of 201 entries and makes room.
    policy.insert(keyOf(201), pictureOf(1, 1));
    EXPECT_EQ(policy.count(), 200u);
    EXPECT_EQ(policy.find(keyOf(1)), nullptr);
    EXPECT_NE(policy.find(keyOf(2)), nullptr);
    EXPECT_NE(policy.find(keyOf(201)), nullptr);
    EXPECT_EQ(policy.bytes(), 200u * 4);
}

TEST(CachePolicyTest, PicturesHeldByCallersStayBeyondTheEntryLimit)
{
    ImageCachePolicy policy(1u << 20, 200, 0);
    std::vector<ImageRef> held;
    fill(policy, 200, &held);
    // The vector references all 200 earlier pictures, so nothing old can go and the count passes
    // the limit of 200.
    policy.insert(keyOf(201), pictureOf(1, 1));
    EXPECT_EQ(policy.count(), 201u);
    for (uint32_t id = 1; id <= 201; ++id)
        EXPECT_NE(policy.find(keyOf(id)), nullptr) << id;
    // Once released, the next pass brings the count down.
    held.clear();
    // The argument is a number of bytes to free, not of entries: 8 bytes are two pictures of 4,
    // which takes 201 entries down to 199.
    EXPECT_EQ(policy.evict(8), 8u);
    EXPECT_EQ(policy.count(), 199u);
}

TEST(CachePolicyTest, FindMakesAnEntryTheMostRecentlyUsed)
{
    ImageCachePolicy policy(1u << 20, 200, 0);
    fill(policy, 5);
    ASSERT_NE(policy.find(keyOf(1)), nullptr);
    // Whole pictures go, so a request for 1 byte returns 4. The find above moved id 1 to the
    // recent end, which leaves id 2 as the oldest.
    EXPECT_EQ(policy.evict(1), 4u);
    EXPECT_NE(policy.find(keyOf(1)), nullptr);
    EXPECT_EQ(policy.find(keyOf(2)), nullptr);
    EXPECT_NE(policy.find(keyOf(3)), nullptr);
}

TEST(CachePolicyTest, AFoundEntryKeepsItsPictureAndReference)
{
    ImageCachePolicy policy(1u << 20, 200, 0);
    ImageRef picture = pictureOf(2, 2);
    policy.insert(keyOf(7), picture);
    fill(policy, 3);
    for (int round = 0; round < 3; ++round) {
        ImageRef* found = policy.find(keyOf(7));
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->get(), picture.get());
    }
    picture.release();
    // The node the first find left parked still holds the picture, so the first pass
    // keeps it; the pass frees the parked nodes, and the next one may take it.
    EXPECT_EQ(policy.evict(UINT32_MAX), 3u * 4);
    EXPECT_EQ(policy.count(), 1u);
    EXPECT_EQ(policy.evict(UINT32_MAX), 16u);
    EXPECT_EQ(policy.count(), 0u);
}

TEST(CachePolicyTest, APictureLargerThanTheBudgetStaysAndTheRestGoes)
{
    ImageCachePolicy policy(100, 200, 0);
    fill(policy, 10);
    EXPECT_EQ(policy.bytes(), 40u);
    ImageRef big = pictureOf(10, 10);
    // At 10 x 10 x 4 = 400 bytes the picture exceeds the budget of 100 on its own. The ten small
    // ones go, yet the new one stays, held by the local reference during the insert.
    policy.insert(keyOf(50), big);
    big.release();
    EXPECT_EQ(policy.count(), 1u);
    EXPECT_NE(policy.find(keyOf(50)), nullptr);
    EXPECT_EQ(policy.bytes(), 400u);
}

TEST(CachePolicyTest, EvictReturnsTheSumOfSizesAndPassesEmptyPictures)
{
    ImageCachePolicy policy(1u << 20, 200, 0);
    // An invalid canvas counts 0 bytes; eviction goes on past it.
    policy.insert(keyOf(1), pictureOf(0, 0));
    policy.insert(keyOf(2), pictureOf(3, 1));
    policy.insert(keyOf(3), pictureOf(5, 1));
    // Id 1 yields 0 bytes, so the pass goes on to id 2, whose 3 x 1 x 4 = 12 bytes meet the
    // request before id 3 is reached.
    EXPECT_EQ(policy.evict(1), 12u);
    EXPECT_EQ(policy.find(keyOf(1)), nullptr);
    EXPECT_EQ(policy.find(keyOf(2)), nullptr);
    EXPECT_NE(policy.find(keyOf(3)), nullptr);
    EXPECT_EQ(policy.bytes(), 20u);
}

TEST(CachePolicyTest, RemoveTakeOldestAndClear)
{
    ImageCachePolicy policy(1u << 20, 200, 0);
    ImageRef out;
    EXPECT_FALSE(policy.takeOldest(out));
    EXPECT_FALSE(policy.remove(keyOf(9)));

    ImageRef held = pictureOf(1, 1);
    policy.insert(keyOf(1), held);
    policy.insert(keyOf(2), pictureOf(2, 1));
    // The oldest is held: refused, but handed out.
    EXPECT_FALSE(policy.takeOldest(out));
    EXPECT_EQ(out.get(), held.get());
    EXPECT_FALSE(policy.remove(keyOf(1)));
    // The refused takeOldest left a second reference in out, so both must be released before the
    // entry can be taken.
    out.release();
    held.release();
    EXPECT_TRUE(policy.takeOldest(out));
    EXPECT_EQ(out->canvas.width(), 1);
    EXPECT_TRUE(policy.remove(keyOf(2)));
    EXPECT_EQ(policy.count(), 0u);
    EXPECT_EQ(policy.bytes(), 0u);

    fill(policy, 20);
    policy.clear();
    EXPECT_EQ(policy.bytes(), 0u);
    EXPECT_EQ(policy.count(), 0u);
    for (uint32_t id = 1; id <= 20; ++id)
        EXPECT_EQ(policy.find(keyOf(id)), nullptr);
}

TEST(CachePolicyTest, AKeyInsertedAgainReplacesItsEntry)
{
    ImageCachePolicy policy(1u << 20, 200, 0);
    policy.insert(keyOf(1), pictureOf(4, 1));
    ImageRef second = pictureOf(2, 1);
    policy.insert(keyOf(1), second);
    EXPECT_EQ(policy.count(), 1u);
    // The first picture's 16 bytes are taken off the total when its key is reused; only the 2 x 1
    // x 4 = 8 of the second remain.
    EXPECT_EQ(policy.bytes(), 8u);
    EXPECT_EQ(policy.find(keyOf(1))->get(), second.get());
    second.release();
    EXPECT_EQ(policy.evict(UINT32_MAX), 8u);
    EXPECT_EQ(policy.find(keyOf(1)), nullptr);
}

TEST(CachePolicyTest, PlainLruCountsEntriesOnly)
{
    LruCachePolicy policy(16, 3);
    ImageRef held = pictureOf(1, 1);
    for (uint32_t id = 1; id <= 4; ++id)
        policy.insert(keyOf(id), held);
    // Held pictures may go from a plain LRU store.
    EXPECT_EQ(policy.count(), 3u);
    EXPECT_EQ(policy.find(keyOf(1)), nullptr);
    // Three entries and the local variable make four references; the evicted entry gave its own
    // back.
    EXPECT_EQ(held.refCount(), 4u);
}

}
