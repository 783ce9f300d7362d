/*
 * Runs short script texts through host::parseEventScript and checks the events, error texts and
 * line numbers that come out. Good scripts go through parsedOrFail, which takes a 200x300 screen
 * unless told otherwise; bad ones call the parser directly so that the error can be compared.
 * Points and regions are checked against the screen size, and a turn swaps its sides for the lines
 * after it. The last test covers the command line option that names a script, and the usage text.
 */
#include "host/EventScript.h"
#include "host/HostOptions.h"

#include <gtest/gtest.h>

namespace {

using host::ScriptEvent;
using Kind = host::ScriptEvent::Kind;

// Hands back whatever the parser filled in, even after a failed parse, since EXPECT_TRUE only
// records the failure; ASSERT_TRUE cannot stand here because it returns without a value. Callers
// therefore check the size with ASSERT_EQ before they index the events.
std::vector<ScriptEvent> parsedOrFail(const std::string& text, int width = 200, int height = 300)
{
    std::vector<ScriptEvent> events;
    std::string error;
    EXPECT_TRUE(host::parseEventScript(text, width, height, events, error)) << error;
    return events;
}

TEST(EventScriptTest, EveryCommandParsesWithItsArgumentsAndLine)
{
    std::vector<ScriptEvent> events = parsedOrFail("# a comment\n"
                                                   "wait 500\n"
                                                   "\n"
                                                   "  down 10 20\r\n"
                                                   "move\t11   21\n"
                                                   "up 12 22\n"
                                                   "tap 0 299\n"
                                                   "back\n"
                                                   "background\n"
                                                   "foreground\n"
                                                   "await\n"
                                                   "answer\n"
                                                   "turn\n"
                                                   "wait 0");
    struct Expected {
        Kind kind;
        int x, y, milliseconds;
        int line;
    };
    const Expected expected[] = {
        {Kind::Wait, 0, 0, 500, 2},      {Kind::Down, 10, 20, 0, 4},  {Kind::Move, 11, 21, 0, 5},
        {Kind::Up, 12, 22, 0, 6},        {Kind::Tap, 0, 299, 0, 7},   {Kind::Back, 0, 0, 0, 8},
        {Kind::Background, 0, 0, 0, 9}, {Kind::Foreground, 0, 0, 0, 10}, {Kind::Await, 0, 0, 0, 11},
        {Kind::Answer, 0, 0, 0, 12},     {Kind::Turn, 0, 0, 0, 13},   {Kind::Wait, 0, 0, 0, 14},
    };
    ASSERT_EQ(events.size(), std::size(expected));
    for (size_t i = 0; i < events.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(events[i].kind, expected[i].kind);
        EXPECT_EQ(events[i].x, expected[i].x);
        EXPECT_EQ(events[i].y, expected[i].y);
        EXPECT_EQ(events[i].milliseconds, expected[i].milliseconds);
        EXPECT_EQ(events[i].line, expected[i].line);
    }
}

TEST(EventScriptTest, APinchTakesBothFingersStartAndEndAndItsLength)
{
    // The first four numbers are the starting points of the two fingers, 10,20 and 30,40, and must
    // be on the screen. The next four are where they end, -5,320 and 250,45, and may lie beyond
    // its edges. The ninth is the duration in milliseconds.
    std::vector<ScriptEvent> events = parsedOrFail("pinch 10 20 30 40 -5 320 250 45 300");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, Kind::Pinch);
    const int fingers[8] = {10, 20, 30, 40, -5, 320, 250, 45};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(events[0].fingers[i], fingers[i]) << i;
    EXPECT_EQ(events[0].milliseconds, 300);
}

TEST(EventScriptTest, AnEmptyOrCommentOnlyScriptHasNoEvents)
{
    EXPECT_TRUE(parsedOrFail("").empty());
    // A line of blanks counts as empty, and # starts a comment with or without a blank after it.
    EXPECT_TRUE(parsedOrFail("\n   \n# only\n#tap 1 1\n").empty());
}

