/*
 * Checks the lookup tables for symbol, cloud and precipitation names, the wind and cloud classes,
 * and the packing of coordinates and integers into bytes. The names are tested against a catalogue
 * generated during the test, and the table sources are scanned by xgettext to show that
 * translators would be offered the same texts. The packing is compared with Python programs that
 * read the inputs as lines and print their answers in the same order. The name tests share a
 * fixture that puts the language back afterwards, because locale and translator are process-wide
 * instances.
 */
#include "os/formats/MOFile.h"
#include "os/TempDeviceRoot.h"
#include "os/io/Path.h"
#include "os/text/Locale.h"
#include "os/text/Translator.h"
#include "render/tables/BytePacking.h"
#include "render/tables/WaypointSymbols.h"
#include "render/tables/WeatherClasses.h"
#include "skin/images/ImageNameRegistry.h"
#include "support/Text.h"
#include "support/Tools.h"
#include "tests/render/PeerProcess.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace render {
namespace {

// One list serves both to write the test catalogue and to judge what xgettext finds, so a name
// added to a table is covered by both tests without further changes.
std::vector<std::string> allCatalogueTexts()
{
    std::vector<std::string> texts;
    for (uint32_t i = 0; i < waypointSymbolCount; ++i)
        texts.push_back(utf8(os::String(waypointSymbolNames[i])));
    for (const os::Char* name : cloudClassNames)
        texts.push_back(utf8(os::String(name)));
    for (const os::Char* name : precipitationClassNames)
        texts.push_back(utf8(os::String(name)));
    return texts;
}

// A bare quote would end the msgid early and a bare backslash would start an escape, so both get a
// backslash in front. Other characters pass unchanged.
std::string poEscaped(const std::string& text)
{
    std::string out;
    for (char c : text)
        out += (c == '"' || c == '\\') ? std::string("\\") + c : std::string(1, c);
    return out;
}

// Loads a German catalogue from a test .po built by msgfmt, every text translated as
// "[de] text"; back to English at the end.
class RenderTablesTest : public ::testing::Test {
protected:
    // The locale goes back first, because the translator takes its language from it. The
    // destructor's body runs before the members are destroyed, so the temporary folder still
    // exists at this point.
    ~RenderTablesTest() override
    {
        os::Locale::instance()->setLanguage(m_savedLanguage);
        os::Translator::instance().setLanguage(*os::Locale::instance(), os::MOFileFolder(os::Path()));
    }
    // Returns false when msgfmt is missing or the catalogue cannot be loaded.
    bool loadGerman()
    {
        if (!onPath("msgfmt"))
            return false;
        const std::string folder = m_root.native("lang");
        m_root.makeFolder(folder);
        std::ofstream po(folder + "/de_DE.po");
        // The entry with the empty msgid is the catalogue's header; it declares the character set
        // for the texts that follow.
        po << "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n";
        for (const std::string& text : allCatalogueTexts())
            po << "msgid \"" << poEscaped(text) << "\"\nmsgstr \"[de] " << poEscaped(text) << "\"\n\n";
        // Closing flushes the stream; msgfmt runs as another process and would otherwise read a
        // file cut short.
        po.close();
        EXPECT_EQ(run("msgfmt -o " + quote(folder + "/de_DE.mo") + " " + quote(folder + "/de_DE.po")), 0);
        // The locale must be switched to German before the load, which picks the catalogue by the
        // locale it is given. The path \lang is the device's name for the folder created above.
        os::Locale::instance()->setLanguage(1031);
        return os::Translator::instance().load(*os::Locale::instance(), os::MOFileFolder(os::Path(os::String(u"\\lang"))));
    }

