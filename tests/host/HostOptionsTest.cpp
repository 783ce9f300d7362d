/*
 * Exercises the host's command line parser, both in what it fills in and in what it refuses.
 * Accepted arguments go through one helper that hands back the resulting options; refused ones
 * call the parser directly and look for a fragment of its error text, so the wording around that
 * fragment may change freely. The last test holds the usage text against a list of option names
 * kept here by hand, so a new option has to be added to it.
 */
#include "host/HostOptions.h"

#include <gtest/gtest.h>

namespace {

using host::HostOptions;
using host::parseHostOptions;

// EXPECT_TRUE does not end the test: on a refusal the parser's error is printed and the caller's
// checks still run on whatever was filled in.
HostOptions parsed(const std::vector<std::string>& arguments)
{
    HostOptions options;
    std::string error;
    EXPECT_TRUE(parseHostOptions(arguments, options, error)) << error;
    return options;
}

TEST(HostOptionsTest, DefaultsArePhoneSizedWindowWithoutExtras)
{
    HostOptions options = parsed({});
    EXPECT_FALSE(options.headless);
    EXPECT_EQ(options.width, 480);
    EXPECT_EQ(options.height, 800);
    // A negative time means the option was not given. The command line cannot ask for one with
    // --run-for, since -1 is refused below.
    EXPECT_LT(options.runFor, 0);
    EXPECT_LT(options.closeAfter, 0);
    EXPECT_EQ(options.gpsSpeed, 1);
    EXPECT_TRUE(options.root.empty());
    EXPECT_TRUE(options.touches.empty());
}

TEST(HostOptionsTest, ValuesAreTakenSeparatedOrAfterEquals)
{
    HostOptions options = parsed({"--headless", "--size", "320x240", "--root=/tmp/r", "--screenshot", "a.png",
                                  "--dump-frame=a.raw", "--run-for", "2.5", "--gps", "t.nmea", "--gps-speed=4",
                                  "--sound", "s.wav", "--contacts", "c.vcf", "--open-urls", "--library", "lib.so",
                                  "--content", "c", "--touch", "10,20", "--touch=0,239", "--fit-log", "fit.txt"});
    EXPECT_TRUE(options.headless);
    EXPECT_EQ(options.width, 320);
    EXPECT_EQ(options.height, 240);
    EXPECT_EQ(options.root, "/tmp/r");
    EXPECT_EQ(options.screenshot, "a.png");
    EXPECT_EQ(options.dumpFrame, "a.raw");
    EXPECT_EQ(options.fitLog, "fit.txt");
    EXPECT_DOUBLE_EQ(options.runFor, 2.5);
    EXPECT_EQ(options.gps, "t.nmea");
    EXPECT_DOUBLE_EQ(options.gpsSpeed, 4);
    EXPECT_EQ(options.sound, "s.wav");
    EXPECT_EQ(options.contacts, "c.vcf");
    EXPECT_TRUE(options.openUrls);
    EXPECT_EQ(options.library, "lib.so");
    EXPECT_EQ(options.content, "c");
    // Repeated --touch options add up in the order given. ASSERT, because the indexing below needs
    // both entries. Row 239 is the last one of a 240 high screen.
    ASSERT_EQ(options.touches.size(), 2u);
    EXPECT_EQ(options.touches[0].x, 10);
    EXPECT_EQ(options.touches[0].y, 20);
    EXPECT_EQ(options.touches[1].y, 239);
}

TEST(HostOptionsTest, WindowOptionsParse)
{
    HostOptions options = parsed({"--close-after", "3"});
    EXPECT_DOUBLE_EQ(options.closeAfter, 3);
    EXPECT_TRUE(parsed({"-h"}).help);
    // Help wins over checks of the other options.
    EXPECT_TRUE(parsed({"--touch", "9999,9999", "--help"}).help);
}

TEST(HostOptionsTest, BadCommandLinesAreRefusedWithTheirReason)
{
    struct Case {
        std::vector<std::string> arguments;
        const char* reason;
    };
    // Touches count from 0, so at the default width of 480 the last column is 479 and 480,10 falls
    // outside. 12345678901 does not fit in 32 bits.
    const Case cases[] = {
        {{"--bogus"}, "unknown option"},
        {{"--size"}, "needs a value"},
        {{"--size", "480"}, "WxH"},
        {{"--size", "0x800"}, "WxH"},
        {{"--size", "480x-1"}, "WxH"},
        {{"--size", "9000x800"}, "WxH"},
        {{"--size", "12345678901x2"}, "WxH"},
        {{"--run-for", "-1"}, "seconds"},
        {{"--run-for", "soon"}, "seconds"},
        {{"--run-for", "inf"}, "seconds"},
        {{"--gps-speed", "0"}, "factor"},
        {{"--gps-speed", "5000"}, "factor"},
        {{"--headless", "--touch", "5"}, "X,Y"},
        {{"--headless", "--touch", "480,10"}, "outside the screen"},
        {{"--touch", "1,1"}, "needs --headless"},
        {{"--headless", "--close-after", "1"}, "needs a window"},
        {{"--headless=yes"}, "takes no value"},
        {{"--root="}, "non-empty"},
    };
    for (const Case& c : cases) {
        HostOptions options;
        std::string error;
        EXPECT_FALSE(parseHostOptions(c.arguments, options, error)) << c.arguments[0];
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.arguments[0] << ": " << error;
    }
}

TEST(HostOptionsTest, UsageListsEveryOption)
{
    std::string usage = host::hostUsage();
    for (const char* option : {"--help", "--headless", "--size", "--library", "--root", "--content", "--screenshot",
                               "--dump-frame", "--run-for", "--close-after", "--touch", "--gps", "--gps-speed",
                               "--sound", "--contacts", "--open-urls", "--fit-log"})
        EXPECT_NE(usage.find(option), std::string::npos) << option;
}

}
