/*
 * Checks how location tags are written into message texts and read back into records. Coordinates
 * start as degrees, become map units and are then printed by the own tag's writer or spelled out
 * as hexadecimal digits, and the readers must bring back the same text and point. The tables mix
 * good input with cut, misspelt and out-of-range input, where a recognised tag still gives its
 * text and only the position is dropped. One test takes its reference degrees from an external
 * converter and is skipped when that prints nothing.
 */
#include "services/talks/LocationTags.h"

#include "render/view/MapUnits.h"

#include "support/CommandOutput.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>

namespace locationtagstest {

os::String wide(const std::u16string& text)
{
    return os::String(text.c_str(), uint32_t(text.size()));
}

// Arguments come latitude first, while the point holds longitude in x and latitude in y.
gfx::Point at(double latitude, double longitude)
{
    return gfx::Point {degreesToMapUnits(longitude), degreesToMapUnits(latitude)};
}

// Eight hexadecimal digits of an angle in 2^32 units per circle, as the "<G>" codes hold
// them: twice the map units.
std::u16string hexAngle(int32_t mapUnits)
{
    // Eight digits and the terminating zero that snprintf adds.
    char buffer[9];
    // The cast comes before the doubling, so a negative angle wraps modulo 2^32 instead of
    // overflowing a signed integer. 90 degrees is 2^29 map units, doubled to 2^30 and written as
    // 40000000.
    std::snprintf(buffer, sizeof buffer, "%08X", uint32_t(mapUnits) * 2u);
    return std::u16string(buffer, buffer + 8);
}

TEST(LocationTagsTest, OwnTagAsSent)
{
    const gfx::Point moscow = at(55.7558, 37.6173);
    struct Case {
        const char16_t* text;
        bool hasPosition;
        const char* sent;
    };
    // The N code appears only when there is text to carry, and the coordinates only when there is
    // a position, so with neither the bare tag remains.
    const Case cases[] = {
        {u"hi", true, "<KestrunLoc>N55.75580\u00b0 E37.61730\u00b0<N>hi"},
        {u"hi", false, "<KestrunLoc><N>hi"},
        {u"", false, "<KestrunLoc>"},
        {u"", true, "<KestrunLoc>N55.75580\u00b0 E37.61730\u00b0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(utf8(talks::formatLocationTag(os::String(c.text), c.hasPosition, moscow)), c.sent) << c.sent;
    // South and west are told by the letter alone; the digits carry no minus sign.
    EXPECT_EQ(utf8(talks::formatLocationTag(u"x", true, at(-33.86785, -151.20732))),
              "<KestrunLoc>S33.86785\u00b0 W151.20732\u00b0<N>x");
}

TEST(LocationTagsTest, OwnTagRoundTripKeepsFiveDecimals)
{
    // The last two points sit at edges: 89.99999 and 179.99999 must not be rounded past the
    // limits, and -0.00001 has zero whole degrees, so its sign must not get lost with them.
    const gfx::Point points[] = {at(55.7558, 37.6173), at(-33.86785, -151.20732), at(0, 0), at(89.99999, 179.99999),
                                 at(-0.00001, 0.00001)};
    for (const gfx::Point& point : points) {
        talks::FriendsDataRecord record;
        ASSERT_TRUE(talks::parseLocationTags(talks::formatLocationTag(u"see you", true, point), record));
        EXPECT_EQ(utf8(record.text), "see you");
        ASSERT_TRUE(record.hasPosition);
        // Rounding to five decimals moves a value by up to 0.000005 degrees, and one map unit is
        // 360 / 2^31, about 0.00000017 degrees, so both together stay inside the tolerance.
        EXPECT_NEAR(mapUnitsToDegrees(record.position.x), mapUnitsToDegrees(point.x), 1e-5);
        EXPECT_NEAR(mapUnitsToDegrees(record.position.y), mapUnitsToDegrees(point.y), 1e-5);
    }
}

TEST(LocationTagsTest, OwnTagValuesAndTerminators)
{
    // Used at 1000 and at 1001 characters to show that a long text is not cut at that length.
    const std::u16string thousand(1000, u'a');
    struct Case {
        std::u16string sent;
        bool found;
        std::u16string text;
        bool hasPosition;
    };
    // A description from the D code goes before the text of the N code, and a line break joins
    // them only when both are there.
    const Case cases[] = {
        {u"<KestrunLoc>N55.1\u00b0 E37.2\u00b0<D>Gate 4<N>here", true, u"Gate 4\nhere", true},
        {u"<KestrunLoc><D>only a description", true, u"only a description", false},
        // Unreadable or impossible coordinates: taken, without a position.
        {u"<KestrunLoc>somewhere<N>x", true, u"x", false},
        {u"<KestrunLoc>N95.0\u00b0 E37.0\u00b0<N>x", true, u"x", false},
        {u"<KestrunLoc>N45.0\u00b0 E190.0\u00b0<N>x", true, u"x", false},
        // A '<' before any other letter stays in the value; "<R>" ends one.
        {u"<KestrunLoc><N>a<b <x> c", true, u"a<b <x> c", false},
        {u"<KestrunLoc><N>before<R>after", true, u"before", false},
        {u"plain text", false, u"", false},
        {u"<KestrunLoc", false, u"", false},
        {u"<KestrunLoc><N>" + thousand, true, thousand, false},
        {u"<KestrunLoc><N>" + thousand + u"b", true, thousand + u"b", false},
    };
    for (const Case& c : cases) {
        talks::FriendsDataRecord record;
        const os::String sent = wide(c.sent);
        EXPECT_EQ(talks::parseLocationTags(sent, record), c.found) << utf8(sent);
        if (!c.found)
            continue;
        EXPECT_EQ(text(record.text), c.text) << utf8(sent);
        EXPECT_EQ(record.hasPosition, c.hasPosition) << utf8(sent);
    }
}

TEST(LocationTagsTest, PositionCodesOfTheTwoTagForms)
{
    const gfx::Point moscow = at(55.7558, 37.6173);
    // The codes hold latitude before longitude, so y is written ahead of x.
    const std::u16string y = hexAngle(moscow.y), x = hexAngle(moscow.x);
    // Six characters, the digit 2 and two angles: 6 + 1 + 8 + 8 = 23. The rows below put one more
    // character, an A, between the G code and this string.
    const std::u16string garminCode = u"ABCDEF2" + y + x;
    // The second form: 4, 4 and 8 characters that are read and not used before y and x.
    const std::u16string peerCode = u"00000002" + std::u16string(u"1111") + u"2222" + u"33333333" + y + x;
    // The cuts in the table rely on this length: 22 characters lose the last digit of x, and index
    // 10 is the fourth digit of y.
    ASSERT_EQ(garminCode.size(), 23u);
    struct Case {
        const char* what;
        std::u16string sent;
        bool garmin;
        std::u16string text;
        bool hasPosition;
    };
    // In the first form the opening name and the A and T values are joined by spaces, while the N
    // and C values are left out. The second form's code has 8 + 4 + 4 + 8 + 8 + 8 = 40 characters,
    // so 39 are one digit short.
    const Case cases[] = {
        {"full first form", u"<GarminLoc>Home<N>n<C>c<A>Main St 1<T>555<G>A" + garminCode, true, u"Home Main St 1 555",
         true},
        {"no address", u"<GarminLoc>Home<G>A" + garminCode, true, u"Home", true},
        {"short code", u"<GarminLoc>Home<G>A" + garminCode.substr(0, 22), true, u"Home", false},
        {"code without its '>'", u"<GarminLoc>Home<GA" + garminCode, true, u"Home", false},
        {"non-hex digit", u"<GarminLoc>Home<G>A" + garminCode.substr(0, 10) + u"x" + garminCode.substr(11), true,
         u"Home", false},
        {"not a '2' at 7", u"<GarminLoc>Home<G>ABCDEF3" + y + x, true, u"Home", false},
        {"latitude beyond 90", u"<GarminLoc>Home<G>ABCDEF2" + hexAngle(at(91, 0).y) + x, true, u"Home", false},
        {"second form", u"<PeerPoint>Cafe<C>c<G>" + peerCode, false, u"Cafe", true},
        {"second form cut", u"<PeerPoint>Cafe<G>" + peerCode.substr(0, 39), false, u"Cafe", false},
    };
    for (const Case& c : cases) {
        talks::FriendsDataRecord record;
        const os::String sent = wide(c.sent);
        if (c.garmin)
            ASSERT_TRUE(talks::readGarminLocTag(sent, record)) << c.what;
        else
            ASSERT_TRUE(talks::readPeerPointTag(sent, record)) << c.what;
        EXPECT_EQ(text(record.text), c.text) << c.what;
        EXPECT_EQ(record.hasPosition, c.hasPosition) << c.what;
        if (c.hasPosition && record.hasPosition) {
            // Compared exactly: the doubled angle keeps every bit of the map units, so halving it
            // loses nothing.
            EXPECT_EQ(record.position.x, moscow.x) << c.what;
            EXPECT_EQ(record.position.y, moscow.y) << c.what;
        }
    }
}

// Degrees, minutes and seconds checked against GeographicLib's GeoConvert.
TEST(LocationTagsTest, DegreeTextsAgreeWithGeoConvert)
{
    // The converter prints latitude before longitude, and its error output is discarded so that a
    // missing tool leaves an empty string. The values are 55 + 45/60 + 20.9/3600 = 55.755806 and
    // 37 + 36/60 + 38.2/3600 = 37.610611.
    const std::string converted = commandOutput("echo \"55:45:20.9N 37:36:38.2E\" | GeoConvert -g -p 6 2>/dev/null");
    if (converted.empty())
        GTEST_SKIP() << "GeoConvert (geographiclib-tools) is needed";
    std::istringstream in(converted);
    double latitude = 0, longitude = 0;
    ASSERT_TRUE(in >> latitude >> longitude) << converted;

    struct Case {
        const char16_t* sent;
        bool mapKing;
        const char* text;
        bool hasPosition;
    };
    // These texts give longitude first. Seconds without a decimal part, as in the third row, cost
    // the position but not the text, and a text that ends after the coordinates still has a
    // position.
    const Case cases[] = {
        {u"PAPAGO:37,36,38.2;55,45,20.9;Red Square;more", false, "Red Square", true},
        {u"MapKing:37,36,38.2;55,45,20.9;Red Square;", true, "Red Square", true},
        {u"MapKing:37,36,38.2;55,45,20;Red Square;", true, "Red Square", false},
        {u"PAPAGO:nan,36,38.2;55,45,20.9;x;", false, "x", false},
        {u"PAPAGO:37,36,38.2;55,45,20.9", false, "", true},
        {u"PAPAGO:37,36,38.2;95,0,0.0;far north;", false, "far north", false},
    };
    for (const Case& c : cases) {
        talks::FriendsDataRecord record;
        const os::String sent(c.sent);
        ASSERT_TRUE(c.mapKing ? talks::readMapKingText(sent, record) : talks::readPapagoText(sent, record))
            << utf8(sent);
        EXPECT_EQ(utf8(record.text), c.text) << utf8(sent);
        EXPECT_EQ(record.hasPosition, c.hasPosition) << utf8(sent);
        if (c.hasPosition && record.hasPosition) {
            // Single precision: within a few millionths of a degree.
            EXPECT_NEAR(mapUnitsToDegrees(record.position.x), longitude, 1e-5) << utf8(sent);
            EXPECT_NEAR(mapUnitsToDegrees(record.position.y), latitude, 1e-5) << utf8(sent);
        }
    }
    talks::FriendsDataRecord record;
    // Each of the two readers accepts only its own name, even though the rest of the text has the
    // same layout.
    EXPECT_FALSE(talks::readPapagoText(u"MapKing:1,2,3.4;5,6,7.8;x;", record));
}

TEST(LocationTagsTest, TheFirstFormPresentFillsTheRecord)
{
    struct Case {
        const char16_t* sent;
        bool found;
        const char* text;
    };
    // The order within the message does not decide: the own tag wins over one standing before it,
    // and the PeerPoint tag over an earlier PAPAGO text. A form may also begin in the middle of a
    // message.
    const Case cases[] = {
        {u"<GarminLoc>theirs<KestrunLoc><N>ours", true, "ours"},
        {u"PAPAGO:1,0,0.0;2,0,0.0;a;<PeerPoint>b", true, "b"},
        {u"see you at MapKing:1,0,0.0;2,0,0.0;a;", true, "a"},
        {u"nothing here", false, ""},
    };
    for (const Case& c : cases) {
        // A new record for each row, so the empty text expected when nothing is found cannot be
        // hidden by an earlier row.
        talks::FriendsDataRecord record;
        EXPECT_EQ(talks::readAnyLocationTag(os::String(c.sent), record), c.found) << utf8(os::String(c.sent));
        EXPECT_EQ(utf8(record.text), c.text) << utf8(os::String(c.sent));
    }
}

}
