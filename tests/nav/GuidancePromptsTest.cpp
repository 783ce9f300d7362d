/*
 * Checks when driving prompts become due and what they say. A scripted context supplies speed,
 * settings, clock and sample lengths, and collects what the prompts object fires. The tests either
 * ask the due rules directly or call update with a list of route items and a distance to the
 * first, moving the car by lowering that distance. Marks held by the prompts object keep a
 * manoeuvre from being announced twice, so the order of update calls matters.
 */
#include "nav/GuidancePrompts.h"
#include "nav/ManeuverAnnouncement.h"
#include "nav/VoiceScript.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace guidancepromptstest {

// The car's speed and the settings as a test sets them; every sample lasts 500 ms and
// the prompts are said by the built-in script, which the test reads back as text.
class ScriptedContext final : public GuidanceContext {
public:
    // The built-in phrases are added before linking, and both happen before any prompt asks for
    // its names or length.
    ScriptedContext()
    {
        m_script.addBuiltIn();
        m_script.link();
    }
    // Fired prompts are kept until here, because said() reads them again at any time during a
    // test.
    ~ScriptedContext() override
    {
        for (VoiceEventSource* p : fired)
            delete p;
    }
    float currentSpeed() override { return speed; }
    int32_t routingAmn() override { return amn; }
    uint32_t playingRemainder() override { return playing; }
    // Length follows the number of samples: "Left then Right" is three, so 1500 ms.
    uint32_t promptDuration(const VoiceMessage& message) override
    {
        return uint32_t(m_script.names(message).size()) * sampleMs;
    }
    uint32_t sampleDuration(const char16_t*) override { return sampleMs; }
    uint32_t tickCount() override { return now; }
    void fire(VoiceEventSource* prompt) override { fired.push_back(prompt); }

    // What the fired prompts say, each prompt with the ones linked behind it.
    std::vector<std::string> said() const
    {
        std::vector<std::string> out;
        for (VoiceEventSource* p : fired) {
            std::string text;
            for (auto* r = static_cast<GuidanceVoiceRequest*>(p); r; r = r->linked)
                for (const std::u16string& name : m_script.names(static_cast<ManeuverAnnouncement*>(r)->message())) {
                    std::string word;
                    for (char16_t c : name)
                        word += char(c);
                    text += (text.empty() ? "" : " ") + word;
                }
            out.push_back(text);
        }
        return out;
    }

    float speed = 50;
    // The setting at which the additional margin is zero; lower values announce earlier, higher
    // ones later.
    int32_t amn = 2;
    uint32_t playing = 0;
    uint32_t sampleMs = 500;
    uint32_t now = 1000;
    std::vector<VoiceEventSource*> fired;

private:
    VoiceScript m_script;
};

// The remaining distance is measured from the item to the destination, so the gap between two
// items is the difference of their values. In these tests kind 3 is said as "Left" and kind 4 as
// "Right".
GuidanceItem item(uint32_t kind, float remaining, uint32_t roadKind = 2)
{
    GuidanceItem i;
    i.kind = kind;
    i.remaining = remaining;
    i.roadKind = roadKind;
    return i;
}

// The distance is speed times t plus (2 - amn) * k seconds. At 36 km/h, or 10 m/s, amn 0 with k =
// 5 gives 10 + 10 seconds and 200 m; amn 3 gives 10 - 5 seconds and 50 m. Fractions are cut off:
// 50 km/h for 4.5 s is 62.5 m, returned as 62. A speed that is negative or not a number yields 0.
TEST(DistanceAtSpeedTest, MarginsFollowSpeedAndRoutingAmn)
{
    struct Row {
        float kmh;
        int32_t amn;
        uint32_t t;
        int32_t k;
        int32_t metres;
    };
    const Row rows[] = {
        {36, 2, 10000, 5, 100},  // k vanishes at the default
        {36, 0, 10000, 5, 200},  // 2k seconds more
        {36, 3, 10000, 5, 50},
        {36, 100, 10000, 5, 0},  // a negative margin counts as nothing
        {36, -100, 1000, 1, 1030},
        {0, 0, 10000, 5, 0},
        {std::nanf(""), 2, 10000, 5, 0},
        {-20, 2, 10000, 5, 0},
        {50, 2, 4500, 1, 62},
    };
    for (const Row& r : rows)
        EXPECT_EQ(distanceAtSpeed(r.kmh, r.amn, r.t, r.k), r.metres) << r.kmh << " " << r.amn << " " << r.t;
}

// With speed 0 the time-based distances are 0, so what remains are fixed limits: up to and
// including 30 m for the short prompt, more than 2500 m for the follow prompt.
TEST(GuidancePromptsTest, AtAStandstillOnlyTheShortPromptWithinThirtyMetresAndTheFollowPromptAreDue)
{
    ScriptedContext context;
    context.speed = 0;
    GuidancePrompts prompts(context);
    EXPECT_TRUE(prompts.isShortDue(30, 4000));
    EXPECT_FALSE(prompts.isShortDue(31, 4000));
    EXPECT_FALSE(prompts.isNormalDue(100, 2000, true, 1000));
    EXPECT_FALSE(prompts.isLongDue(1000, 2000, 2));
    EXPECT_TRUE(prompts.isFollowDue(2501, 2000));
    EXPECT_FALSE(prompts.isFollowDue(2500, 2000));
}

