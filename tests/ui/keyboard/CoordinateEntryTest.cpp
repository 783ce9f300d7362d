// Coordinate entry: folding into range, angles written by GeographicLib's GeoConvert read
// back, the paste button over a host clipboard (pairs, single numbers, huge, broken and
// non-finite texts), field switching with the keyboard's two-state key, and the dialog.
#include "os/sys/HostBridge.h"
#include "tests/ui/keyboard/KeyboardFixture.h"
#include "ui/forms/TextEdit.h"
#include "ui/keyboard/CoordinateEntry.h"
#include "ui/keyboard/MultiLayoutKeyboard.h"
#include "ui/widgets/ImageButtonBase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

namespace keyboardtest {

using ui::CoordinateEntry;
namespace KeyKind = ui::KeyKind;

// Stands in for the host during its own lifetime: the constructor installs it and the destructor
// leaves no bridge installed. Two of them must not overlap, since the first to go would remove the
// other.
class ClipboardBridge : public os::HostBridge {
public:
    ClipboardBridge() { os::HostBridge::install(this); }
    ~ClipboardBridge() override { os::HostBridge::install(nullptr); }
    os::String clipboardText() override { return text; }
    void setClipboardText(const os::String& t) override { text = t; }
    int32_t screenWidth() override { return 480; }
    int32_t screenHeight() override { return 800; }
    // The clipboard itself; tests set it directly before a paste.
    os::String text;
};

// Latitudes wrap in steps of 180 and longitudes in steps of 360: 100 becomes 100 - 180 = -80, and
// 190 becomes 190 - 360 = -170. The upper ends stay as they are, so 270 gives 90 and 540 gives
// 180. S and W negate, so W20°30' is -(20 + 30/60) = -20.5. Unreadable and non-finite texts read
// as 0.
TEST(CoordinateFoldingTest, ValuesAreFoldedIntoRange)
{
    struct Case {
        const char16_t* text;
        bool latitude;
        float expected;
    };
    const Case cases[] = {
        {u"100", true, -80.0f},   {u"-100", true, 80.0f},   {u"270", true, 90.0f},    {u"180", true, 0.0f},
        {u"45.5", true, 45.5f},   {u"190", false, -170.0f}, {u"-190", false, 170.0f}, {u"540", false, 180.0f},
        {u"", true, 0.0f},        {u"abc", false, 0.0f},    {u"S10", true, -10.0f},   {u"W20\u00b030'", false, -20.5f},
        {u"nan", true, 0.0f},     {u"inf", false, 0.0f},
    };
    for (const Case& c : cases) {
        const os::String text(c.text);
        const double read = CoordinateEntry::readAngle(text);
        const float v = c.latitude ? CoordinateEntry::foldLatitude(read) : CoordinateEntry::foldLongitude(read);
        EXPECT_FLOAT_EQ(v, c.expected) << utf8Of(text);
    }
    // 400 nines exceed the largest double, so the number would become infinite, and that must read
    // as 0 too.
    EXPECT_EQ(CoordinateEntry::readAngle(os::String(std::u16string(400, u'9').c_str())), 0.0) << "infinite";
}

// Our reading of a GeoConvert text against GeoConvert's own reading of it; the angle
// reader works in single precision, so the bound is 10^-6 degrees plus two float steps.
TEST(CoordinateFoldingTest, GeoConvertDmsAndDmReadBack)
{
    // A fixed seed gives the same sequence on each run, and the ranges stop short of the poles and
    // of 180 degrees.
    std::mt19937 random(77);
    std::uniform_real_distribution<double> lat(-89.9, 89.9), lon(-179.9, 179.9);
    const std::string dir = ::testing::TempDir();
    const std::string input = dir + "/positions.txt";
    {
        std::ofstream out(input);
        out.precision(9);
        for (int i = 0; i < 40; ++i)
            out << lat(random) << " " << lon(random) << "\n";
    }
    for (const char* precision : {"3", "-3"}) {
        SCOPED_TRACE(precision);
        const std::string written = dir + "/written.txt", decimal = dir + "/decimal.txt";
        // The reference is read from the text GeoConvert wrote, not from the random input. The
        // rounding done while writing is then in both values, and only the reading is compared.
        ASSERT_EQ(std::system(("GeoConvert -d -p " + std::string(precision) + " < '" + input + "' > '" + written +
                               "' && GeoConvert -g -p 9 < '" + written + "' > '" + decimal + "'")
                                  .c_str()),
                  0);
        std::ifstream dms(written), dec(decimal);
        std::string a, b;
        int lines = 0;
        while (dms >> a >> b) {
            double refLat = 0, refLon = 0;
            ASSERT_TRUE(dec >> refLat >> refLon);
            for (auto [text, reference] : {std::pair{a, refLat}, std::pair{b, refLon}}) {
                // "48d51'29.599"N" becomes "N48°51'29.599"": the hemisphere letter leads.
                std::u16string angle(1, char16_t(text.back()));
                for (char ch : text.substr(0, text.size() - 1))
                    angle += ch == 'd' ? u'\u00b0' : char16_t(ch);
                const double read = CoordinateEntry::readAngle(os::String(angle.c_str()));
                // The float step grows with the angle. Near 179 degrees it is about 0.0000153,
                // which gives a bound of about 0.0000315; near 1 degree the bound is about
                // 0.0000012.
                const double bound = 1e-6 + 2 * std::abs(std::nextafter(float(reference), 1e9f) - float(reference));
                EXPECT_NEAR(read, reference, bound) << text;
            }
            ++lines;
        }
        // Without this count an empty output file would skip the loop and pass.
        EXPECT_EQ(lines, 40);
    }
}

// Puts an entry with the fields 10 and 20 under the top control. The bridge is a member, so it is
// installed before SetUp builds the entry. Events go in at the top as points, which is why both
// controls need bounds before a test starts.
class CoordinateEntryTest : public KeyboardFixture {
protected:
    void SetUp() override
    {
        KeyboardFixture::SetUp();
        top.setBounds({0, 0}, {480, 800});
        entry = new CoordinateEntry(&top, cache, os::String(u"10"), os::String(u"20"), false);
        entry->setBounds({0, 0}, {480, 800});
    }
    // Fills the clipboard, then clicks the centre of the paste button through the whole tree. The
    // text ends at its first zero character.
    void paste(const char16_t* clip)
    {
        bridge.text = os::String(clip);
        ui::ControlEvent click(ui::ControlEvent::Click, centreOf(entry->pasteButton()->getRect()));
        top.handleEvent(click);
    }
    // A press and a release on the key, through the tree the entry is in.
    Typed tapKey(int32_t index)
    {
        const gfx::Point p = centreOf(entry->keyboard()->keyRect(uint32_t(index)));
        ui::ControlEvent press(ui::ControlEvent::Press, p);
        top.handleEvent(press);
        ui::ControlEvent release(ui::ControlEvent::Release, p);
        top.handleEvent(release);
        // The typed text is taken from the release, not from the press.
        return typedBy(release);
    }
    static std::string textOf(const ui::TextEdit* edit) { return utf8Of(edit->text()); }

