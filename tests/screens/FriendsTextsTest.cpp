#include "screens/friends/FriendsTexts.h"

#include "os/text/DateTime.h"
#include "os/text/TimeZone.h"
#include "os/text/Translator.h"
#include "services/friends/FriendsData.h"
#include "services/friends/FriendsRecords.h"

#include "support/CommandOutput.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <sstream>
#include <string>

namespace {

// Sets TZ for one test and puts the old value back.
class ZoneScope {
public:
    explicit ZoneScope(const char* zone)
    {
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
            unsetenv("TZ");
            tzset();
            os::TimeZone::instance().refresh();
        }
    }
    static void set(const char* zone)
    {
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
    if (std::system("/usr/bin/python3 -c 'import zoneinfo; zoneinfo.ZoneInfo(\"America/New_York\")' 2>/dev/null") != 0)
        GTEST_SKIP() << "python3 zoneinfo has no zone data";
    const char* months = "January February March April May June July August September October November December";
    for (const char* zoneName : {"America/New_York", "Europe/Moscow"}) {
        SCOPED_TRACE(zoneName);
        ZoneScope zone(zoneName);
        std::ostringstream script;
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
        const std::string expected =
            commandOutput("/usr/bin/python3 -c \"$(cat <<'EOF'\n" + script.str() + "EOF\n)\"");
        ASSERT_FALSE(expected.empty());
        std::istringstream lines(expected);
        std::string line;
        int checked = 0;
        while (std::getline(lines, line)) {
            const size_t space = line.find(' ');
            const int64_t age = std::stoll(line.substr(0, space));
            EXPECT_EQ(utf8(friends::formatTimeAgoAt(utc(dstDay - age), true, utc(dstDay))), line.substr(space + 1))
                << "age " << age;
            ++checked;
        }
        EXPECT_GT(checked, 100);
    }
}

class NoPlaces : public friends::PlaceDescriber {
public:
    os::String describePoint(const gfx::Point&) override { return os::String(u"here"); }
    bool nearestCity(const gfx::Point&, float, os::String&, gfx::Point&) override { return false; }
};

// A place of a kind (0 none, 1 rough, 2 exact) at a point and report time.
friends::FriendsPlace place(uint32_t kind, gfx::Point point = {}, uint32_t time = 1700000000)
{
    friends::FriendsPlace p;
    if (kind == friends::FriendsPlace::none)
        return p;
    p.setPosition(point, time, kind == friends::FriendsPlace::rough);
    NoPlaces describer;
    p.describe(describer, os::Translator::instance());
    return p;
}

TEST(FriendsTextsTest, DeviceOrderByTheTable)
{
    const gfx::Point here {3762000, 5575000};
    const gfx::Point near {3762100, 5575000};
    const gfx::Point far {3763000, 5575000};
    friends::DeviceOrderContext known;
    known.mode = 1;
    known.hasPosition = true;
    known.position = here;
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
        EXPECT_EQ((result > 0) - (result < 0), c.sign);
    }
}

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
    EXPECT_EQ(friends::primaryDevice(user, context), nullptr);

    friends::FriendsDevice phone(deviceUpdate(1, u"phone"), &user);
    friends::FriendsDevice car(deviceUpdate(2, u"car"), &user);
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
    twin.setOnline(true);
    EXPECT_EQ(friends::primaryDevice(user, context), &twin);
    user.clearDevices();
}

}