TEST(EventScriptTest, KeysCarryTheirCode)
{
    std::vector<host::ScriptEvent> events;
    std::string error;
    // 0 and 255 are the lowest and highest codes accepted; -1 and 256 are refused in the table of
    // bad lines below.
    ASSERT_TRUE(host::parseEventScript("key 9\nkeydown 38\nkeyup 255\nkey 0\n", 200, 300, events, error)) << error;
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].kind, host::ScriptEvent::Kind::Key);
    EXPECT_EQ(events[0].code, 9);
    EXPECT_EQ(events[1].kind, host::ScriptEvent::Kind::KeyDown);
    EXPECT_EQ(events[1].code, 38);
    EXPECT_EQ(events[2].kind, host::ScriptEvent::Kind::KeyUp);
    EXPECT_EQ(events[2].code, 255);
    EXPECT_EQ(events[3].line, 4);
}

TEST(EventScriptTest, BadLinesAreReportedWithTheirNumber)
{
    struct Case {
        const char* script;
        const char* error;
    };
    // Several rows sit just past a limit: a pinch end at 10301 or -10001 is 10001 beyond an edge
    // of the 200x300 screen, and a region from 190 that is 11 wide reaches 201 on a width of 200.
    // 0x1234 and +12345 have six characters but not six hex digits. A # after a command starts no
    // comment, so it and the words behind it count as arguments.
    const Case cases[] = {
        {"jump 1 2", "line 1: unknown command 'jump'"},
        {"wait 10\nTAP 1 2", "line 2: unknown command 'TAP'"},
        {"tap 1", "line 1: tap takes 2 arguments"},
        {"back now", "line 1: back takes 0 arguments"},
        {"wait", "line 1: wait takes 1 argument"},
        {"await 500", "line 1: await takes 0 arguments"},
        {"answer 10 20", "line 1: answer takes 0 arguments"},
        {"wait -5", "line 1: wait needs milliseconds"},
        {"wait 1.5", "line 1: wait needs milliseconds"},
        {"wait 3600001", "line 1: wait needs milliseconds"},
        {"wait 99999999999", "line 1: wait needs milliseconds"},
        {"down -1 5", "line 1: down needs X Y as whole numbers"},
        {"move 5 y", "line 1: move needs X Y"},
        {"up 0x1 2", "line 1: up needs X Y"},
        {"\n\ntap 200 0", "line 3: 200,0 is outside the 200x300 screen"},
        {"tap 0 300", "line 1: 0,300 is outside"},
        {"tap 5 5 # trailing", "line 1: tap takes 2 arguments"},
        {"pinch 1 2 3 4 5 6 7 8", "line 1: pinch takes 9 arguments"},
        {"pinch 1 2 3 4 5 6 7 8 60001", "line 1: pinch needs milliseconds"},
        {"pinch -1 2 3 4 5 6 7 8 10", "line 1: pinch needs whole numbers, not '-1'"},
        {"pinch 1 2 200 4 5 6 7 8 10", "line 1: 200,4 is outside the 200x300 screen"},
        {"pinch 1 2 3 4 5 6 7 10301 10", "line 1: pinch end 10301 is too far off the screen"},
        {"pinch 1 2 3 4 -10001 6 7 8 10", "line 1: pinch end -10001 is too far off the screen"},
        {"key", "line 1: key takes 1 argument"},
        {"key 256", "line 1: key needs a key code from 0 to 255, not '256'"},
        {"keydown -1", "line 1: keydown needs a key code from 0 to 255"},
        {"keyup 99999999999", "line 1: keyup needs a key code"},
        {"keyup Tab", "line 1: keyup needs a key code from 0 to 255, not 'Tab'"},
        {"change 1 2 3", "line 1: change takes 4 arguments"},
        {"change 1 2 -3 4", "line 1: change needs X Y W H as whole numbers, not '-3'"},
        {"change 0 0 0 5", "line 1: the region 0,0 0x5 is empty or not within the 200x300 screen"},
        {"change 190 0 11 5", "line 1: the region 190,0 11x5 is empty"},
        {"change 0 299 1 2", "line 1: the region 0,299 1x2 is empty"},
        {"change 0 0 200 99999", "line 1: the region 0,0 200x99999 is empty"},
        {"colour 1 2 3 4", "line 1: colour takes 5 arguments"},
        {"colour 0 0 201 1 ffffff", "line 1: the region 0,0 201x1 is empty"},
        {"colour 0 0 1 1 fffff", "line 1: colour needs RRGGBB as six hex digits, not 'fffff'"},
        {"colour 0 0 1 1 0x1234", "line 1: colour needs RRGGBB as six hex digits, not '0x1234'"},
        {"colour 0 0 1 1 +12345", "line 1: colour needs RRGGBB"},
        {"colour 0 0 1 1 ffffffff", "line 1: colour needs RRGGBB"},
    };
    for (const Case& c : cases) {
        std::vector<ScriptEvent> events;
        std::string error;
        EXPECT_FALSE(host::parseEventScript(c.script, 200, 300, events, error)) << c.script;
        // rfind with position 0 can only match at the very start, so this is a starts-with test
        // and the table may leave out the end of a message.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.script << " gave: " << error;
        // A failed parse leaves no events, not even those of good lines before the bad one, such
        // as wait 10 in the second row.
        EXPECT_TRUE(events.empty()) << c.script;
    }
}