    ClipboardBridge bridge;
    CoordinateEntry* entry = nullptr;
};

TEST_F(CoordinateEntryTest, PasteFillsBothFieldsOnlyForAReadablePair)
{
    struct Case {
        const char* name;
        std::u16string clip;
        const char* latitude;
        const char* longitude;
    };
    const std::vector<Case> cases = {
        {"one number", u"48.5", "10", "20"},
        {"nan inf", u"nan inf", "10", "20"},
        {"a million digits", std::u16string(1000000, u'7'), "10", "20"},
        {"unpaired surrogates", u"\xd800 12 \xdc00 13", "10", "20"},
        {"two numbers", u"48.5, 2.25", "48.500000", "2.250000"},
        {"hemispheres", u"E2.5 N48.25", "48.250000", "2.500000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset for each case, so that a refused paste is seen to leave 10 and 20 and not an
        // earlier result.
        entry->latitudeEdit()->setText(os::String(u"10"));
        entry->longitudeEdit()->setText(os::String(u"20"));
        paste(c.clip.c_str());
        EXPECT_EQ(textOf(entry->latitudeEdit()), c.latitude);
        EXPECT_EQ(textOf(entry->longitudeEdit()), c.longitude);
    }
}

TEST_F(CoordinateEntryTest, KeysTypeIntoTheCurrentFieldAndTheTwoStateKeySwitches)
{
    ui::MultiLayoutKeyboard* k = entry->keyboard();
    EXPECT_EQ(entry->currentEdit(), entry->latitudeEdit());
    EXPECT_EQ(tapKey(findKey(*k, KeyKind::character, u"5")).size(), 1u);
    // The key adds to the 10 already there, so the caret starts at the end of the text.
    EXPECT_EQ(textOf(entry->latitudeEdit()), "105");
    const int32_t field = findKey(*k, KeyKind::twoState);
    ASSERT_GE(field, 0);
    // A copy, because the switch changes the key's icon and the old one is needed for the
    // comparison.
    const ImageKey before = k->key(uint32_t(field))->icon();
    ui::ControlEvent press(ui::ControlEvent::Press, centreOf(k->keyRect(uint32_t(field))));
    top.handleEvent(press);
    // Sent by hand instead of through tapKey, because the notifications are read from this release
    // event afterwards.
    ui::ControlEvent release(ui::ControlEvent::Release, centreOf(k->keyRect(uint32_t(field))));
    top.handleEvent(release);
    EXPECT_EQ(entry->currentEdit(), entry->longitudeEdit());
    EXPECT_NE(std::memcmp(&before, &k->key(uint32_t(field))->icon(), sizeof before), 0);
    bool focusNotified = false;
    for (const auto& n : release.notifications)
        focusNotified |= n->code == ui::ControlNotification::focusGained && n->sender == entry;
    EXPECT_TRUE(focusNotified);
    tapKey(findKey(*k, KeyKind::character, u"W"));
    EXPECT_EQ(textOf(entry->longitudeEdit()), "20W");
    // Twenty characters at most.
    for (int i = 0; i < 30; ++i)
        tapKey(findKey(*k, KeyKind::character, u"1"));
    // The field held 20W, so 17 of the 30 digits fit and the other 13 are dropped.
    EXPECT_EQ(entry->longitudeEdit()->text().length(), 20u);
    // Backspace is off with the caret before the first character.
    entry->longitudeEdit()->setText(os::String());
    tapKey(findKey(*k, KeyKind::character, u"1"));
    // This removes the only character and leaves the caret at the start, where the key must be
    // off.
    tapKey(findKey(*k, KeyKind::backspace));
    EXPECT_FALSE(k->isKeyEnabled(uint32_t(findKey(*k, KeyKind::backspace))));
}

// position hands out folded values: 100 and 190 come back as -80 and -170, latitude first in the
// text.
TEST_F(CoordinateEntryTest, PositionAndSetPosition)
{
    entry->latitudeEdit()->setText(os::String(u"100"));
    entry->longitudeEdit()->setText(os::String(u"190"));
    gfx::Point p;
    os::String text;
    entry->position(p, text);
    EXPECT_EQ(utf8Of(text), "-80.000000 -170.000000");
    // The point goes back exactly as it came, so position and setPosition have to agree on which
    // coordinate is the latitude.
    entry->setPosition(p.x, p.y);
    // Near 170 a float step is about 0.000015, so this tolerance covers rounding in single
    // precision.
    EXPECT_NEAR(entry->latitude(), -80.0f, 1e-4f);
    EXPECT_NEAR(entry->longitude(), -170.0f, 1e-4f);
}

}  // namespace keyboardtest
