#include "nav/RoadWarningAlerts.h"

#include <gtest/gtest.h>

namespace roadwarningalertstest {

RoadWarning camera(int32_t x, int32_t speed = 50)
{
    return {0, x, 0, speed, 2, 0};
}

RoadWarning limit(int32_t speed)
{
    return {11, 0, 0, speed, 0, 0};
}

TEST(AlertListTest, UniqueWarningsAndTheCurrentOne)
{
    int refreshes = 0;
    AlertList list([&] { ++refreshes; });
    list.addUnique(camera(1));
    list.addUnique(camera(2));
    list.addUnique(camera(1));
    // Speed limits are one warning whatever their position.
    list.addUnique(limit(60));
    list.addUnique({11, 500, 500, 60, 0, 0});
    ASSERT_EQ(list.warnings().size(), 3u);
    EXPECT_EQ(refreshes, 3);
    int32_t index = -1;
    EXPECT_TRUE(list.find({11, 9, 9, 60, 0, 0}, index));
    EXPECT_EQ(index, 2);
    EXPECT_FALSE(list.find(limit(90), index));

    // The shown warning is the last one; removing it moves the current index back.
    list.setCurrent(2);
    list.removeKeepingCurrent(limit(60));
    EXPECT_EQ(list.current(), 1);
    list.removeKeepingCurrent(camera(7));
    EXPECT_EQ(list.current(), 1);
    list.removeKeepingCurrent(camera(1));
    EXPECT_EQ(list.current(), 0);
    list.removeKeepingCurrent(camera(2));
    EXPECT_EQ(list.current(), -1);
    EXPECT_FALSE(list.remove(camera(2)));

    // Clearing refreshes only when a warning was shown.
    refreshes = 0;
    list.addUnique(camera(3));
    list.clear();
    EXPECT_EQ(refreshes, 1);
    list.addUnique(camera(3));
    list.setCurrent(0);
    list.clear();
    EXPECT_EQ(refreshes, 3);
    EXPECT_EQ(list.current(), -1);
}

TEST(AlertListTest, ChannelsQualifyByOverspeed)
{
    struct Case {
        RoadWarning warning;
        int32_t threshold;
        float speed;
        bool qualifies;
    };
    const Case cases[] = {
        {camera(0, 100), 10, 90.0f, false},   {camera(0, 100), 10, 110.0f, true},
        {camera(0, 100), 10, 109.9f, false},  {camera(0, 100), -1, 0.0f, true},
        {camera(0, 100), -2, 200.0f, false},  {limit(60), 20, 80.0f, true},
        {limit(60), 20, 79.0f, false},        {limit(60), 0, 60.0f, true},
        {{5, 0, 0, 0, 2, 0}, 10, 10.0f, true}, {{5, 0, 0, 0, 2, 0}, 10, 9.0f, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(warningQualifies(c.warning, c.threshold, c.speed), c.qualifies)
            << c.warning.speed << " +" << c.threshold << " at " << c.speed;

    WarningThresholds defaults;
    EXPECT_EQ(defaults.visualFor(camera(0)), -1);
    EXPECT_EQ(defaults.soundFor(camera(0)), 10);
    EXPECT_EQ(defaults.visualFor(limit(60)), 10);
    EXPECT_EQ(defaults.soundFor(limit(60)), 20);
}

TEST(AlertListTest, VoiceCodesByKind)
{
    const int32_t codes[] = {1, 1, 1, 1, 2, 4, 8, 16, 32, 64, 256, 2};
    for (int32_t kind = 0; kind < 12; ++kind) {
        EXPECT_EQ(warningVoiceCode(kind), codes[kind]) << kind;
        EXPECT_EQ(warningVoiceHasDistance(kind), kind != 11) << kind;
        EXPECT_EQ(warningVoiceHasSpeed(kind), kind <= 4 || kind == 11) << kind;
    }
    EXPECT_EQ(warningVoiceCode(12), 0);
    EXPECT_EQ(warningVoiceCode(-1), 0);
}

}  // namespace roadwarningalertstest
