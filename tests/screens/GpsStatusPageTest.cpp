// The satellites page over a hub with one scripted receiver: the position, altitude and fix
// texts for the validity bits a fix carries, the receiver's status, the signal bars of an
// injected sky of 40 satellites (32 kept, the ones without signal left out, the strongest
// bar full height), the sky view's placement, a bar area too narrow for a bar, and the
// painted page in portrait and landscape against reviewed pictures.

#include "gps/GeoidGrid.h"
#include "gps/GpsFix.h"
#include "gps/GpsHub.h"
#include "gps/ValueFormat.h"
#include "screens/gauges/GpsStatusPage.h"
#include "skin/images/ImageNameRegistry.h"
#include "support/PageContextFixture.h"
#include "support/GpsRecording.h"
#include "support/SettingsFileTest.h"
#include "support/Text.h"
#include "support/Tools.h"
#include "tests/ui/GoldenPicture.h"
#include "ui/ScreenFixture.h"
#include "ui/settings/Settings.h"
#include "ui/settings/SettingsRegistry.h"
#include "ui/widgets/Label.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace gpsstatuspagetest {

namespace {

struct Orientation {
    int32_t width;
    int32_t height;
    const char* name;
};

// A hub whose default source is one scripted receiver; the test plays the application
// thread.
struct SkyRig {
    gpstest::CountingPort port;
    gpstest::ScriptedSource source{u"Test GPS"};
    gpstest::FixedProvider provider{source};
    GpsHub hub{&port};

    SkyRig()
    {
        hub.addProvider(&provider);
        hub.attach();
    }
    ~SkyRig() { hub.detach(); }
    void fix(const GpsFix& fix)
    {
        source.reportPosition(fix, 0xFFFFFFFF);
        port.deliver();
    }
    void status(const char16_t* text)
    {
        source.reportStatus(os::String(text));
        port.deliver();
    }
    void sky(const std::vector<GpsSatellite>& satellites)
    {
        hub.postSatellites(&source, satellites.data(), uint32_t(satellites.size()));
        port.deliver();
    }
};

GpsSatellite satellite(int32_t id, int32_t signal, int32_t state)
{
    GpsSatellite s;
    s.words[0] = id;
    s.words[1] = 45;
    s.words[2] = 120;
    s.words[3] = signal;
    s.words[4] = state;
    return s;
}

// 40 satellites: every fifth without signal, one with the largest id and signal the
// receiver's words allow, the odd ones used in the fix; the last eight are past the 32 kept.
std::vector<GpsSatellite> fortySatellites()
{
    std::vector<GpsSatellite> sky;
    for (int32_t i = 0; i < 40; ++i) {
        int32_t signal = i % 5 == 0 ? 0 : 10 + i;
        int32_t id = i + 1;
        if (i == 7) {
            id = 0xFFFF;
            signal = 0xFFFF;
        }
        if (i == 3)
            id = 0;
        sky.push_back(satellite(id, signal, i % 2));
    }
    return sky;
}

GpsFix fullFix()
{
    GpsFix fix(GpsFix::TimeValid | GpsFix::PositionValid | GpsFix::AltitudeValid | GpsFix::QualityValid |
               GpsFix::HorizontalAccuracyValid);
    fix.latitude = 50.0875f;
    fix.longitude = 14.4213f;
    fix.altitude = 312.0f;
    fix.quality = 3;
    fix.horizontalAccuracy = 4.6f;
    fix.time = os::DateTime(2024, 5, 1, 10, 0, 0, 0, true);
    return fix;
}

class GpsStatusPageTest : public ScreenFixture {
protected:
    void SetUp() override
    {
        ScreenFixture::SetUp();
        restartSettingsFile(root, "");
        // The coordinate and unit formats of a fresh start, whatever ran before.
        refreshFormatOptions();
    }
    void TearDown() override
    {
        closePage();
        SettingsRegistry::destroy();
        Settings::destroy();
        ScreenFixture::TearDown();
    }
    gauges::GpsStatusPage& open(int32_t width = 480, int32_t height = 800)
    {
        page = std::make_unique<gauges::GpsStatusPage>(pages.context(), state, 0, &rig.hub);
        page->onCreate();
        page->layout(width, height);
        // GPS on: the page's channel gets the scripted receiver.
        if (!rig.hub.isRunning()) {
            rig.hub.start(&rig.source);
            rig.port.deliver();
        }
        return *page;
    }
    void closePage()
    {
        if (page) {
            page->onClose();
            page.reset();
        }
    }
    void paint(int32_t width = 480, int32_t height = 800)
    {
        os::Canvas canvas(os::format32, width, height);
        page->paint(canvas);
    }
    static std::string text(const ui::Label* label) { return label ? utf8(label->text()) : "<none>"; }

