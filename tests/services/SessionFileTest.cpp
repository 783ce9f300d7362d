/*
 * Checks how the session id and the time of last activity survive in a small file. Saving turns
 * the activity's tick into wall-clock seconds, and loading turns it back using the current clock,
 * so the tests set both clocks by hand before each step. A missing file leaves the values in
 * memory alone, while a damaged one clears them and is deleted.
 */
#include "services/cache/SessionClock.h"
#include "services/cache/SessionFile.h"

#include "os/io/FileSystem.h"

#include "os/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>

namespace {

// A wall clock and a tick count that the test sets.
class ScriptedSessionClock : public cache::SessionClock {
public:
    int64_t utcSeconds() const override { return seconds; }
    uint32_t tickCount() const override { return ticks; }
    int64_t seconds = 0;
    uint32_t ticks = 0;
};

// 2026-12-16 10:00:00 UTC.
constexpr int64_t tenOClock = 1797415200;

// Builds the expected file: four letters, a version byte, then id and stamp with the lowest byte
// first, 13 bytes in all. Id 0x01020304 is stored as 04 03 02 01.
std::string sessionBytes(uint32_t id, int32_t stamp, uint8_t version = 1)
{
    std::string out = "ASDS";
    out.push_back(char(version));
    for (uint32_t value : {id, uint32_t(stamp)})
        for (int shift = 0; shift < 32; shift += 8)
            out.push_back(char(value >> shift));
    return out;
}

class SessionFileFixture : public ::testing::Test {
protected:
    void SetUp() override { root.makeFolder(root.data("cache")); }
    // The same file as native() names, here as a device path with a backslash.
    os::Path path() const { return os::Path(os::FileSystem::dataFolder(), u"cache\\jam.session"); }
    std::string native() const { return root.data("cache/jam.session"); }

    TempDeviceRoot root;
    ScriptedSessionClock clock;
};

TEST_F(SessionFileFixture, SaveWritesThirteenPrivateBytesAndAReloadAfterRebootForgetsTheTick)
{
    clock.seconds = tenOClock;
    clock.ticks = 500000;
    cache::SessionFile file(path(), clock);
    file.sessionId = 0x01020304;
    // Ticks are milliseconds: 500000 - 470000 is 30 s ago, hence the stamp 30 s before ten.
    file.lastActivity = 470000;
    file.save();
    EXPECT_EQ(TempDeviceRoot::readFile(native()), sessionBytes(0x01020304, int32_t(tenOClock - 30)));
    struct stat info {};
    ASSERT_EQ(::stat(native().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // The same boot, 10 s later: the activity lies 40 s back.
    clock.seconds = tenOClock + 10;
    clock.ticks = 510000;
    cache::SessionFile same(path(), clock);
    same.load();
    EXPECT_EQ(same.sessionId, 0x01020304u);
    // 510000 less 40 s gives the original tick again.
    EXPECT_EQ(same.lastActivity, 470000u);

    // Rebooted at 10:05:00 and up for 60 s: 330 s elapsed exceed the tick count.
    clock.seconds = tenOClock + 300;
    clock.ticks = 60000;
    cache::SessionFile rebooted(path(), clock);
    rebooted.load();
    EXPECT_EQ(rebooted.sessionId, 0x01020304u);
    // Taking 330000 ms from a tick count of 60000 would fall below zero, so the activity becomes 0
    // while the id is kept.
    EXPECT_EQ(rebooted.lastActivity, 0u);
}

TEST_F(SessionFileFixture, MissingFileChangesNothing)
{
    cache::SessionFile file(path(), clock);
    file.sessionId = 7;
    file.lastActivity = 9;
    file.load();
    EXPECT_EQ(file.sessionId, 7u);
    EXPECT_EQ(file.lastActivity, 9u);
}

// Damaged files are deleted and leave no session; short ones never read past their end.
TEST_F(SessionFileFixture, DamagedFilesAreDeletedAndClearTheSession)
{
    std::string good = sessionBytes(5, int32_t(tenOClock));
    const std::string cases[] = {
        "", "ASD", good.substr(0, 12), sessionBytes(5, int32_t(tenOClock), 2), "XSDS" + good.substr(4),
        good.substr(0, 5), std::string(5000, 'A'),
    };
    clock.seconds = tenOClock;
    // With these clocks an intact file would load id 5 and tick 100000, so the zeros below come
    // from the damage alone.
    clock.ticks = 100000;
    for (const std::string& bytes : cases) {
        SCOPED_TRACE(bytes.size());
        // Written anew for each case, since loading deletes it.
        root.writeFile(native(), bytes);
        cache::SessionFile file(path(), clock);
        // Values other than zero show that load clears them rather than leaving them as it does
        // for a missing file.
        file.sessionId = 3;
        file.lastActivity = 4;
        file.load();
        EXPECT_EQ(file.sessionId, 0u);
        EXPECT_EQ(file.lastActivity, 0u);
        EXPECT_FALSE(std::filesystem::exists(native()));
    }
}

}