TEST(GuidancePromptsTest, RoutingAmnAboveTwoNeverMakesTheShortPromptDueFarAway)
{
    ScriptedContext context;
    // The large value turns the margin negative, which counts as nothing; the fixed 30 m still
    // makes the prompt due at 20 m.
    context.amn = 100;
    GuidancePrompts prompts(context);
    EXPECT_FALSE(prompts.isShortDue(5000, 1000));
    EXPECT_TRUE(prompts.isShortDue(20, 1000));
    context.amn = 0;
    // 50 km/h for 4.5 s + 1 s + 2 s: 104 m.
    EXPECT_TRUE(prompts.isShortDue(100, 1000));
    EXPECT_FALSE(prompts.isShortDue(120, 1000));
}

TEST(GuidancePromptsTest, ALeftTurnIsSaidLongNormalAndShortAsTheCarApproaches)
{
    ScriptedContext context;
    GuidancePrompts prompts(context);
    // The turn is the next item, the destination 500 m after it.
    const std::vector<GuidanceItem> items = {item(3, 500), item(0, 0)};
    // 50 km/h is 13.9 m/s, hence steps of 14 m. The clock moves along with the distance, so that
    // pauses between prompts pass as on a real drive.
    for (int32_t d0 = 3000; d0 >= 0; d0 -= 14) {  // a fix a second at 50 km/h
        context.now += 1000;
        prompts.update(items, d0, 0);
    }
    const std::vector<std::string> said = context.said();
    ASSERT_EQ(said.size(), 3u);
    EXPECT_EQ(said[0].rfind("Prepare in ", 0), 0u) << said[0];
    EXPECT_EQ(said[1].rfind("in ", 0), 0u) << said[1];
    EXPECT_EQ(said[2], "Left");
    // The mark is the index of the item whose short prompt was said, here the turn at the front of
    // the list.
    EXPECT_EQ(prompts.shortMark(), 0);
}

TEST(GuidancePromptsTest, FollowPromptNeedsMoreThanTwoAndAHalfKilometresAndTenMinutes)
{
    ScriptedContext context;
    context.speed = 10;  // ten minutes at 10 km/h: 1,666 m
    GuidancePrompts prompts(context);
    // 2400 m is beyond the 1,666 m of ten minutes but under the 2500 m limit, so nothing is said.
    prompts.update({item(4, 0, 0)}, 2400, 0);
    EXPECT_TRUE(context.said().empty());
    prompts.update({item(4, 0, 0)}, 2600, 0);
    ASSERT_EQ(context.said().size(), 1u);
    EXPECT_EQ(context.said()[0], "Follow 2 kilometers1_4 600 meters");
    // Still beyond both limits, but this stretch has been announced already.
    prompts.update({item(4, 0, 0)}, 2590, 0);
    EXPECT_EQ(context.said().size(), 1u);
}

TEST(GuidancePromptsTest, ASecondManoeuvreSixtyMetresOnIsLinkedBehindTheFirst)
{
    ScriptedContext context;
    GuidancePrompts prompts(context);
    // The first item is 20 m ahead and the left turn 200 - 160 = 40 m after it, so 60 m away. The
    // right turn follows after 160 - 100 = 60 m, near enough to join the same prompt.
    prompts.update({item(0, 200), item(3, 160), item(0, 130), item(4, 100)}, 20, 0);
    ASSERT_EQ(context.said().size(), 1u);
    EXPECT_EQ(context.said()[0], "Left then Right");
}

TEST(GuidancePromptsTest, AManoeuvreBeyondTheNextViaPointWaits)
{
    ScriptedContext context;
    GuidancePrompts prompts(context);
    // The via point has 995 m remaining, between the first item at 1000 and the turn at 990, so
    // the turn lies behind it. Passing 0 means no via point, and the same turn is announced.
    prompts.update({item(0, 1000), item(3, 990)}, 10, 995);
    EXPECT_TRUE(context.said().empty());
    prompts.update({item(0, 1000), item(3, 990)}, 10, 0);
    EXPECT_EQ(context.said().size(), 1u);
}

TEST(GuidancePromptsTest, PassedItemsShiftTheMarks)
{
    ScriptedContext context;
    GuidancePrompts prompts(context);
    const std::vector<GuidanceItem> items = {item(0, 100), item(3, 80), item(0, 0)};
    prompts.update(items, 5, 0);
    ASSERT_EQ(context.said().size(), 1u);
    // The turn is not passed: nothing more is said for it.
    prompts.update(items, 2, 0);
    EXPECT_EQ(context.said().size(), 1u);
    // Two items leave the front of the list. The turn was at index 1, so its mark moves to 1 - 2 =
    // -1, ahead of the items that remain; without the shift it would point at a different item.
    prompts.shift(2);
    EXPECT_EQ(prompts.shortMark(), -1);
    prompts.update({item(0, 0)}, 0, 0);
    EXPECT_EQ(context.said().size(), 1u);
}

}  // namespace guidancepromptstest