    MainPageState state;
    test_support::PageContextFixture pages{cache};
    SkyRig rig;
    std::unique_ptr<gauges::GpsStatusPage> page;
};

}  // namespace

// The four rows for the bits a fix carries: "-" for each missing value, the altitude above
// the geoid unless the receiver gave its own geoid height, accuracy before HDOP, and "-" as
// the quality of a fix that has an accuracy but no quality.
TEST_F(GpsStatusPageTest, TheRowsShowWhatTheFixCarries)
{
    open();
    paint();
    EXPECT_EQ(text(page->latitudeLabel()), "-");
    EXPECT_EQ(text(page->longitudeLabel()), "-");
    EXPECT_EQ(text(page->altitudeLabel()), "-");
    EXPECT_EQ(text(page->fixLabel()), "-");

    // 0 N 80 E: the geoid lies 102 m below the ellipsoid.
    ASSERT_FLOAT_EQ(geoidHeight(0.0f, 80.0f), -102.0f);
    const uint32_t position = GpsFix::PositionValid;
    struct Case {
        const char* name;
        uint32_t flags;
        float altitude;
        uint32_t quality;
        float accuracy;
        float hdop;
        const char* altitudeText;
        const char* fixText;
    };
    const Case cases[] = {
        {"position alone", position, 100.0f, 3, 4.6f, 1.5f, "-", "-"},
        {"altitude over the geoid", position | GpsFix::AltitudeValid, 100.0f, 3, 0, 0, "202.0 m", "-"},
        {"receiver's own geoid", position | GpsFix::AltitudeValid | GpsFix::GeoidHeightValid, 100.0f, 3, 0, 0,
         "100.0 m", "-"},
        {"altitude without position", GpsFix::AltitudeValid, 100.0f, 0, 0, 0, "100.0 m", "-"},
        {"accuracy", position | GpsFix::QualityValid | GpsFix::HorizontalAccuracyValid, 0, 3, 4.6f, 1.5f, "-",
         "3D, \u00B15 m"},
        {"accuracy wins over HDOP",
         position | GpsFix::QualityValid | GpsFix::HorizontalAccuracyValid | GpsFix::HdopValid, 0, 3, 4.6f, 1.5f,
         "-", "3D, \u00B15 m"},
        {"HDOP", position | GpsFix::QualityValid | GpsFix::HdopValid, 0, 3, 4.6f, 1.5f, "-", "3D, HDOP 1.5"},
        {"accuracy without quality", position | GpsFix::HorizontalAccuracyValid, 0, 3, 4.6f, 0, "-",
         "-, \u00B15 m"},
        {"quality alone", position | GpsFix::QualityValid, 0, 4, 0, 0, "-", "-"},
        {"unknown quality", position | GpsFix::QualityValid | GpsFix::HdopValid, 0, 0xFFFF, 0, 2.4f, "-",
         "Unknown, HDOP 2.4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GpsFix fix(c.flags);
        fix.latitude = 0.0f;
        fix.longitude = 80.0f;
        fix.altitude = c.altitude;
        fix.quality = c.quality;
        fix.horizontalAccuracy = c.accuracy;
        fix.hdop = c.hdop;
        rig.fix(fix);
        EXPECT_TRUE(page->isDirty()) << c.name;
        paint();
        EXPECT_FALSE(page->isDirty()) << c.name;
        const bool hasPosition = (c.flags & position) != 0;
        EXPECT_EQ(text(page->latitudeLabel()), hasPosition ? "N0\u00B000.000'" : "-") << c.name;
        EXPECT_EQ(text(page->longitudeLabel()), hasPosition ? "E80\u00B000.000'" : "-") << c.name;
        EXPECT_EQ(text(page->altitudeLabel()), c.altitudeText) << c.name;
        EXPECT_EQ(text(page->fixLabel()), c.fixText) << c.name;
    }
}

// Values that are not numbers show "-", never a text of NaN.
TEST_F(GpsStatusPageTest, ValuesThatAreNotNumbersShowADash)
{
    open();
    GpsFix fix(GpsFix::PositionValid | GpsFix::AltitudeValid | GpsFix::QualityValid | GpsFix::HdopValid |
               GpsFix::HorizontalAccuracyValid);
    fix.latitude = NAN;
    fix.longitude = 10.0f;
    fix.altitude = NAN;
    fix.quality = 3;
    fix.horizontalAccuracy = NAN;
    fix.hdop = NAN;
    rig.fix(fix);
    paint();
    EXPECT_EQ(text(page->latitudeLabel()), "-");
    EXPECT_EQ(text(page->longitudeLabel()), "-");
    EXPECT_EQ(text(page->altitudeLabel()), "-");
    EXPECT_EQ(text(page->fixLabel()), "-");
}

// The hub's status text on opening without a receiver, and a status change alone refreshes
// the status line at the next paint; closing unsubscribes.
TEST_F(GpsStatusPageTest, TheStatusLineFollowsTheReceiver)
{
    open();
    rig.source.reportConnectionLost();
    rig.port.deliver();
    paint();
    EXPECT_EQ(text(page->statusLabel()), "No connection to GPS receiver.");
    // Wider than the portrait screen in the status font: it wraps inside its line, which
    // stays on the screen.
    const ui::Control* line = page->statusLabel()->parent();
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(gfx::Rect::containsRect(line->getRect(), page->statusLabel()->getRect()));
    EXPECT_LE(line->getRect().maxX, 480);
    const int32_t wrappedHeight = page->statusLabel()->height();
    rig.status(u"Searching for satellites");
    EXPECT_TRUE(page->isDirty());
    EXPECT_EQ(text(page->statusLabel()), "No connection to GPS receiver.");
    paint();
    EXPECT_EQ(text(page->statusLabel()), "Searching for satellites");
    // One line for a status that fits: the longer one took more.
    EXPECT_LT(page->statusLabel()->height(), wrappedHeight);
    closePage();
    // Nothing reaches a closed page.
    rig.status(u"Fix");
}

// 40 satellites reported: the first 32 are kept, those without signal get no bar, the
// strongest bar fills the range and the others are as high as their share; yellow marks
// the ones in use. A second report reuses the bar panels.
TEST_F(GpsStatusPageTest, FortySatellitesGiveBarsForTheFirstThirtyTwoWithASignal)
{
    open();
    const std::vector<GpsSatellite> sky = fortySatellites();
    rig.sky(sky);
    EXPECT_EQ(page->satelliteCount(), 32u);
    paint();
    const gauges::SignalBars& bars = *page->signalBars();
    std::vector<std::string> expectedIds;
    for (uint32_t i = 0; i < 32; ++i)
        if (sky[i].signal() > 0)
            expectedIds.push_back(std::to_string(uint32_t(sky[i].number())));
    ASSERT_EQ(bars.records().size(), expectedIds.size());
    ASSERT_GT(bars.barWidth(), 0);
    const int32_t content = bars.width() - bars.box().horizontalPadding(0);
    const uint32_t fitting = uint32_t(content / bars.barWidth());
    const uint32_t shown = std::min<uint32_t>(uint32_t(expectedIds.size()), fitting);
    ASSERT_EQ(bars.shownCount(), shown);
    ASSERT_GT(shown, 8u) << "the strongest satellite (index 7) must be among the bars shown";
    EXPECT_EQ(bars.maxSignal(), 0xFFFF);
    SkinBox::Size inner{bars.width(), bars.height()};
    bars.box().contentSize(inner, 0);
    const int32_t range = inner.height - bars.box().bottom(0) - bars.barMinimumHeight();
    ASSERT_GT(range, 0);
    uint32_t k = 0;
    for (uint32_t i = 0; i < 32 && k < shown; ++i) {
        if (sky[i].signal() <= 0)
            continue;
        SCOPED_TRACE("bar " + std::to_string(k));
        ui::ImagePanel* bar = bars.bar(k);
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(text(bars.barLabel(k)), expectedIds[k]);
        EXPECT_EQ(bar->width(), bars.barWidth());
        EXPECT_EQ(bar->height(), bars.barMinimumHeight() + int32_t(int64_t(sky[i].signal()) * range / 0xFFFF));
        const NamedImage picture = sky[i].words[4] == 1 ? NamedImage::np_gps_yellow : NamedImage::np_gps_green;
        EXPECT_EQ(utf8(os::String(bar->stretchedKey().body.stretched.source.name)),
                  utf8(os::String(namedImage(picture).body.named.name)));
        ++k;
    }
    // Index 7 of the sky, the sixth with a signal.
    ASSERT_EQ(text(bars.barLabel(5)), "65535");
    EXPECT_EQ(bars.bar(5)->height(), bars.barMinimumHeight() + range) << "the strongest bar is full";
    EXPECT_EQ(bars.bar(0)->height(), bars.barMinimumHeight() + 11 * range / 0xFFFF);

    // Fewer satellites, one of them without signal: the panels are kept and relabelled.
    ui::ImagePanel* first = bars.bar(0);
    rig.sky({satellite(5, 20, 1), satellite(6, 0, 0), satellite(7, 40, 0)});
    paint();
    ASSERT_EQ(bars.shownCount(), 2u);
    EXPECT_EQ(bars.bar(0), first);
    EXPECT_EQ(text(bars.barLabel(0)), "5");
    EXPECT_EQ(text(bars.barLabel(1)), "7");
    EXPECT_EQ(bars.bar(1)->height(), bars.barMinimumHeight() + range);
    EXPECT_EQ(bars.bar(0)->height(), bars.barMinimumHeight() + range / 2);

    // The lost connection's empty list clears the bars.
    rig.source.reportConnectionLost();
    rig.port.deliver();
    paint();
    EXPECT_EQ(bars.shownCount(), 0u);
    EXPECT_EQ(text(page->latitudeLabel()), "-");
}

// A bar area narrower than one bar shows none; one of exactly one bar's width shows one.
TEST_F(GpsStatusPageTest, ABarAreaNarrowerThanABarShowsNoBars)
{
    gauges::SignalBars bars(nullptr, cache);
    bars.add(1, 30, false);
    bars.add(2, 0, false);
    bars.add(3, -4, true);
    bars.add(4, 60, true);
    ASSERT_EQ(bars.records().size(), 2u);
    const int32_t padding = bars.box().horizontalPadding(0);
    bars.setBounds({0, 0}, {padding + bars.barWidth() - 1, 200});
    bars.rebuild();
    EXPECT_EQ(bars.shownCount(), 0u);
    bars.setBounds({0, 0}, {padding + bars.barWidth(), 200});
    bars.rebuild();
    EXPECT_EQ(bars.shownCount(), 1u);
    EXPECT_EQ(bars.maxSignal(), 30);
    bars.clear();
    bars.rebuild();
    EXPECT_EQ(bars.shownCount(), 0u);
    EXPECT_EQ(bars.maxSignal(), 0);
}

// Markers sit centred on their azimuth and elevation, north up, the horizon on the largest
// circle that fits.
TEST_F(GpsStatusPageTest, TheSkyViewPlacesMarkersByAzimuthAndElevation)
{
    ui::Control holder(nullptr, 0);
    auto* view = new gauges::SkyView(&holder);
    struct Case {
        uint32_t azimuth;
        uint32_t elevation;
        gfx::Point at;
    };
    const Case cases[] = {
        {0, 90, {100, 50}}, {0, 0, {100, 0}},     {90, 0, {150, 50}},
        {180, 0, {100, 100}}, {270, 45, {75, 50}}, {45, 0, {135, 15}},
    };
    for (const Case& c : cases) {
        auto* marker = new ui::Control(nullptr, 0);
        marker->setBounds({0, 0}, {10, 6});
        view->addMarker(marker, c.azimuth, c.elevation);
    }
    view->setBounds({20, 30}, {200, 100});
    view->layout();
    for (uint32_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(std::to_string(c.azimuth) + " / " + std::to_string(c.elevation));
        EXPECT_EQ(view->project(c.azimuth, c.elevation), c.at);
        EXPECT_EQ(view->child(i)->origin(), (gfx::Point{20 + c.at.x - 5, 30 + c.at.y - 3}));
        EXPECT_EQ(view->child(i)->size(), (ui::ControlSize{10, 6}));
    }
}

class GpsStatusPagePictureTest : public GpsStatusPageTest, public ::testing::WithParamInterface<Orientation> {
protected:
    void SetUp() override
    {
        bridge.setSize(GetParam().width, GetParam().height);
        GpsStatusPageTest::SetUp();
        if (!onPath("compare"))
            GTEST_SKIP() << "ImageMagick is not installed";
    }
};

// The page with a fix, a status and the 40 satellites, as reviewed.
TEST_P(GpsStatusPagePictureTest, ThePageLooksAsReviewed)
{
    const Orientation o = GetParam();
    open(o.width, o.height);
    rig.status(u"Connected");
    rig.fix(fullFix());
    rig.sky(fortySatellites());
    os::Canvas canvas(os::format32, o.width, o.height);
    page->paint(canvas);
    EXPECT_GT(page->signalBars()->shownCount(), 0u);
    const std::string name = std::string("satellites_") + o.name + ".png";
    const std::string painted = goldenpicture::writeFrame(canvas, root.native(name));
    const std::string golden = std::string(KESTRUN_SOURCE_DIR "/tests/fixtures/screens/") + name;
    if (std::getenv("KESTRUN_UPDATE_GOLDEN")) {
        std::filesystem::create_directories(std::filesystem::path(golden).parent_path());
        std::filesystem::copy_file(painted, golden, std::filesystem::copy_options::overwrite_existing);
    }
    ASSERT_TRUE(std::filesystem::exists(golden)) << golden;
    EXPECT_EQ(goldenpicture::differingPixels(painted, golden), 0) << name;
}

INSTANTIATE_TEST_SUITE_P(Orientations, GpsStatusPagePictureTest,
                         ::testing::Values(Orientation{480, 800, "480x800"}, Orientation{800, 480, "800x480"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace gpsstatuspagetest
