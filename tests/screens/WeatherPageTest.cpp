// The weather page: the update it asks for when it opens, the status while it runs and
// after message 49 or the 60-second limit, the place name by interface language, the More
// cell's address (checked by python3's urllib.parse), refresh while an update runs, a page
// without weather service, and the painted page in portrait and landscape over the real
// weather service and a loopback weather server, against reviewed pictures.

#include "os/sys/HostBridge.h"
#include "os/sys/Screen.h"
#include "os/text/DateTime.h"
#include "os/text/Locale.h"
#include "render/view/MapUnits.h"
#include "screens/DataFields.h"
#include "screens/gauges/WeatherFields.h"
#include "support/PageContextFixture.h"
#include "support/NullForecastSource.h"
#include "screens/gauges/WeatherPage.h"
#include "screens/map/MainPageState.h"
#include "services/OnlinePeer.h"
#include "services/clients/Forecast.h"
#include "services/clients/WeatherService.h"
#include "support/SettingsFileTest.h"
#include "support/Text.h"
#include "support/Tools.h"
#include "tests/ui/GoldenPicture.h"
#include "ui/ScreenFixture.h"
#include "ui/settings/Settings.h"
#include "ui/settings/SettingsRegistry.h"
#include "ui/widgets/ImageButtonBase.h"
#include "ui/widgets/Label.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace weatherpagetest {

namespace {

// The screen size, the network for the weather workers and the browser the More cell
// opens, as the host would give them.
class WeatherBridge : public ScreenSizeBridge {
public:
    WeatherBridge()
        : ScreenSizeBridge(480, 800)
    {
    }
    bool isNetworkConnected() override { return true; }
    bool isNetworkCellular() override { return false; }
    void openUrl(const os::String& url) override { opened.push_back(utf8(url)); }

    std::vector<std::string> opened;
};

// Saturday, 14 March 2026, 12:05 UTC; the tests run in UTC.
const os::DateTime testNow(2026, 3, 14, 12, 5, 0, 0, true);

clients::ForecastRecord period(const os::DateTime& time, uint32_t partOfDay, int8_t temperature, uint8_t cloud)
{
    clients::ForecastRecord r;
    r.time = time;
    r.valueA = partOfDay;
    r.temperature = temperature;
    r.pressure = 1013;
    r.windSpeed = 4;
    r.windDirection = 225;
    r.cloudiness = cloud;
    return r;
}

struct Orientation {
    int32_t width;
    int32_t height;
    const char* name;
};

// What a command printed.
std::string commandOutput(const std::string& command)
{
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) != 0;)
            out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

// A forecast and the service around it as the test sets them.
class SetForecast : public NullForecastSource {
public:
    const clients::Forecast* currentForecast() override { return present ? &forecast : nullptr; }
    os::DateTime nowUtc() override { return testNow; }
    os::DateTime nowLocal() override { return testNow.toLocal(); }
    bool hasService() override { return service; }
    void requestUpdate() override
    {
        ++updates;
        last = testNow;
        present = answerAtOnce;
    }
    os::DateTime lastUpdate() override { return last; }

    clients::Forecast forecast;
    bool present = false;
    bool service = true;
    bool answerAtOnce = false;
    int updates = 0;
    os::DateTime last = os::DateTime(2026, 3, 14, 11, 0, 0, 0, true);
};

clients::Forecast townForecast(uint32_t cityId)
{
    clients::Forecast f;
    f.state = clients::Forecast::forecast;
    f.name = u"Kestrel Bay";
    f.name1049 = u"\u041A\u0435\u0441\u0442\u0440\u0435\u043B";
    f.placeId = cityId;
    for (int32_t d = 0; d < 6; ++d)
        for (uint32_t part = 0; part < 4; ++part)
            f.periods.push_back(
                period(os::DateTime(2026, 3, 14, 15, 0, 0, 0, true).addSeconds(int64_t(d) * 86400 + part * 21600),
                       part, int8_t(5 + d), uint8_t(20 * d)));
    return f;
}

