/*
 * Pins down how the notice registry hands out ids and stores records. Ids count up from 1 and are
 * not reused, while the newest id is recomputed from the records that remain. Fields are written
 * and read through optional pointers, where null means that the field is skipped, and an unknown
 * id makes both directions return false.
 */
#include "app/NoticeRegistry.h"
#include "support/Text.h"

#include <gtest/gtest.h>

namespace {

}

TEST(NoticeRegistryTest, EmptyRegistryHasNoNewest)
{
    NoticeRegistry registry;
    // With ids starting at 1, -1 cannot be mistaken for a record.
    EXPECT_EQ(registry.newestId(), -1);
    EXPECT_TRUE(registry.empty());
    EXPECT_EQ(registry.find(1), nullptr);
}

TEST(NoticeRegistryTest, NewestFallsBackToTheOlderRecords)
{
    NoticeRegistry registry;
    int32_t first = registry.create();
    int32_t second = registry.create();
    int32_t third = registry.create();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
    EXPECT_EQ(third, 3);

    registry.remove(second);
    EXPECT_EQ(registry.newestId(), third);
    // Id 2 is already gone, so the newest drops from 3 straight to 1; subtracting one from the
    // removed id would give a dead record.
    registry.remove(third);
    EXPECT_EQ(registry.newestId(), first);
    registry.remove(first);
    EXPECT_EQ(registry.newestId(), -1);
}

TEST(NoticeRegistryTest, IdsKeepCountingAfterRemovals)
{
    NoticeRegistry registry;
    registry.remove(registry.create());
    registry.remove(registry.create());
    // The registry is empty again here, yet the counter goes on to 3, so an old id held by a
    // caller cannot come to mean a newer notice.
    EXPECT_EQ(registry.create(), 3);
}

TEST(NoticeRegistryTest, SetOverwritesOnlyTheGivenFields)
{
    NoticeRegistry registry;
    int32_t id = registry.create();
    uint8_t cancel = 0;
    // The cancel field is itself a pointer, so it is passed by address; that leaves a null
    // argument free to mean "do not change", as for the other fields.
    uint8_t* cancelPointer = &cancel;
    os::String title(u"Title");
    os::String body(u"Text");
    ASSERT_TRUE(registry.set(id, nullptr, &title, &body, &cancelPointer));

    int32_t percent = 40;
    ASSERT_TRUE(registry.set(id, &percent, nullptr, nullptr, nullptr));

    int32_t gotPercent = -1;
    os::String gotTitle;
    os::String gotText;
    uint8_t* gotCancel = nullptr;
    ASSERT_TRUE(registry.get(id, &gotPercent, &gotTitle, &gotText, &gotCancel));
    EXPECT_EQ(gotPercent, 40);
    EXPECT_EQ(text(gotTitle), u"Title");
    EXPECT_EQ(text(gotText), u"Text");
    // The registry hands back the caller's own address rather than a copy of the byte, so the byte
    // must outlive its use through the record.
    EXPECT_EQ(gotCancel, &cancel);
    // Outputs may be left out.
    EXPECT_TRUE(registry.get(id, nullptr, nullptr, nullptr, nullptr));
}

TEST(NoticeRegistryTest, UnknownOrRemovedIdsChangeNothing)
{
    NoticeRegistry registry;
    int32_t kept = registry.create();
    int32_t removed = registry.create();
    registry.remove(removed);

    // This variable is the input of the failing set and then the output of the failing get; it
    // must still hold 90 after both.
    int32_t percent = 90;
    os::String title(u"Late");
    EXPECT_FALSE(registry.set(removed, &percent, &title, nullptr, nullptr));
    EXPECT_FALSE(registry.get(removed, &percent, nullptr, nullptr, nullptr));
    EXPECT_EQ(percent, 90);

    int32_t keptPercent = -1;
    os::String keptTitle(u"unchanged");
    ASSERT_TRUE(registry.get(kept, &keptPercent, &keptTitle, nullptr, nullptr));
    // A fresh record has percent 0 and an empty title, which also shows that the rejected set did
    // not land in the neighbouring record.
    EXPECT_EQ(keptPercent, 0);
    EXPECT_EQ(text(keptTitle), u"");

    // Removing an id a second time is harmless and leaves the newest id alone.
    registry.remove(removed);
    EXPECT_EQ(registry.newestId(), kept);
}