    TempDeviceRoot m_root;
    // Read when the fixture is built, before a test can change the language.
    uint16_t m_savedLanguage = os::Locale::instance()->languageId();
};

TEST_F(RenderTablesTest, SymbolAndWeatherNamesComeTranslatedFromTheCatalogue)
{
    if (!onPath("msgfmt"))
        GTEST_SKIP() << "msgfmt (GNU gettext) missing";
    ASSERT_TRUE(loadGerman());
    os::String out;
    for (uint16_t i = 0; i < waypointSymbolCount; ++i) {
        waypointSymbolName(i, out);
        EXPECT_EQ(utf8(out), "[de] " + utf8(os::String(waypointSymbolNames[i]))) << i;
    }
    waypointSymbolName(0, out);
    EXPECT_EQ(utf8(out), "[de] Anchor");
    waypointSymbolName(18, out);
    EXPECT_EQ(utf8(out), "[de] Waypoint");
    waypointSymbolName(220, out);
    EXPECT_EQ(utf8(out), "[de] Triangle, Red");
    // 220 is the last symbol, so 221 is the first index past the table. Such an index must leave
    // the string as it was, which the preset text shows.
    for (uint16_t past : {uint16_t(221), uint16_t(0xFFFF)}) {
        out = u"kept";
        waypointSymbolName(past, out);
        EXPECT_EQ(utf8(out), "kept") << past;
    }

    struct Case {
        int32_t kind;
        float amount;
        const char* name;
    };
    // The lower bounds 0.2, 10 and 50 belong to the stronger class, so 49.9 is still heavy rain
    // and 50 a cloudburst. Kinds other than 1 and 2 give no precipitation whatever the amount. A
    // NaN or negative amount counts as none, and infinity falls into the top class.
    const Case cases[] = {
        {1, 0.19f, "No precipitation"}, {1, 0.2f, "Rain"},          {1, 10, "Heavy rain"},
        {1, 49.9f, "Heavy rain"},       {1, 50, "Cloudburst"},      {2, 0.1f, "No precipitation"},
        {2, 9.9f, "Snow"},              {2, 10, "Heavy snow"},      {2, 50, "Very heavy snow"},
        {0, 80, "No precipitation"},    {3, 80, "No precipitation"}, {1, NAN, "No precipitation"},
        {2, -5, "No precipitation"},    {1, INFINITY, "Cloudburst"},
    };
    for (const Case& c : cases) {
        ForecastPeriod period;
        period.precipitationKind = c.kind;
        period.precipitationAmount = c.amount;
        precipitationName(period, out);
        EXPECT_EQ(utf8(out), std::string("[de] ") + c.name) << c.kind << " " << c.amount;
    }
    ForecastPeriod cloudy;
    // 60 lies in the third quarter, 50 to 74, which is cloud class 2.
    cloudy.cloudCover = 60;
    cloudName(cloudy, out);
    EXPECT_EQ(utf8(out), "[de] Cloudy");
}

TEST_F(RenderTablesTest, TheExtractorFindsEveryCatalogueText)
{
    if (!onPath("xgettext"))
        GTEST_SKIP() << "xgettext (GNU gettext) missing";
    const std::string dir = std::string(KESTRUN_SOURCE_DIR) + "/render/tables/";
    const std::string pot = m_root.native("tables.pot");
    // The two keywords are the macros that mark the table texts. Without --omit-header the
    // header's empty msgid would end up in the set found below and spoil the comparison.
    ASSERT_EQ(run("xgettext --language=C++ --from-code=UTF-8 --keyword=KESTRUN_MSGID --keyword=KESTRUN_WEATHER_MSGID "
                  "--omit-header -o " + quote(pot) + " " + quote(dir + "WaypointSymbols.cpp") + " " +
                  quote(dir + "WeatherClasses.cpp")),
              0);
    std::ifstream in(pot);
    std::set<std::string> found;
    std::string line;
    // Cuts off the seven characters up to the opening quote, and the closing quote: a line for
    // Rain has 12 characters, and 12 - 8 = 4 are kept.
    while (std::getline(in, line))
        if (line.rfind("msgid \"", 0) == 0)
            found.insert(line.substr(7, line.size() - 8));
    // Compared in escaped form, as the template has them. Sets ignore order and repeats, and
    // equality catches a table text that lacks its macro as well as a marked text missing from the
    // tables.
    std::set<std::string> wanted;
    for (const std::string& text : allCatalogueTexts())
        wanted.insert(poEscaped(text));
    EXPECT_EQ(found, wanted);
}

TEST(WeatherClassesTest, SectorsAndCloudClassesAtTheirBounds)
{
    struct Sector {
        uint16_t degrees;
        uint32_t sector;
    };
    // Sectors are 45 degrees wide and centred on multiples of 45: 22 is still sector 0, 23 begins
    // sector 1, and from 338 the circle returns to 0. Values of 360 and above are not folded back
    // but give 7.
    for (const Sector& s : {Sector{0, 0}, Sector{22, 0}, Sector{23, 1}, Sector{67, 1}, Sector{68, 2}, Sector{112, 2},
                            Sector{113, 3}, Sector{157, 3}, Sector{158, 4}, Sector{202, 4}, Sector{203, 5},
                            Sector{247, 5}, Sector{248, 6}, Sector{292, 6}, Sector{293, 7}, Sector{337, 7},
                            Sector{338, 0}, Sector{359, 0}, Sector{360, 7}, Sector{65535, 7}}) {
        ForecastPeriod p;
        p.windDirection = s.degrees;
        EXPECT_EQ(windSector(p), s.sector) << s.degrees;
    }
    struct Cloud {
        uint8_t percent;
        uint32_t cls;
    };
    // Classes change at 25, 50 and 75 percent, and values beyond 100 stay in the last class.
    for (const Cloud& c : {Cloud{0, 0}, Cloud{24, 0}, Cloud{25, 1}, Cloud{49, 1}, Cloud{50, 2}, Cloud{74, 2},
                           Cloud{75, 3}, Cloud{100, 3}, Cloud{255, 3}}) {
        ForecastPeriod p;
        p.cloudCover = c.percent;
        EXPECT_EQ(cloudClass(p), c.cls) << int(c.percent);
    }
}

// numpy's form of the quantisation: the fraction in float32, scaled in float64, truncated.
const char* numpyQuantize = R"(
import numpy as np, sys
for line in sys.stdin.read().split('\n'):
    if not line.strip():
        continue
    x, lo, hi, bits = line.split()
    x, lo, hi, bits = np.float32(x), np.float32(lo), np.float32(hi), int(bits)
    if lo > hi:
        lo, hi = hi, lo
    if lo == hi or x < lo:
        print(0)
        continue
    f = np.float32((x - lo) / (hi - lo))
    v = int(np.float64(f) * 2147483648.0)
    print(v >> (31 - bits))
)";

