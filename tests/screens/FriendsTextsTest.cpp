/*
 * Checks the texts and the ordering shown for friends' devices: the age of a report, which of two
 * devices comes first, a user's primary device and the description of a row. Times are handed in
 * as UTC seconds together with a fixed "now", so the results depend on the time zone and the
 * loaded catalogue but not on the clock. Both of these are state of the whole process, held in the
 * TZ variable and in the zone, locale and translator instances, so a test that changes them has to
 * put them back for the next one.
 */
#include "screens/friends/FriendsRow.h"
#include "screens/friends/FriendsTexts.h"

#include "os/text/DateTime.h"
#include "os/text/TimeZone.h"
#include "os/text/Translator.h"
#include "services/friends/FriendsData.h"
#include "services/friends/FriendsRecords.h"

#include "os/TempDeviceRoot.h"
#include "os/formats/MOFile.h"
#include "os/text/Language.h"
#include "os/text/Locale.h"
#include "support/CommandOutput.h"
#include "support/Text.h"
#include "support/Tools.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <ctime>
#include <sstream>
#include <string>

namespace {

// Sets TZ for one test and puts the old value back.
class ZoneScope {
public:
    explicit ZoneScope(const char* zone)
    {
        // The text is copied into m_old, because the pointer from getenv may no longer be valid
        // once setenv has changed the variable.
        const char* old = std::getenv("TZ");
        m_had = old != nullptr;
        if (old)
            m_old = old;
        set(zone);
    }
    ~ZoneScope()
    {
        if (m_had)
            set(m_old.c_str());
        else {
            // A variable that was not set is removed again rather than set to an empty text, which
            // is a different state for the C library.
            unsetenv("TZ");
            tzset();
            os::TimeZone::instance().refresh();
        }
    }
    static void set(const char* zone)
    {
        // The order matters: the C library takes up the new TZ in tzset, and the zone instance is
        // refreshed after that. Refreshing first would leave it with the old zone.
        setenv("TZ", zone, 1);
        tzset();
        os::TimeZone::instance().refresh();
    }

private:
    bool m_had = false;
    std::string m_old;
};

os::DateTime utc(int64_t seconds) { return os::DateTime(seconds); }

// 2026-03-08 12:00:00 UTC: New York went to summer time at 07:00 UTC that day.
constexpr int64_t dstDay = 1772971200;

// Below 21,600 s the age is a counted duration rounded down: 21,599 s is 5 h 59 min 59 s and reads
// "5 hours ago". From 21,600 s on it is a calendar form, chosen by local dates and not by
// multiples of 24 hours. Two days and 30 minutes before 12:00 UTC on the 8th is 11:30 UTC on the
// 6th, which is 06:30 in New York, still on winter time.
TEST(FriendsTextsTest, AgesByTheTable)
{
    ZoneScope zone("America/New_York");
    struct Case {
        const char* name;
        int64_t now;
        int64_t time;
        bool allowNow;
        const char* text;
    } cases[] = {
        {"10 s with now allowed", dstDay, dstDay - 10, true, "Now"},
        {"10 s without", dstDay, dstDay - 10, false, "Less than one minute ago"},
        {"15 s is no longer now", dstDay, dstDay - 15, true, "Less than one minute ago"},
        {"a future time", dstDay, dstDay + 100000, true, "Now"},
        {"a future time without now", dstDay, dstDay + 100000, false, "Less than one minute ago"},
        {"one minute", dstDay, dstDay - 60, true, "One minute ago"},
        {"21,599 s", dstDay, dstDay - 21599, true, "5 hours ago"},
        // 06:00 UTC is 01:00 EST, before the change; now is 08:00 EDT.
        {"21,600 s on the same local day", dstDay, dstDay - 21600, true, "Today 01:00"},
        // 00:30 EST on the 8th; seven hours back is 17:30 on the 7th.
        {"just after midnight", dstDay - 23400, dstDay - 23400 - 7 * 3600, true, "Yesterday 17:30"},
        {"two days back", dstDay, dstDay - 2 * 86400 - 1800, true, "06 March 06:30"},
        {"a later day far ahead counts as now", dstDay, dstDay + 3 * 86400, false, "Less than one minute ago"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(utf8(friends::formatTimeAgoAt(utc(c.time), c.allowNow, utc(c.now))), c.text);
    }
}

// Ages from 6 to 60 hours around the summer-time change, every 25 minutes, in two zones: the
// calendar form agrees with python's zoneinfo on the day and the local time.
TEST(FriendsTextsTest, CalendarFormsAgreeWithZoneinfoAroundTheChange)
{
    // Looks up a real zone, not just the module, since python can have zoneinfo without any zone
    // data.
    if (std::system("/usr/bin/python3 -c 'import zoneinfo; zoneinfo.ZoneInfo(\"America/New_York\")' 2>/dev/null") != 0)
        GTEST_SKIP() << "python3 zoneinfo has no zone data";
    // The month names are handed to the script, so its output does not depend on python's locale.
    const char* months = "January February March April May June July August September October November December";
    // New York changes its offset inside the tested ages, while Moscow stays at UTC+3 and shows
    // the same forms without a change.
    for (const char* zoneName : {"America/New_York", "Europe/Moscow"}) {
        SCOPED_TRACE(zoneName);
        ZoneScope zone(zoneName);
        std::ostringstream script;
        // The script subtracts local dates to pick the word, which is the rule under test: seven
        // hours can cross midnight and give "Yesterday", while a longer age can still be "Today".
        // It prints one line per age, the age first and then the expected text.
        script << "import datetime, zoneinfo\n"
               << "z = zoneinfo.ZoneInfo('" << zoneName << "')\n"
               << "months = '" << months << "'.split()\n"
               << "now = datetime.datetime.fromtimestamp(" << dstDay << ", z)\n"
               << "for age in range(21600, 216000, 1500):\n"
               << "    t = datetime.datetime.fromtimestamp(" << dstDay << " - age, z)\n"
               << "    days = (now.date() - t.date()).days\n"
               << "    hm = t.strftime('%H:%M')\n"
               << "    word = 'Today ' + hm if days == 0 else 'Yesterday ' + hm if days == 1 else "
               << "'%02d %s %s' % (t.day, months[t.month - 1], hm)\n"
               << "    print(age, word)\n";
        // The quoted 'EOF' keeps the shell from expanding anything in the script, and the double
        // quotes around the substitution pass it to python as one argument with its line breaks.
        const std::string expected =
            commandOutput("/usr/bin/python3 -c \"$(cat <<'EOF'\n" + script.str() + "EOF\n)\"");
        ASSERT_FALSE(expected.empty());
        std::istringstream lines(expected);
        std::string line;
        int checked = 0;
        while (std::getline(lines, line)) {
            // Split at the first space only, as the text has spaces of its own: "21600 Today
            // 01:00" gives the age 21600 and the text "Today 01:00".
            const size_t space = line.find(' ');
            const int64_t age = std::stoll(line.substr(0, space));
            EXPECT_EQ(utf8(friends::formatTimeAgoAt(utc(dstDay - age), true, utc(dstDay))), line.substr(space + 1))
                << "age " << age;
            ++checked;
        }
        // The range gives 130 ages for each zone, from 21,600 to 215,100 s. The check catches a
        // script that broke off early, which would otherwise pass with few comparisons.
        EXPECT_GT(checked, 100);
    }
}

// A Russian catalogue built by msgfmt (checked formats, three plural forms): the counted
// durations take their forms, the words their translations, and a "Yesterday" whose
// translation brings a conversion of its own falls back to the word.
TEST(FriendsTextsTest, AgesInARussianCatalogue)
{
    if (!onPath("msgfmt"))
        GTEST_SKIP() << "msgfmt (GNU gettext) is not on PATH; scripts/setup installs it";
    ZoneScope zone("Europe/Moscow");
    TempDeviceRoot root;
    const std::string folder = root.native("lang");
    root.makeFolder(folder);
    // The stream is a temporary, so the file is written out and closed at the end of this
    // statement, before msgfmt reads it. "Yesterday" carries no c-format mark, which is why the
    // format check below accepts a translation with a stray %d. The plural rule sends 1 and 21 to
    // form 0, 3 to form 1, and 5 and 11 to form 2.
    std::ofstream(folder + "/ru_RU.po")
        << "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n"
           "Plural-Forms: nplurals=3; plural=(n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 && "
           "(n%100<10 || n%100>=20) ? 1 : 2);\\n\"\n\n"
           "msgid \"Now\"\nmsgstr \"\u0421\u0435\u0439\u0447\u0430\u0441\"\n\n"
           "msgid \"ago\"\nmsgstr \"\u043d\u0430\u0437\u0430\u0434\"\n\n"
           "#, c-format\nmsgid \"One minute\"\nmsgid_plural \"%d minutes\"\n"
           "msgstr[0] \"%d \u043c\u0438\u043d\u0443\u0442\u0443\"\nmsgstr[1] \"%d \u043c\u0438\u043d\u0443\u0442\u044b\"\n"
           "msgstr[2] \"%d \u043c\u0438\u043d\u0443\u0442\"\n\n"
           "#, c-format\nmsgid \"One hour\"\nmsgid_plural \"%d hours\"\n"
           "msgstr[0] \"%d \u0447\u0430\u0441\"\nmsgstr[1] \"%d \u0447\u0430\u0441\u0430\"\n"
           "msgstr[2] \"%d \u0447\u0430\u0441\u043e\u0432\"\n\n"
           "msgid \"Today\"\nmsgstr \"\u0421\u0435\u0433\u043e\u0434\u043d\u044f \u0432\"\n\n"
           "msgid \"Yesterday\"\nmsgstr \"\u0412\u0447\u0435\u0440\u0430 %d\"\n\n"
           "msgid \"March\"\nmsgstr \"\u043c\u0430\u0440\u0442\u0430\"\n";
    ASSERT_EQ(run("msgfmt --check-format -o " + quote(folder + "/ru_RU.mo") + " " + quote(folder + "/ru_RU.po")), 0);
    os::Locale& locale = *os::Locale::instance();
    // Kept for the end of the test, where the translator gets back the language it had.
    const uint16_t saved = locale.languageId();
    // The language is set before the load, because the translator finds its file through the
    // locale, here ru_RU.mo.
    locale.setLanguage(1049);
    ASSERT_TRUE(os::Translator::instance().load(locale, os::MOFileFolder(os::Path(os::String(u"\\lang")))));
    struct Case {
        int64_t age;
        const char* text;
    } cases[] = {
        {10, "\u0421\u0435\u0439\u0447\u0430\u0441"},
        {61, "1 \u043c\u0438\u043d\u0443\u0442\u0443 \u043d\u0430\u0437\u0430\u0434"},
        {3 * 60, "3 \u043c\u0438\u043d\u0443\u0442\u044b \u043d\u0430\u0437\u0430\u0434"},
        {11 * 60, "11 \u043c\u0438\u043d\u0443\u0442 \u043d\u0430\u0437\u0430\u0434"},
        {21 * 60, "21 \u043c\u0438\u043d\u0443\u0442\u0443 \u043d\u0430\u0437\u0430\u0434"},
        {2 * 3600, "2 \u0447\u0430\u0441\u0430 \u043d\u0430\u0437\u0430\u0434"},
        {5 * 3600, "5 \u0447\u0430\u0441\u043e\u0432 \u043d\u0430\u0437\u0430\u0434"},
        // 09:00 in Moscow, now 15:00.
        {21600, "\u0421\u0435\u0433\u043e\u0434\u043d\u044f \u0432 09:00"},
        {20 * 3600, "Yesterday 19:00"},
        {2 * 86400 + 1800, "06 \u043c\u0430\u0440\u0442\u0430 14:30"},
    };
    // Now is 15:00 in Moscow. Twenty hours back is 19:00 on the 7th, where the unusable
    // translation leaves the English "Yesterday", and two days and 30 minutes back is 14:30 on the
    // 6th.
    for (const Case& c : cases)
        EXPECT_EQ(utf8(friends::formatTimeAgoAt(utc(dstDay - c.age), true, utc(dstDay))), c.text) << c.age;
    // Back to the language before, with an empty catalogue of its own: a load that finds no
    // file would keep the Russian one for the tests that follow.
    locale.setLanguage(saved);
    // The new file takes its name from the locale's own code, so the load below finds it whatever
    // language was set before.
    const std::string code = utf8(locale.languageInfo().localeCode());
    std::ofstream(folder + "/" + code + ".po")
        << "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n";
    ASSERT_EQ(run("msgfmt -o " + quote(folder + "/" + code + ".mo") + " " + quote(folder + "/" + code + ".po")), 0);
    ASSERT_TRUE(os::Translator::instance().load(locale, os::MOFileFolder(os::Path(os::String(u"\\lang")))));
    // A text without an entry comes back as it is, which shows that the Russian catalogue is gone.
    EXPECT_EQ(utf8(os::Translator::instance().translate(u"ago")), "ago");
}

// Stands in for the map: a place can be described without map data, and its text plays no part in
// the ordering.
class NoPlaces : public friends::PlaceDescriber {
public:
    os::String describePoint(const gfx::Point&) override { return os::String(u"here"); }
    bool nearestCity(const gfx::Point&, float, os::String&, gfx::Point&) override { return false; }
};

// A place of a kind (0 none, 1 rough, 2 exact) at a point and report time.
friends::FriendsPlace place(uint32_t kind, gfx::Point point = {}, uint32_t time = 1700000000)
{
    friends::FriendsPlace p;
    // The point and the time are ignored for this kind; the place keeps its default state without
    // a position.
    if (kind == friends::FriendsPlace::none)
        return p;
    p.setPosition(point, time, kind == friends::FriendsPlace::rough);
    NoPlaces describer;
    p.describe(describer, os::Translator::instance());
    return p;
}

// Each case goes through one step of the comparison. Online comes before offline. Among online
// devices an exact place beats a rough one, even a nearer one, and two exact places are compared
// by distance if the own position is known. Offline devices are compared by their position and
// report time, and names decide last, without regard to case.
TEST(FriendsTextsTest, DeviceOrderByTheTable)
{
    const gfx::Point here {3762000, 5575000};
    // 100 units from the own position along x, against 1000 for the far point.
    const gfx::Point near {3762100, 5575000};
    const gfx::Point far {3763000, 5575000};
    friends::DeviceOrderContext known;
    known.mode = 1;
    known.hasPosition = true;
    known.position = here;
    // The same mode but no position of its own, so distances cannot decide.
    friends::DeviceOrderContext unknown;
    unknown.mode = 1;
    struct Case {
        const char* name;
        const friends::DeviceOrderContext& context;
        const char16_t* nameA;
        friends::FriendsPlace a;
        bool onlineA;
        const char16_t* nameB;
        friends::FriendsPlace b;
        bool onlineB;
        int sign;  // > 0: B first
    } cases[] = {
        {"the nearer of two exact online devices, whatever the names", known, u"a", place(2, far), true, u"z",
         place(2, near), true, 1},
        {"the same seen from the other side", known, u"z", place(2, near), true, u"a", place(2, far), true, -1},
        {"under a metre apart decides nothing", known, u"a", place(2, near), true, u"b", place(2, near), true, 0},
        {"without a position: exact before rough", unknown, u"a", place(1, far), true, u"b", place(2, far), true, 1},
        {"with a position, exact before rough", known, u"a", place(1, near), true, u"b", place(2, far), true, 1},
        {"online without a position before offline with one", known, u"a", place(2, near), false, u"b", place(0),
         true, 1},
        {"online, no exact place: names without case", unknown, u"Bea", place(0), true, u"alf", place(0), true, 1},
        {"offline: the last reported", known, u"a", place(2, near, 100), false, u"b", place(1, far, 200), false, 1},
        {"offline: the one with a position", known, u"a", place(0), false, u"b", place(1, far), false, 1},
        {"offline, no positions: names", known, u"Same", place(0), false, u"same", place(0), false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int result = friends::compareDevices(c.context, os::String(c.nameA), c.a, c.onlineA,
                                                   os::String(c.nameB), c.b, c.onlineB);
        // Reduces the result to -1, 0 or 1, since only its sign carries meaning: 1 puts B first, 0
        // leaves both level.
        EXPECT_EQ((result > 0) - (result < 0), c.sign);
    }
}

// Only the id and the name are filled in, and hasName marks the name as present. A device built
// from this starts offline and without a position.
friends::DeviceUpdate deviceUpdate(int64_t id, const char16_t* name)
{
    friends::DeviceUpdate d;
    d.deviceId = id;
    d.hasName = true;
    d.name = name;
    return d;
}

TEST(FriendsTextsTest, PrimaryDeviceIsTheFirstOfTheOrderAndTiesKeepTheEarlier)
{
    friends::UserUpdate update;
    update.userId = 5;
    friends::FriendsUser user(update, nullptr);
    friends::DeviceOrderContext context;
    context.mode = 1;
    // A user without devices has no primary one, so callers must expect null.
    EXPECT_EQ(friends::primaryDevice(user, context), nullptr);

    friends::FriendsDevice phone(deviceUpdate(1, u"phone"), &user);
    friends::FriendsDevice car(deviceUpdate(2, u"car"), &user);
    // Shares its name with the car and is added after it, which makes the tie that the earlier
    // device has to win.
    friends::FriendsDevice twin(deviceUpdate(3, u"car"), &user);
    user.addDevice(&phone);
    EXPECT_EQ(friends::primaryDevice(user, context), &phone);
    user.addDevice(&car);
    user.addDevice(&twin);
    // All offline without positions: "car" by name, the earlier of the two.
    EXPECT_EQ(friends::primaryDevice(user, context), &car);
    // A position makes the phone first; an online twin beats both.
    phone.place().setPosition({3762000, 5575000}, 1700000000, false);
    EXPECT_EQ(friends::primaryDevice(user, context), &phone);
    // The twin still has no position: being online alone outranks the phone's known place.
    twin.setOnline(true);
    EXPECT_EQ(friends::primaryDevice(user, context), &twin);
    // The user holds plain pointers to the three local devices, which are destroyed before it as
    // they were declared later. Emptying the list here keeps it from ending with dangling
    // pointers.
    user.clearDevices();
}

}

namespace {

class NamedPlaces : public friends::PlaceDescriber {
public:
    os::String describePoint(const gfx::Point&) override { return os::String(u"Main Street"); }
    bool nearestCity(const gfx::Point&, float, os::String&, gfx::Point&) override { return false; }
};

// The row puts the age, a colon and the place's text together. The report is 5 s old, under the 15
// s limit for "Now", but only an online row may say so; offline, the same age reads "Less than one
// minute ago".
TEST(FriendsTextsTest, ARowDescribesItsPlaceAfterTheAgeOfItsReport)
{
    friends::FriendsRow row;
    EXPECT_EQ(utf8(row.descriptionAt(utc(dstDay))), "") << "no place: its (empty) text alone";
    row.place.setPosition({3762000, 5575000}, uint32_t(dstDay - 5), false);
    NamedPlaces describer;
    // Fills in the place's text from its position, so it has to follow setPosition.
    row.place.describe(describer, os::Translator::instance());
    row.online = true;
    EXPECT_EQ(utf8(row.descriptionAt(utc(dstDay))), "Now: Main Street");
    row.online = false;
    EXPECT_EQ(utf8(row.descriptionAt(utc(dstDay))), "Less than one minute ago: Main Street");
}

}