TEST(EventScriptTest, AChangeCarriesItsRegion)
{
    // Both regions end exactly on the edge, the second at 190 + 10 = 200 and 290 + 10 = 300, which
    // is still inside.
    std::vector<ScriptEvent> events = parsedOrFail("change 0 0 200 300\nchange 190 290 10 10");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, Kind::Change);
    EXPECT_EQ(events[0].width, 200);
    EXPECT_EQ(events[0].height, 300);
    EXPECT_EQ(events[1].x, 190);
    EXPECT_EQ(events[1].y, 290);
    EXPECT_EQ(events[1].width, 10);
    EXPECT_EQ(events[1].height, 10);
}

TEST(EventScriptTest, AColourCarriesItsRegionAndColour)
{
    std::vector<ScriptEvent> events = parsedOrFail("colour 3 4 5 6 e4ECf6");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, Kind::Colour);
    EXPECT_EQ(events[0].x, 3);
    EXPECT_EQ(events[0].y, 4);
    EXPECT_EQ(events[0].width, 5);
    EXPECT_EQ(events[0].height, 6);
    EXPECT_EQ(events[0].colour, 0xE4ECF6u);
}

TEST(EventScriptTest, AShotCarriesItsFileAndNeedsOne)
{
    std::vector<ScriptEvent> events = parsedOrFail("shot /tmp/page-1.png\ntap 1 1\nshot b.png");
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].kind, Kind::Shot);
    EXPECT_EQ(events[0].path, "/tmp/page-1.png");
    EXPECT_EQ(events[2].path, "b.png");
    std::string error;
    EXPECT_FALSE(host::parseEventScript("shot", 200, 300, events, error));
    EXPECT_EQ(error, "line 1: shot takes 1 argument");
    // A file name with a blank in it reads as two arguments and is refused.
    EXPECT_FALSE(host::parseEventScript("shot a b", 200, 300, events, error));
}

TEST(EventScriptTest, PointsAreCheckedAgainstTheScreenAsTurned)
{
    // 200x300 turns into 300x200: x 250 fits after the turn, y 250 no longer does.
    EXPECT_EQ(parsedOrFail("turn\ntap 250 10").size(), 2u);
    std::vector<ScriptEvent> events;
    std::string error;
    EXPECT_FALSE(host::parseEventScript("tap 10 250\nturn\ntap 10 250", 200, 300, events, error));
    EXPECT_EQ(error.rfind("line 3:", 0), 0u) << error;
    EXPECT_FALSE(host::parseEventScript("tap 250 10", 200, 300, events, error));
    // The second turn swaps the sides back to 200x300. Each turn is an event itself, hence 3.
    EXPECT_EQ(parsedOrFail("turn\nturn\ntap 10 250").size(), 3u);
}

TEST(EventScriptTest, OptionNeedsHeadlessAndHelpDescribesTheFormat)
{
    host::HostOptions options;
    std::string error;
    EXPECT_TRUE(host::parseHostOptions({"--headless", "--events", "s.txt"}, options, error)) << error;
    EXPECT_EQ(options.events, "s.txt");
    // options has already been through a call with --headless, yet its absence must be noticed
    // from these arguments alone.
    EXPECT_FALSE(host::parseHostOptions({"--events", "s.txt"}, options, error));
    EXPECT_NE(error.find("--headless"), std::string::npos) << error;
    EXPECT_FALSE(host::parseHostOptions({"--headless", "--events"}, options, error));

    std::string usage = host::hostUsage();
    for (const char* word : {"--events FILE", "wait MS", "tap X Y", "await", "shot FILE", "Message box:"})
        EXPECT_NE(usage.find(word), std::string::npos) << word;
}

}