TEST(BytePackingTest, QuantisationEqualsNumpysFormula)
{
    std::ostringstream input;
    std::vector<std::string> lines;
    const float values[] = {-180, -179.99f, -90, -0.5f, 0, 0.000001f, 1e-3f, 13.377f, 89.99f, 90, 179.9999f, 180};
    // Besides two ordinary ranges there is a reversed one, which must work like its mirror image,
    // and an empty one, which must give 0 without dividing by zero.
    for (float x : values)
        for (auto [lo, hi] : {std::pair<float, float>{-180, 180}, {-90, 90}, {180, -180}, {5, 5}})
            for (uint32_t bits : {0u, 1u, 16u, 26u, 31u}) {
                // The Python form has no upper limit, so values above the range are left out here
                // and the clamping is checked by hand at the end.
                if (x > std::max(lo, hi))
                    continue;
                std::ostringstream line;
                // Nine significant digits are enough for a float to survive the way through text
                // unchanged, so both sides compute from the same value.
                line.precision(9);
                line << x << ' ' << lo << ' ' << hi << ' ' << bits;
                lines.push_back(line.str());
                input << line.str() << '\n';
            }
    const std::string peer = runPythonPeer(numpyQuantize, input.str());
    if (peer.empty())
        GTEST_SKIP() << "python3-numpy missing";
    std::istringstream answers(peer);
    for (const std::string& line : lines) {
        std::istringstream q(line);
        float x, lo, hi;
        uint32_t bits;
        q >> x >> lo >> hi >> bits;
        uint64_t want = 0;
        ASSERT_TRUE(answers >> want) << line;
        EXPECT_EQ(quantizeCoordinate(x, lo, hi, bits), want) << line;
    }
    // Halfway is the fraction 0.5, scaled to 1 << 30; shifting by 31 - 26 = 5 leaves 1 << 25.
    EXPECT_EQ(quantizeCoordinate(0, -180, 180, 26), 1u << 25);
    EXPECT_EQ(quantizeCoordinate(-180, -180, 180, 26), 0u);
    // The upper bound itself gives 1 << 26, one more than 26 bits can hold, so a caller must allow
    // for that value.
    EXPECT_EQ(quantizeCoordinate(180, -180, 180, 26), 1u << 26);
    // NaN gives 0, while a value far above the range is held at the upper bound's result.
    EXPECT_EQ(quantizeCoordinate(NAN, -180, 180, 26), 0u);
    EXPECT_EQ(quantizeCoordinate(1e30f, -180, 180, 26), 1u << 26);
}

// Python's struct packing of the same values, as hexadecimal.
const char* structPacking = R"(
import struct, sys
for line in sys.stdin.read().split():
    v = int(line)
    print(struct.pack('<I', v).hex() + ' ' + struct.pack('<H', v & 0xFFFF).hex())
)";

// The high half of a byte comes first, in lower case, as Python's hex() prints it.
std::string hexOf(const uint8_t* bytes, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

TEST(BytePackingTest, WritersEqualPythonsStruct)
{
    const uint32_t values[] = {0, 1, 0x70, 70000, 0x12345678, 0xFFFF, 0x10000, 0x80000000u, 0xFFFFFFFFu};
    std::ostringstream input;
    for (uint32_t v : values)
        input << v << '\n';
    const std::string peer = runPythonPeer(structPacking, input.str());
    // Needs no more than Python's standard library, so an empty answer is a failure here and not a
    // reason to skip.
    ASSERT_FALSE(peer.empty());
    std::istringstream answers(peer);
    for (uint32_t v : values) {
        // The filling shows a write past the end: after four and two bytes, buffer[6] must still
        // be 0xAA.
        uint8_t buffer[8] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
        // Each writer returns the position after its last byte, so calls can be chained; the
        // second one starts where the first stopped.
        uint8_t* end32 = putUInt32LE(buffer, v);
        EXPECT_EQ(end32, buffer + 4);
        uint8_t* end16 = putUInt16LE(end32, v);
        EXPECT_EQ(end16, buffer + 6);
        EXPECT_EQ(buffer[6], 0xAA);
        std::string want32, want16;
        answers >> want32 >> want16;
        EXPECT_EQ(hexOf(buffer, 4), want32) << v;
        EXPECT_EQ(hexOf(buffer + 4, 2), want16) << v;
    }
    uint8_t two[2];
    // The upper bits are dropped: 70000 is 0x11170, of which 0x1170 is stored, low byte first.
    putUInt16LE(two, 70000);
    EXPECT_EQ(two[0], 0x70);
    EXPECT_EQ(two[1], 0x11);
}

}  // namespace
}  // namespace render
