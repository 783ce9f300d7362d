/*
 * Checks what GpsLog writes to gps_log.txt by reading the file back and converting it with iconv.
 * Between create() and destroy(), a source's reports and direct write() and gpsLog() calls go to
 * the same file, and each create() that is switched on appends a new header. Every test sets up a
 * TempDeviceRoot first, since the file is looked for under it.
 */
#include "gps/GpsLog.h"

#include "gps/GpsFix.h"
#include "gps/GpsSource.h"
#include "os/TempDeviceRoot.h"
#include "support/CommandOutput.h"
#include "support/Tools.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <thread>

namespace gpslogtest {

// Overrides name() and nothing else, so the log lines have to come from the base class's own
// report methods.
class QuietSource : public GpsSource {
public:
    os::String name() override { return os::String(u"Quiet"); }
};

TEST(GpsLogTest, StatusesAndReportsWithoutPositionAsUtf16LinesAppendedAcrossRuns)
{
    TempDeviceRoot root;
    const std::string file = root.native("gps_log.txt");
    QuietSource source;
    GpsLog::create(true, os::String(u"7.5.0"));
    source.reportStatus(os::String(u"Connected (over GPS API)."));
    source.reportPosition(GpsFix(GpsFix::NoPosition), 0xFFFFFFFF);
    GpsLog::destroy();
    GpsLog::create(true, os::String(u"7.5.1"));
    source.reportStatus(os::String(u"Ünïcode"));
    GpsLog::destroy();

    const std::string bytes = TempDeviceRoot::readFile(file);
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
    // One byte-order mark for both runs.
    EXPECT_EQ(bytes.find("\xFF\xFE", 2), std::string::npos);
    if (onPath("file")) {
        EXPECT_NE(commandOutput("file -b " + quote(file)).find("UTF-16, little-endian text, with CRLF line terminators"),
            std::string::npos);
    }
    ASSERT_TRUE(onPath("iconv"));
    // Naming the byte order makes iconv keep the mark as a character, which is why the pattern
    // starts with its UTF-8 bytes EF BB BF.
    const std::string text = commandOutput("iconv -f UTF-16LE -t UTF-8 " + quote(file));
    const std::string stamp = "[0-9]{2}:[0-9]{2}:[0-9]{2}@[0-9]{4}> ";
    const std::regex layout("\xEF\xBB\xBF-----------------------\r\n" + stamp + "Version: 7\\.5\\.0\r\n" + stamp +
        "Today: [0-9]+-[0-9]+-[0-9]{2}\r\n" + stamp + "STATUS: Connected \\(over GPS API\\)\\.\r\n" + stamp +
        "No position info reported\\.\r\n-----------------------\r\n" + stamp + "Version: 7\\.5\\.1\r\n" + stamp +
        "Today: [^\r]*\r\n" + stamp + "STATUS: Ünïcode\r\n");
    EXPECT_TRUE(std::regex_match(text, layout)) << text;
}

TEST(GpsLogTest, MillisecondsShowWithFourDigits)
{
    TempDeviceRoot root;
    GpsLog::create(true, os::String(u"v"));
    GpsLog::write(os::String(u"x"));
    GpsLog::destroy();
    const std::string text = commandOutput("iconv -f UTF-16LE -t UTF-8 " + quote(root.native("gps_log.txt")));
    std::smatch m;
    ASSERT_TRUE(std::regex_search(text, m, std::regex("@([0-9]+)> x\r\n"))) << text;
    // Milliseconds end at 999, so the first of the four digits is a zero: 5 shows as 0005.
    EXPECT_EQ(m[1].length(), 4);
    EXPECT_EQ(utf8(os::String::format(u"%04d", 5)), "0005");
}

TEST(GpsLogTest, OffWritesNothingAndThreadsNeverInterleave)
{
    TempDeviceRoot root;
    QuietSource source;
    GpsLog::create(false, os::String(u"v"));
    source.reportStatus(os::String(u"ignored"));
    GpsLog::destroy();
    gpsLog(u"no holder %d", 1);
    EXPECT_FALSE(std::filesystem::exists(root.native("gps_log.txt")));

    GpsLog::create(true, os::String(u"v"));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i)
                gpsLog(u"thread %d line %d of a longer text to write", t, i);
        });
    for (std::thread& thread : threads)
        thread.join();
    // All writers have been joined by now, so no line can arrive after the log is gone.
    GpsLog::destroy();
    const std::string text = commandOutput("iconv -f UTF-16LE -t UTF-8 " + quote(root.native("gps_log.txt")));
    // A torn or mixed line does not match, and neither do the header lines, so 4 threads times 200
    // lines give 800 only if each was written whole.
    const std::regex line("[0-9:]{8}@[0-9]{4}> thread [0-3] line [0-9]+ of a longer text to write\r\n");
    size_t count = 0;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator(); ++it)
        ++count;
    EXPECT_EQ(count, 800u);
}

}  // namespace gpslogtest