class WeatherPageTest : public ScreenFixture {
protected:
    void SetUp() override
    {
        const char* zone = std::getenv("TZ");
        m_savedZone = zone ? std::make_unique<std::string>(zone) : nullptr;
        setenv("TZ", "UTC", 1);
        tzset();
        ScreenFixture::SetUp();
        restartSettingsFile(root, "");
        DataFieldSources sources;
        sources.forecast = &source;
        createDataFields(Settings::instance(), sources);
        // As once the maps are loaded.
        enableGaugeDrawing();
    }
    void TearDown() override
    {
        disableGaugeDrawing();
        closePage();
        destroyDataFields();
        SettingsRegistry::destroy();
        Settings::destroy();
        ScreenFixture::TearDown();
        if (m_savedZone)
            setenv("TZ", m_savedZone->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    gauges::WeatherPage& open(gauges::ForecastSource* over = nullptr, int32_t width = 480, int32_t height = 800)
    {
        page = std::make_unique<gauges::WeatherPage>(pages.context(), state, 0, over ? over : &source);
        page->onCreate();
        page->layout(width, height);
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
    // A touch on the middle of a control, as the dispatcher hands it to the page.
    void touch(ui::Control* control)
    {
        const gfx::Point at{control->origin().x + control->width() / 2, control->origin().y + control->height() / 2};
        page->onPointerDown(at.x, at.y);
        page->onPointerUp(at.x, at.y);
    }
    std::string status() const { return utf8(page->statusLabel()->text()); }
    std::string weekday() const { return utf8(page->weekdayLabel()->text()); }
    std::string title() const { return utf8(page->title()); }
    static std::string dateText(const os::DateTime& local)
    {
        os::String text;
        os::Locale::instance()->formatDate(local, text, 0);
        return utf8(text);
    }

    WeatherBridge network;
    MainPageState state;
    test_support::PageContextFixture pages{cache};
    SetForecast source;
    std::unique_ptr<gauges::WeatherPage> page;

private:
    std::unique_ptr<std::string> m_savedZone;
};

}  // namespace

// Opening with automatic updates asks for one: "Updating..." and the date as title until
// message 49 finds a forecast; then the place and the last update's weekday and date.
TEST_F(WeatherPageTest, AnUpdateRunsUntilMessage49BringsAForecast)
{
    open();
    EXPECT_EQ(source.updates, 1);
    EXPECT_TRUE(page->isUpdating());
    EXPECT_EQ(status(), "Updating...");
    EXPECT_EQ(title(), dateText(testNow.toLocal()));

    // A message without a forecast leaves the update running.
    EXPECT_TRUE(page->onMessage(clients::WeatherService::currentChangedMessage, 0));
    EXPECT_TRUE(page->isUpdating());
    EXPECT_EQ(status(), "Updating...");

    source.forecast = townForecast(7311);
    source.present = true;
    EXPECT_TRUE(page->onMessage(clients::WeatherService::currentChangedMessage, 0));
    EXPECT_FALSE(page->isUpdating());
    EXPECT_EQ(title(), "Kestrel Bay");
    EXPECT_EQ(weekday(), "Saturday");
    EXPECT_EQ(status(), "Last update " + dateText(testNow.toLocal()));
    EXPECT_EQ(page->updatingTimer(), -1) << "the limit's timer goes with the update";
}

// A request that fails or never answers shows "Updating..." for at most a minute, then the
// last update again; refresh asks nothing while the page's update runs, and again after.
TEST_F(WeatherPageTest, AnUnansweredUpdateStopsShowingUpdatingAfterAMinute)
{
    source.forecast = townForecast(7311);
    source.present = true;
    source.answerAtOnce = false;
    open();
    ASSERT_TRUE(page->isUpdating());
    touch(page->refreshButton());
    EXPECT_EQ(source.updates, 1) << "refresh while updating asks nothing";
    app->clock.advance(gauges::WeatherPage::updatingLimit - 1);
    EXPECT_EQ(status(), "Updating...");
    // The earlier forecast is still the service's after a failure.
    source.present = true;
    app->clock.advance(1);
    EXPECT_FALSE(page->isUpdating());
    EXPECT_EQ(status(), "Last update " + dateText(testNow.toLocal()));
    EXPECT_EQ(app->clock.count(), 0u);

    source.present = false;
    touch(page->refreshButton());
    EXPECT_EQ(source.updates, 2) << "after the limit refresh asks again";
    EXPECT_TRUE(page->isUpdating());
    app->clock.advance(gauges::WeatherPage::updatingLimit);
    EXPECT_EQ(status(), "") << "no forecast after the failure: an empty status";
}

// Title by interface language, the page without automatic updates, and without service.
TEST_F(WeatherPageTest, TitleAndStatusWithoutUpdatesAndWithoutService)
{
    const struct {
        const char* name;
        bool autoUpdate;
        bool service;
        bool present;
        int32_t language;
        const char* title;
        bool updating;
        bool statusEmpty;
    } cases[] = {
        {"cached forecast, English", true, true, true, 1033, "Kestrel Bay", false, false},
        {"cached forecast, Russian", true, true, true, 1049, "\u041A\u0435\u0441\u0442\u0440\u0435\u043B", false,
         false},
        {"updates off, a forecast", false, true, true, 1033, "Kestrel Bay", false, false},
        {"updates off, no forecast", false, true, false, 1033, "", false, true},
        {"no weather service", true, false, true, 1033, nullptr, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Settings::instance().AutoWeatherUpdate.set(c.autoUpdate);
        Settings::instance().SystemLanguage.set(c.language);
        source = SetForecast();
        source.forecast = townForecast(7311);
        source.present = c.present;
        source.answerAtOnce = c.present;
        source.service = c.service;
        open();
        EXPECT_EQ(title(), c.title ? std::string(c.title) : dateText(testNow.toLocal()));
        EXPECT_EQ(page->isUpdating(), c.updating);
        EXPECT_EQ(status().empty(), c.statusEmpty) << status();
        EXPECT_EQ(source.updates, c.service && c.autoUpdate ? 1 : 0);
        touch(page->refreshButton());
        EXPECT_EQ(source.updates, c.service ? (c.autoUpdate ? 2 : 1) : 0) << "refresh asks unless there is no service";
        paint();
        closePage();
    }
}

// The More cell opens the provider's page of the forecast's city on the site of
// "WeatherReferenceUrl", or its home page for city 0 and without forecast; a site that is
// no web address opens nothing. python3's urllib
// reads the address the host was handed.
TEST_F(WeatherPageTest, MoreOpensTheCityPageOrTheHomePage)
{
    if (!onPath("python3"))
        GTEST_SKIP() << "python3 is not installed";
    const struct {
        const char* name;
        bool present;
        uint32_t cityId;
        std::string site;
        const char* parsed;
    } cases[] = {
        {"city 7311", true, 7311, "https://weather.kestrun.invalid",
         "https weather.kestrun.invalid /weather/7311/ ref=kestrun"},
        {"city 4294967295", true, 0xFFFFFFFFu, "http://meteo.example.invalid:8080/",
         "http meteo.example.invalid:8080 /weather/4294967295/ ref=kestrun"},
        {"city 0", true, 0, "https://weather.kestrun.invalid", "https weather.kestrun.invalid / "},
        {"no forecast", false, 7311, "https://weather.kestrun.invalid", "https weather.kestrun.invalid / "},
        {"not a web site", true, 7311, "javascript:alert(1)//", nullptr},
        {"a file", true, 7311, "file:///etc/passwd", nullptr},
    };
    Settings::instance().AutoWeatherUpdate.set(false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        source.forecast = townForecast(c.cityId);
        source.present = c.present;
        Settings::instance().WeatherReferenceUrl.set(wide(c.site));
        network.opened.clear();
        open();
        ASSERT_EQ(page->forecastCells().size(), 5u);
        gauges::WeatherGaugeCell* more = page->forecastCells()[4];
        EXPECT_TRUE(more->clickable);
        touch(page->forecastCells()[0]);
        EXPECT_TRUE(network.opened.empty()) << "a forecast day opens nothing";
        touch(more);
        if (!c.parsed) {
            EXPECT_TRUE(network.opened.empty());
            closePage();
            continue;
        }
        ASSERT_EQ(network.opened.size(), 1u);
        const std::string command = "python3 -c 'import sys, urllib.parse as p; u = p.urlsplit(sys.argv[1]); "
                                    "print(u.scheme, u.netloc, u.path, u.query)' '" + network.opened[0] + "'";
        EXPECT_EQ(commandOutput(command), std::string(c.parsed) + "\n") << network.opened[0];
        closePage();
    }
}

// A page closed before its first layout frees the cells, labels and button it made (the
// sanitizer build's leak check sees them otherwise); an update it asked for stops.
TEST_F(WeatherPageTest, APageClosedBeforeItsLayoutLeavesNothingBehind)
{
    page = std::make_unique<gauges::WeatherPage>(pages.context(), state, 0, &source);
    page->onCreate();
    EXPECT_TRUE(page->isUpdating());
    EXPECT_EQ(page->temperatureCell()->parent(), nullptr);
    closePage();
    EXPECT_EQ(app->clock.count(), 0u) << "the update limit's timer goes with the page";
}

// A forecast without periods, or with every period in the past, leaves the present's cells
// and the days without values ("-" when drawn) and the days with their dates; the page
// still paints, and the place and last update still show.
TEST_F(WeatherPageTest, AForecastWithoutCurrentPeriodsShowsNoValues)
{
    Settings::instance().AutoWeatherUpdate.set(false);
    for (const bool past : {false, true}) {
        SCOPED_TRACE(past ? "every period in the past" : "no periods");
        source.forecast = townForecast(7311);
        if (past)
            for (clients::ForecastRecord& r : source.forecast.periods)
                r.time = r.time.addSeconds(-30 * 86400);
        else
            source.forecast.periods.clear();
        source.present = true;
        open();
        EXPECT_EQ(title(), "Kestrel Bay");
        EXPECT_FALSE(status().empty());
        std::vector<ui::Control*> cells = {page->temperatureCell(), page->pressureCell(), page->windCell(),
                                           page->cloudinessCell()};
        for (gauges::WeatherGaugeCell* cell : page->forecastCells())
            cells.push_back(cell);
        for (ui::Control* control : cells) {
            DataFieldProvider* provider = static_cast<gauges::WeatherGaugeCell*>(control)->field->provider();
            os::String value, unit, caption;
            provider->valueText(value, unit, UnitOptions(true));
            EXPECT_TRUE(value.isEmpty()) << utf8(value);
            provider->titleText(caption);
            if (control == page->forecastCells()[0]) {
                EXPECT_EQ(utf8(caption), "15.03");
            }
        }
        paint();
        closePage();
    }
}

// A press shows on the More cell only; no cell takes the focus.
TEST_F(WeatherPageTest, OnlyTheMoreCellShowsAPress)
{
    open();
    EXPECT_EQ(findDataField(u"WeatherMore"), nullptr) << "the page's own field is not listed";
    EXPECT_EQ(page->forecastCells()[4]->field, &page->moreField());
    for (gauges::WeatherGaugeCell* cell : {page->temperatureCell(), page->cloudinessCell(), page->forecastCells()[1],
                                           page->forecastCells()[4]}) {
        const gfx::Point at{cell->origin().x + cell->width() / 2, cell->origin().y + cell->height() / 2};
        page->onPointerDown(at.x, at.y);
        EXPECT_EQ(cell->isPressed(), cell->clickable);
        EXPECT_EQ(cell->drawingState(), cell->clickable ? 9u : cell->frameStyle);
        page->onPointerUp(at.x, at.y);
        EXPECT_FALSE(cell->isPressed());
        EXPECT_FALSE(cell->acceptsFocus(cell));
    }
}

// A turn of the screen rebuilds the grids around the same cells, labels and button: the
// forecast row under the sky in portrait, a column right of it in landscape with the
// headers beside the bodies, and back.
TEST_F(WeatherPageTest, TurningTheScreenRearrangesTheSameCells)
{
    source.forecast = townForecast(7311);
    source.present = true;
    source.answerAtOnce = true;
    open();
    std::vector<ui::Control*> cells = {page->temperatureCell(), page->pressureCell(), page->windCell(),
                                       page->cloudinessCell()};
    for (gauges::WeatherGaugeCell* cell : page->forecastCells())
        cells.push_back(cell);
    ui::Control* labels[2] = {page->weekdayLabel(), page->statusLabel()};
    ui::Control* refresh = page->refreshButton();
    const auto bottomOf = [](const ui::Control* c) { return c->origin().y + c->height(); };
    const auto rightOf = [](const ui::Control* c) { return c->origin().x + c->width(); };
    for (const Orientation o : {Orientation{800, 480, "landscape"}, Orientation{480, 800, "portrait"}}) {
        SCOPED_TRACE(o.name);
        os::Screen::setSize(o.width, o.height);
        page->layout(o.width, o.height);
        ASSERT_EQ(page->forecastCells().size(), 5u);
        for (uint32_t i = 0; i < 5; ++i)
            EXPECT_EQ(page->forecastCells()[i], cells[4 + i]) << "forecast cell " << i;
        EXPECT_EQ(page->cloudinessCell(), cells[3]);
        EXPECT_EQ(page->weekdayLabel(), labels[0]);
        EXPECT_EQ(page->statusLabel(), labels[1]);
        EXPECT_EQ(page->refreshButton(), refresh);
        const bool portrait = o.width < o.height;
        for (ui::Control* cell : cells) {
            EXPECT_NE(cell->parent(), nullptr);
            EXPECT_GT(cell->width(), 0);
            EXPECT_GT(cell->height(), 0);
            EXPECT_LE(rightOf(cell), o.width);
            EXPECT_LE(bottomOf(cell), o.height);
        }
        const ui::Control* sky = page->cloudinessCell();
        for (gauges::WeatherGaugeCell* day : page->forecastCells()) {
            EXPECT_EQ(day->drawFlag, portrait) << "headers above the bodies in portrait only";
            if (portrait)
                EXPECT_GE(day->origin().y, bottomOf(sky));
            else
                EXPECT_GE(day->origin().x, rightOf(sky));
        }
        EXPECT_GE(page->windCell()->origin().x, rightOf(page->pressureCell()));
        EXPECT_LE(bottomOf(page->windCell()), sky->origin().y);
        // The labels and the button sit inside the sky cell, at its bottom.
        for (const ui::Control* c : {labels[0], labels[1], refresh}) {
            EXPECT_GE(c->origin().x, sky->origin().x);
            EXPECT_LE(rightOf(c), rightOf(sky));
            EXPECT_LE(bottomOf(c), bottomOf(sky));
            EXPECT_GT(c->origin().y, sky->origin().y + sky->height() / 2);
        }
    }
}

namespace {

// The program around the real weather service: its clock, reference point and server,
// and the messages its workers post.
class LoopbackWeatherHost : public clients::WeatherHost {
public:
    gfx::Point reference{degreesToMapUnits(14.42), degreesToMapUnits(50.08)};
    std::string url;

    os::DateTime utcNow() override { return testNow; }
    os::DateTime localNow() override { return testNow.toLocal(); }
    gfx::Point referencePoint() override { return reference; }
    bool autoWeatherUpdate() override { return true; }
    os::RefPtr<TrafficCounter> trafficCounter() override { return nullptr; }
    bool mayUseInternet() override { return true; }
    os::String serverUrl() override { return wide(url); }
    void postMessage(int32_t id, uintptr_t) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_messages.push_back(id);
        m_changed.notify_all();
    }
    // Takes the next message a worker or the service posted; false after a minute without.
    bool take(int32_t& id)
    {
        std::unique_lock<std::mutex> guard(m_lock);
        if (!m_changed.wait_for(guard, std::chrono::seconds(60), [&] { return !m_messages.empty(); }))
            return false;
        id = m_messages.front();
        m_messages.erase(m_messages.begin());
        return true;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<int32_t> m_messages;
};

// The fields' and the page's view of the service, as the application gives it.
class ServiceForecast : public NullForecastSource {
public:
    explicit ServiceForecast(clients::WeatherService& service)
        : m_service(service)
    {
    }
    const clients::Forecast* currentForecast() override { return m_service.current(); }
    os::DateTime nowUtc() override { return testNow; }
    os::DateTime nowLocal() override { return testNow.toLocal(); }
    void requestUpdate() override { m_service.update(); }
    os::DateTime lastUpdate() override { return m_service.lastUpdate(); }

private:
    clients::WeatherService& m_service;
};

// Six days of four periods from this afternoon: rain, a thunderstorm, snow and clouds.
std::string loopbackForecast()
{
    const char* const days[6][4] = {
        {"\"cloud\": 10", "\"cloud\": 30", "\"cloud\": 60", "\"cloud\": 90"},
        {"\"cloud\": 70, \"kind\": 1, \"amount\": 1.5", "\"cloud\": 90, \"kind\": 1, \"amount\": 30, \"thunder\": 70",
         "\"cloud\": 20", "\"cloud\": 0"},
        {"\"cloud\": 0", "\"cloud\": 95, \"kind\": 2, \"amount\": 4", "\"cloud\": 5", "\"cloud\": 40"},
        {"\"cloud\": 50", "\"cloud\": 50", "\"cloud\": 80, \"kind\": 1, \"amount\": 0.5", "\"cloud\": 50"},
        {"\"cloud\": 35", "\"cloud\": 35", "\"cloud\": 0", "\"cloud\": 35"},
        {"\"cloud\": 35", "\"cloud\": 35", "\"cloud\": 35", "\"cloud\": 35"},
    };
    std::string periods;
    const os::DateTime first(2026, 3, 14, 15, 0, 0, 0, true);
    for (int32_t d = 0; d < 6; ++d) {
        for (int32_t part = 0; part < 4; ++part) {
            const os::DateTime t = first.addSeconds(int64_t(d) * 86400 + int64_t(part) * 21600);
            char head[160];
            std::snprintf(head, sizeof head,
                          "{\"time\": \"%04d-%02d-%02dT%02d:00:00Z\", \"a\": %d, \"temperature\": %d, "
                          "\"pressure\": %d, \"wind\": %d, \"direction\": %d, ",
                          t.year, t.month, t.day, t.hour, (part + 2) % 4, 3 * d - 4 + part, 1002 + d, 3 + d,
                          45 * (d + part));
            periods += std::string(periods.empty() ? "" : ", ") + head + days[d][part] + "}";
        }
    }
    return "{\"/cgi-bin/meteo.fcgi\": [{\"weather\": {\"version\": 3, \"name1049\": \"\", \"name\": \"Kestrel Bay\","
           " \"lon\": 14.42, \"lat\": 50.08, \"placeId\": 7311, \"periods\": [" + periods + "]}}]}";
}

}  // namespace

class WeatherPagePictureTest : public WeatherPageTest, public ::testing::WithParamInterface<Orientation> {
protected:
    void SetUp() override
    {
        network.setSize(GetParam().width, GetParam().height);
        WeatherPageTest::SetUp();
        if (!onPath("compare") || !onPath("python3"))
            GTEST_SKIP() << "ImageMagick or python3 is not installed";
    }
};

// The page opened over the weather service: it asks the loopback server for the forecast of
// the reference point, shows "Updating..." until the answer is stored and message 49 comes,
// and then paints the place's forecast as reviewed.
TEST_P(WeatherPagePictureTest, ThePageOverTheWeatherServiceLooksAsReviewed)
{
    const Orientation o = GetParam();
    OnlinePeer peer;
    ASSERT_TRUE(peer.isRunning());
    peer.setRoutes(loopbackForecast());
    LoopbackWeatherHost host;
    host.url = peer.base();
    clients::WeatherService service(host);
    ServiceForecast forecast(service);
    destroyDataFields();
    DataFieldSources sources;
    sources.forecast = &forecast;
    createDataFields(Settings::instance(), sources);

    open(&forecast, o.width, o.height);
    EXPECT_EQ(status(), "Updating...");
    // The worker's answer waits for the application thread (message 50), which stores it
    // and makes it current (message 49).
    for (int32_t id = 0; id != clients::WeatherService::currentChangedMessage;) {
        ASSERT_TRUE(host.take(id)) << "no answer from the weather server";
        if (id == clients::WeatherService::deliveriesMessage)
            service.processDeliveries();
        else
            page->onMessage(id, 0);
    }
    EXPECT_FALSE(page->isUpdating());
    EXPECT_EQ(title(), "Kestrel Bay");
    EXPECT_EQ(peer.query("len(log)"), "1");
    EXPECT_EQ(peer.query("log[0]['path']"), "/cgi-bin/meteo.fcgi");

    os::Canvas canvas(os::format32, o.width, o.height);
    page->paint(canvas);
    const std::string name = std::string("weather_") + o.name + ".png";
    const std::string painted = goldenpicture::writeFrame(canvas, root.native(name));
    const std::string golden = std::string(KESTRUN_SOURCE_DIR "/tests/fixtures/screens/") + name;
    if (std::getenv("KESTRUN_UPDATE_GOLDEN")) {
        std::filesystem::create_directories(std::filesystem::path(golden).parent_path());
        std::filesystem::copy_file(painted, golden, std::filesystem::copy_options::overwrite_existing);
    }
    ASSERT_TRUE(std::filesystem::exists(golden)) << golden;
    EXPECT_EQ(goldenpicture::differingPixels(painted, golden), 0) << name;
    closePage();
    destroyDataFields();
}

INSTANTIATE_TEST_SUITE_P(Orientations, WeatherPagePictureTest,
                         ::testing::Values(Orientation{480, 800, "480x800"}, Orientation{800, 480, "800x480"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace weatherpagetest
