/*
 * Checks how an azimuth becomes a compass point and how that point's name reaches the user. The
 * index computed from the azimuth picks an entry in the short or long name table, and the
 * translator turns the entry's English text into the current language. The first two tests expect
 * the English names, while the last one loads a German catalogue built on the spot.
 */
#include "gps/CompassNames.h"

#include "os/formats/MOFile.h"
#include "os/TempDeviceRoot.h"
#include "os/text/Locale.h"
#include "os/text/Translator.h"
#include "support/Text.h"
#include "support/Tools.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>

namespace compassnamestest {

std::string shortNameOf(double azimuth)
{
    os::String out;
    return utf8(StaticText::translate(cardinalDirectionShortNames[compassPointIndex(azimuth)], out));
}

TEST(CompassNamesTest, AzimuthsShownAsCompassPoints)
{
    struct Case {
        double azimuth;
        const char* name;
    };
    // A sector is 45 degrees wide, centred on its point, and its lower bound belongs to it: 22.4
    // is still N, 22.5 is NE. Other turns wrap round, so 742.5 - 720 = 22.5 gives NE and -22.6 +
    // 360 = 337.4 gives NW. NAN falls back to N.
    const Case cases[] = {
        {0.0, "N"},     {22.4, "N"},    {22.5, "NE"},   {67.4, "NE"},  {90.0, "E"},   {180.0, "S"},
        {247.5, "W"},   {315.0, "NW"},  {337.4, "NW"},  {337.5, "N"},  {359.9, "N"},  {360.0, "N"},
        {-22.4, "N"},   {-22.6, "NW"},  {-90.0, "W"},   {-720.0, "N"}, {742.5, "NE"}, {NAN, "N"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shortNameOf(c.azimuth), c.name) << c.azimuth;
}

TEST(CompassNamesTest, TablesInClockwiseOrder)
{
    const char* shortNames[] = {"N", "NE", "E", "SE", "S", "SW", "W", "NW"};
    const char* longNames[] = {"North", "Northeast", "East", "Southeast",
                               "South", "Southwest", "West", "Northwest"};
    // Both tables share one index, so an entry out of step would pair a short name with the wrong
    // long one.
    for (uint32_t i = 0; i < compassPointCount; ++i) {
        EXPECT_EQ(utf8(os::String(cardinalDirectionShortNames[i].text)), shortNames[i]);
        EXPECT_EQ(utf8(os::String(cardinalDirectionNames[i].text)), longNames[i]);
        EXPECT_EQ(cardinalDirectionShortNames[i].context, nullptr);
        EXPECT_EQ(cardinalDirectionNames[i].context, nullptr);
    }
}

TEST(CompassNamesTest, NamesComeOutTranslated)
{
    if (!onPath("msgfmt"))
        GTEST_SKIP() << "msgfmt (GNU gettext) is not on PATH; scripts/setup installs it";
    TempDeviceRoot root;
    const std::string folder = root.native("lang");
    root.makeFolder(folder);
    std::ofstream(folder + "/de_DE.po") << "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                                           "msgid \"NE\"\nmsgstr \"NO\"\n\nmsgid \"Northeast\"\nmsgstr \"Nordost\"\n";
    ASSERT_EQ(run("msgfmt -o " + quote(folder + "/de_DE.mo") + " " + quote(folder + "/de_DE.po")), 0);
    os::Locale& locale = *os::Locale::instance();
    // The locale is a shared instance, so its language is kept here and set back at the end.
    const uint16_t saved = locale.languageId();
    locale.setLanguage(1031);
    ASSERT_TRUE(os::Translator::instance().load(locale, os::MOFileFolder(os::Path(os::String(u"\\lang")))));
    os::String out;
    EXPECT_EQ(utf8(StaticText::translate(cardinalDirectionShortNames[1], out)), "NO");
    EXPECT_EQ(utf8(StaticText::translate(cardinalDirectionNames[1], out)), "Nordost");
    // Without a translation the English text is shown.
    EXPECT_EQ(utf8(StaticText::translate(cardinalDirectionNames[2], out)), "East");
    locale.setLanguage(saved);
}

}  // namespace compassnamestest
