/*
 * Checks the weather client from the bytes of an answer up to the service's cache, queue and
 * worker threads. The client tests make a service with 0 workers and call its fetch methods
 * directly against a scripted local peer, whose log then shows what was sent. The service tests
 * play the worker by hand: they take a request from the queue, hand its forecasts to
 * deliverResults() and let processDeliveries() put them into effect. The last test runs real
 * workers, which announce their results by messages to the host. The host also supplies the clock
 * and the reference point, so rules of time and distance are checked without waiting.
 */
#include "services/clients/WeatherAnswer.h"
#include "services/clients/WeatherService.h"

#include "os/net/TlsCertificates.h"
#include "os/sys/Event.h"
#include "os/sys/HostBridge.h"
#include "render/view/MapUnits.h"

#include "services/OnlinePeer.h"
#include "support/ServicesPeer.h"
#include "support/Text.h"
#include "support/TimeScale.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

namespace weatherclienttest {

class ConnectedBridge : public os::HostBridge {
public:
    bool isNetworkConnected() override { return true; }
    bool isNetworkCellular() override { return false; }
};

// Owns the bridge it installs. Declared before the peer and the service, it is destroyed after
// them, so the service has a network to its end.
struct BridgeGuard {
    ConnectedBridge bridge;
    BridgeGuard() { os::HostBridge::install(&bridge); }
    ~BridgeGuard() { os::HostBridge::install(nullptr); }
};

// The program around the service, with its clock and reference point set by the test.
class ScriptedWeatherHost : public clients::WeatherHost {
public:
    // The clock stands still until a test moves it, which makes ages exact to the second.
    os::DateTime utc {2026, 6, 10, 9, 30, 0, 0, true};
    // Left as constructed, the point means an unknown position: the service then has no current
    // forecast and queues no request.
    gfx::Point reference;
    bool autoUpdate = true;
    bool internet = true;
    std::string url = "http://127.0.0.1:9";

    os::DateTime utcNow() override { return utc; }
    os::DateTime localNow() override { return utc.toLocal(); }
    gfx::Point referencePoint() override { return reference; }
    bool autoWeatherUpdate() override { return autoUpdate; }
    // The settings belong to the application thread (the one that made the host): a
    // worker that asks for them counts here.
    std::thread::id applicationThread = std::this_thread::get_id();
    std::atomic<int> settingsAskedByWorkers {0};

    os::RefPtr<TrafficCounter> trafficCounter() override { return nullptr; }
    bool mayUseInternet() override
    {
        countWorkerAsking();
        return internet;
    }
    os::String serverUrl() override
    {
        countWorkerAsking();
        return wide(url);
    }
    // Workers post from their own threads, so the list is changed under the lock, and the
    // notification wakes waitFor().
    void postMessage(int32_t id, uintptr_t) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_messages.push_back(id);
        m_changed.notify_all();
    }
    // Waits (bounded) until message id has been posted count times.
    bool waitFor(int32_t id, size_t count)
    {
        std::unique_lock<std::mutex> guard(m_lock);
        // Messages posted before the call count too, so a fast worker can't be missed. The result
        // is false when the time runs out, and the limit grows with the time scale for slow runs.
        return m_changed.wait_for(guard, std::chrono::seconds(60 * test_support::timeScale()), [&] { return posted(id) >= count; });
    }
    size_t postedCount(int32_t id)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return posted(id);
    }

private:
    void countWorkerAsking()
    {
        if (std::this_thread::get_id() != applicationThread)
            ++settingsAskedByWorkers;
    }
    // The caller must hold m_lock. waitFor() does so as well, because a condition variable
    // evaluates its predicate with the lock taken.
    size_t posted(int32_t id) const { return size_t(std::count(m_messages.begin(), m_messages.end(), id)); }
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<int32_t> m_messages;
};

// Longitude comes first, as x; many of the peer's answers in this file name the latitude first.
gfx::Point at(double longitude, double latitude)
{
    return {degreesToMapUnits(longitude), degreesToMapUnits(latitude)};
}

// Gives 16 significant digits as the C library prints them, a yardstick for the length of the
// program's own number texts.
std::string g16(double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.16g", value);
    return buffer;
}

// Makes the peer's route table: the weather path with a list of one answer, whose "weather" object
// the peer encodes into the response body.
std::string forecastRoute(const std::string& weather)
{
    return "{\"/cgi-bin/meteo.fcgi\": [{\"weather\": " + weather + "}]}";
}

// The second period is given as 15:00 at +03:00, which is 12:00 UTC, and it leaves out fields such
// as wind and thunder.
const char* const twoPeriods =
    "[{\"time\": \"2026-06-10T09:00:00Z\", \"a\": 7, \"temperature\": -12, \"pressure\": 1013, \"wind\": 5,"
    " \"direction\": 270, \"f\": 3, \"g\": -4, \"thunder\": 60, \"cloud\": 80, \"kind\": 2, \"amount\": 12.5},"
    " {\"time\": \"2026-06-10T15:00:00+03:00\", \"temperature\": 21, \"pressure\": 998, \"cloud\": 10}]";

TEST(WeatherClientTest, ForecastBodiesOfEveryVersionDecodeToWhatThePeerEncoded)
{
    BridgeGuard network;
    OnlinePeer peer;
    ASSERT_TRUE(peer.isRunning());
    for (int version = 0; version <= 3; ++version) {
        SCOPED_TRACE(version);
        peer.setRoutes(forecastRoute("{\"version\": " + std::to_string(version) +
                                     ", \"name1049\": \"Город\", \"name\": \"Town\", \"lon\": 37.5, \"lat\": 55.75,"
                                     " \"placeId\": 4242, \"periods\": " + twoPeriods + "}"));
        ScriptedWeatherHost host;
        host.url = peer.base();
        clients::WeatherService service(host, 0);
        clients::Forecast forecast;
        // A successful fetch must clear an error text left from before.
        os::String error = u"stale";
        const gfx::Point point = at(37.6, 55.8);
        ASSERT_TRUE(service.fetchForecast(service.connection(), point, u"2026-06-10T12:30:00+03:00", forecast, error, nullptr))
            << utf8(error);
        EXPECT_TRUE(error.isEmpty());
        EXPECT_EQ(forecast.state, 2u);
        EXPECT_EQ(utf8(forecast.name1049), "Город");
        EXPECT_EQ(utf8(forecast.name), "Town");
        EXPECT_EQ(forecast.place.x, degreesToMapUnits(37.5));
        EXPECT_EQ(forecast.place.y, degreesToMapUnits(55.75));
        // The place id is read from version 2 on; older bodies leave it at 0.
        EXPECT_EQ(forecast.placeId, version >= 2 ? 4242u : 0u);
        // The answer's place lies 0.1 degree west and 0.05 degree south of the point asked for,
        // about 6.3 km and 5.6 km, or some 8.4 km in all. The distance is in metres, and the wide
        // range leaves room for the way it is calculated.
        EXPECT_GT(forecast.distance, 3000.0f);
        EXPECT_LT(forecast.distance, 10000.0f);
        ASSERT_EQ(forecast.periods.size(), 2u);
        const clients::ForecastRecord& first = forecast.periods[0];
        EXPECT_EQ(first.time.hour, 9);
        EXPECT_TRUE(first.time.isUtc);
        EXPECT_EQ(first.valueA, 7u);
        EXPECT_EQ(first.temperature, -12);
        EXPECT_EQ(first.pressure, 1013);
        EXPECT_EQ(first.windSpeed, 5);
        EXPECT_EQ(first.windDirection, 270);
        EXPECT_EQ(first.valueF, 3);
        EXPECT_EQ(first.valueG, -4);
        EXPECT_EQ(first.thunderstorm, 60);
        EXPECT_EQ(first.cloudiness, 80);
        EXPECT_EQ(first.precipitationKind, 2u);
        EXPECT_FLOAT_EQ(first.precipitationAmount, 12.5f);
        // The second period's zoned time is converted to UTC.
        EXPECT_EQ(forecast.periods[1].time.hour, 12);
        EXPECT_EQ(forecast.periods[1].temperature, 21);

        // The coordinates are the program's "%.16g" texts of the point's degrees.
        const double latitude = mapUnitsToDegrees(point.y);
        const double longitude = mapUnitsToDegrees(point.x);
        // Each text is an expression that the peer evaluates over its log of requests, so headers
        // and the order of the query's fields can be checked as well as their values.
        const std::vector<std::string> logged = peer.queries(
            {"log[0]['query']['latitude'][0]", "log[0]['query']['longitude'][0]", "log[0]['query']['time'][0]",
             "log[0]['query']['version'][0]", "[k.split('=')[0] for k in log[0]['raw_query'].split('&')]",
             "log[0]['headers'].get('Cache-Control')", "log[0]['version']"});
        ASSERT_EQ(logged.size(), 7u);
        // The text must be exactly what the program's own conversion gives. Against the C library
        // just the length and the value within 1e-13 are compared, so the last digit may differ.
        EXPECT_EQ(logged[0], utf8(os::String::fromDouble(latitude)));
        EXPECT_NEAR(std::stod(logged[0]), latitude, 1e-13);
        EXPECT_EQ(logged[0].size(), g16(latitude).size());
        EXPECT_EQ(logged[1], utf8(os::String::fromDouble(longitude)));
        EXPECT_NEAR(std::stod(logged[1]), longitude, 1e-13);
        EXPECT_EQ(logged[2], "2026-06-10T12:30:00+03:00");
        // The request asks for version 3 whichever version the peer answers with, so the reader
        // must go by the version in the body.
        EXPECT_EQ(logged[3], "3");
        EXPECT_EQ(logged[4], "['latitude', 'longitude', 'time', 'version']");
        EXPECT_EQ(logged[5], "no-cache");
        EXPECT_EQ(logged[6], "HTTP/1.1");
    }
}

TEST(WeatherClientTest, CurrentConditionsReadLatitudeFirstAndSendTheCoordsText)
{
    BridgeGuard network;
    OnlinePeer peer;
    ASSERT_TRUE(peer.isRunning());
    for (int version = 0; version <= 1; ++version) {
        SCOPED_TRACE(version);
        // Three places for two points: the third has no point and is dropped.
        peer.setRoutes(forecastRoute(
            "{\"kind\": \"current\", \"version\": " + std::to_string(version) +
            ", \"places\": [{\"lat\": 60.0, \"lon\": 30.0, \"placeId\": 1, \"temperature\": -3, \"cloud\": 40},"
            " {\"lat\": 55.75, \"lon\": 37.5, \"placeId\": 2, \"temperature\": 18, \"pressure\": 1001, \"kind\": 1,"
            " \"amount\": 0.5}, {\"lat\": 10.0, \"lon\": 10.0, \"placeId\": 3}]}"));
        ScriptedWeatherHost host;
        host.url = peer.base();
        clients::WeatherService service(host, 0);
        std::vector<std::unique_ptr<clients::Forecast>> places;
        os::String error;
        ASSERT_TRUE(service.fetchCurrentConditions(service.connection(), {at(30.0, 60.0), at(37.5, 55.75)}, u"2026-06-10T12:30:00+03:00",
                                                   places, error, nullptr))
            << utf8(error);
        ASSERT_EQ(places.size(), 2u);
        // State 1 marks current conditions, where fetchForecast() gives state 2. The cache
        // compares this number with the lowest state a caller accepts.
        EXPECT_EQ(places[0]->state, 1u);
        EXPECT_EQ(places[0]->place.x, degreesToMapUnits(30.0));
        EXPECT_EQ(places[0]->place.y, degreesToMapUnits(60.0));
        EXPECT_EQ(places[0]->placeId, 1u);
        // The answer names the very point that was asked for, so nearly no distance is left.
        EXPECT_LT(places[0]->distance, 1.0f);
        ASSERT_EQ(places[1]->periods.size(), 1u);
        EXPECT_EQ(places[1]->periods[0].temperature, 18);
        EXPECT_EQ(places[1]->periods[0].pressure, 1001);
        EXPECT_EQ(places[1]->periods[0].precipitationKind, 1u);
        // The peer was given no time for these places; the single period bears the hour of the
        // host's clock.
        EXPECT_EQ(places[1]->periods[0].time.hour, host.utc.hour);
        // The points go out longitude first with four decimals, the reverse of the order in the
        // answer. This request has no Cache-Control header, unlike the forecast request, and asks
        // for version 1.
        EXPECT_EQ(peer.queries({"log[0]['query']['coords'][0]",
                                "[k.split('=')[0] for k in log[0]['raw_query'].split('&')]",
                                "log[0]['query']['version'][0]", "'Cache-Control' in log[0]['headers']"}),
                  (std::vector<std::string> {"(30.0000,60.0000)(37.5000,55.7500)", "['time', 'version', 'coords']",
                                             "1", "False"}));
    }
}

// An https server setting: the certificate and the host name are verified against the
// configured CA bundle, so only the certificate of the right host from the trusted CA
// gives an answer.
TEST(WeatherClientTest, AnHttpsServerIsFetchedOverVerifiedTls)
{
    if (ServicesPeer::certificateFolder().empty())
        GTEST_SKIP() << "openssl could not make the test certificates";
    BridgeGuard network;
    // The CA file is a default for the whole process, so the old name is kept and put back at the
    // end for the tests that follow.
    const std::string saved = os::TlsCaChain::defaultFile();
    os::TlsCaChain::setDefaultFile(ServicesPeer::certificate("ca.crt").c_str());
    struct Case {
        const char* certificate;
        bool answered;
    } cases[] = {{"good.crt", true}, {"wronghost.crt", false}, {"selfsigned.crt", false}, {"expired.crt", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.certificate);
        // The four certificates are served with one private key, so the rows differ in the
        // certificate alone.
        OnlinePeer peer(ServicesPeer::certificate(c.certificate), ServicesPeer::certificate("server.key"));
        ASSERT_TRUE(peer.isRunning());
        peer.setRoutes(forecastRoute("{\"kind\": \"current\", \"version\": 1, \"places\": [{\"lat\": 55.75, "
                                     "\"lon\": 37.5, \"temperature\": 18}]}"));
        ScriptedWeatherHost host;
        host.url = peer.base();
        clients::WeatherService service(host, 0);
        std::vector<std::unique_ptr<clients::Forecast>> places;
        os::String error;
        const bool ok = service.fetchCurrentConditions(service.connection(), {at(37.5, 55.75)}, u"2026-06-10T12:30:00+03:00", places, error,
                                                       nullptr);
        EXPECT_EQ(ok, c.answered) << utf8(error);
        if (c.answered) {
            ASSERT_EQ(places.size(), 1u);
            EXPECT_EQ(places[0]->periods[0].temperature, 18);
            EXPECT_EQ(peer.log().size(), 1u);
        } else {
            // A failed handshake must leave an error text, not just a false result.
            EXPECT_FALSE(error.isEmpty());
            // Refused before any request reached the server.
            EXPECT_TRUE(peer.log().empty());
        }
    }
    os::TlsCaChain::setDefaultFile(saved.c_str());
}

TEST(WeatherClientTest, BadAnswersGiveTheirErrorTexts)
{
    BridgeGuard network;
    // A valid place without periods. The rows that use it each add one faulty field, so the error
    // can come from nothing else.
    const std::string place = "\"lon\": 37.5, \"lat\": 55.75, \"periods\": []";
    // The current field picks the fetch method, as the two kinds of answer have their own version
    // limits: forecasts are read up to version 3 and current conditions up to 1, so 4 and 2 are
    // the first refused. The version 4 row sends just the version and gets the version error, not
    // the size error, so the version is checked before more is read. Counts larger than the data,
    // such as 1000000 places with none present, must end as size errors.
    struct Case {
        const char* name;
        bool current;
        std::string answer;
        const char* error;
    } cases[] = {
        {"one byte after the data", false, "{\"weather\": {" + place + ", \"trailing_hex\": \"00\"}}",
         "Bad response size."},
        {"L = 0xFFFFFFFF", false, "{\"weather\": {" + place + ", \"L\": 4294967295}}", "Bad response size."},
        {"L past the body", false, "{\"weather\": {" + place + ", \"L\": 4000}}", "Bad response size."},
        {"checksum", false, "{\"weather\": {" + place + ", \"crc\": 1}}", "Errors in data sent."},
        {"forecast version 4", false, "{\"weather\": {\"data_hex\": \"04\"}}", "Wrong data version."},
        {"current version 2", true, "{\"weather\": {\"kind\": \"current\", \"version\": 2}}", "Wrong data version."},
        {"forecast L = 0, C = 0", false, "{\"weather\": {\"data_hex\": \"\"}}", "Bad response size."},
        {"current L = 0", true, "{\"weather\": {\"data_hex\": \"\"}}", "Bad response size."},
        {"UTF-16 count past the data", false, "{\"weather\": {\"data_hex\": \"03ffffff7f4100\"}}",
         "Bad response size."},
        {"NaN longitude", false, "{\"weather\": {\"data_hex\": \"03" "00000000" "00000000" "0000c07f" "00000000" "00000000" "00\"}}",
         "Errors in data sent."},
        {"infinite latitude", true,
         "{\"weather\": {\"data_hex\": \"0101000000" "0000807f" "00000000" "00000000" "00000000000000000000000000000000\"}}",
         "Errors in data sent."},
        {"10^6 places", true, "{\"weather\": {\"kind\": \"current\", \"version\": 1, \"count\": 1000000, \"places\": []}}",
         "Bad response size."},
        {"more periods than data", false, "{\"weather\": {" + place + ", \"count\": 255}}", "Bad response size."},
        {"HTTP 404", false, "{\"status\": 404, \"body_text\": \"gone\"}", "Not Found"},
    };
    OnlinePeer peer;
    ASSERT_TRUE(peer.isRunning());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        peer.setRoutes("{\"/cgi-bin/meteo.fcgi\": [" + c.answer + "]}");
        ScriptedWeatherHost host;
        host.url = peer.base();
        clients::WeatherService service(host, 0);
        os::String error;
        bool ok;
        if (c.current) {
            std::vector<std::unique_ptr<clients::Forecast>> places;
            ok = service.fetchCurrentConditions(service.connection(), {at(30, 60)}, u"t", places, error, nullptr);
            // A failed fetch hands out no places, not even some read before the fault.
            EXPECT_TRUE(places.empty());
        } else {
            clients::Forecast forecast;
            ok = service.fetchForecast(service.connection(), at(30, 60), u"t", forecast, error, nullptr);
        }
        EXPECT_FALSE(ok);
        EXPECT_EQ(utf8(error), c.error);
    }
}

TEST(WeatherClientTest, BrokenHttpAnswersFailWithoutHangingOrCrashing)
{
    BridgeGuard network;
    const std::string good = "\"weather\": {\"lon\": 1.0, \"lat\": 2.0, \"periods\": []}";
    // A missing Content-Length is no error, since HTTP then lets the body end with the connection.
    // The other rows must fail with a text: the redirect to itself must not go on for ever, and a
    // header line of 1048576 bytes must be given up.
    struct Case {
        const char* name;
        std::string answer;
        bool succeeds;
    } cases[] = {
        {"no Content-Length", "{" + good + ", \"no_length\": true}", true},
        {"a bad chunk", "{" + good + ", \"bad_chunk\": true}", false},
        {"302 to itself", "{\"status\": 302, \"location\": \"/cgi-bin/meteo.fcgi\"}", false},
        {"a 1 MB header line", "{" + good + ", \"long_header\": 1048576}", false},
    };
    OnlinePeer peer;
    ASSERT_TRUE(peer.isRunning());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        peer.setRoutes("{\"/cgi-bin/meteo.fcgi\": [" + c.answer + "]}");
        ScriptedWeatherHost host;
        host.url = peer.base();
        clients::WeatherService service(host, 0);
        clients::Forecast forecast;
        os::String error;
        EXPECT_EQ(service.fetchForecast(service.connection(), at(1, 2), u"t", forecast, error, nullptr), c.succeeds) << utf8(error);
        if (!c.succeeds) {
            EXPECT_FALSE(error.isEmpty());
        }
    }
}

TEST(WeatherClientTest, AStopEndsAnAnswerThatTricklesIn)
{
    BridgeGuard network;
    OnlinePeer peer;
    ASSERT_TRUE(peer.isRunning());
    peer.setRoutes("{\"/cgi-bin/meteo.fcgi\": [{\"weather\": {\"lon\": 1.0, \"lat\": 2.0, \"periods\": []},"
                   " \"slow\": 1}]}");
    ScriptedWeatherHost host;
    host.url = peer.base();
    clients::WeatherService service(host, 0);
    os::Event stop(true, false);
    std::atomic<bool> finished {false};
    // Starts as true, so the false checked at the end can only come from the fetch. The thread
    // writes it without a lock, and join() makes the value visible here.
    bool ok = true;
    std::thread exchange([&] {
        clients::Forecast forecast;
        os::String error;
        ok = service.fetchForecast(service.connection(), at(1, 2), u"t", forecast, error, &stop);
        finished = true;
    });
    // Waits until the peer has logged the request, so the stop arrives during the slow answer and
    // not before the exchange has begun.
    while (peer.log().empty())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    stop.set();
    // The join returns only once the fetch has ended, so a stop that was ignored would hold the
    // test up here while the answer trickles in.
    exchange.join();
    EXPECT_TRUE(finished);
    EXPECT_FALSE(ok);
}

TEST(WeatherClientTest, ForbiddenInternetAndAnEmptyListSendNothing)
{
    BridgeGuard network;
    OnlinePeer peer;
    ASSERT_TRUE(peer.isRunning());
    ScriptedWeatherHost host;
    host.url = peer.base();
    host.internet = false;
    clients::WeatherService service(host, 0);
    clients::Forecast forecast;
    os::String error;
    // With internet forbidden the fetch fails with a text of its own and the peer is not
    // contacted.
    EXPECT_FALSE(service.fetchForecast(service.connection(), at(1, 2), u"t", forecast, error, nullptr));
    EXPECT_EQ(utf8(error), "User disabled connection.");
    host.internet = true;
    std::vector<std::unique_ptr<clients::Forecast>> places;
    error = u"unchanged";
    // An empty list returns false and leaves the error as it was, so a caller can't take the text
    // as the reason for this failure.
    EXPECT_FALSE(service.fetchCurrentConditions(service.connection(), {}, u"t", places, error, nullptr));
    EXPECT_EQ(utf8(error), "unchanged");
    EXPECT_TRUE(peer.log().empty());
}

// --- the service's rules, with the test standing in for the workers ---

struct Recorder : clients::WeatherListener {
    int cached = 0;
    int received = 0;
    int failed = 0;
    os::String error;
    void onCached(clients::Forecast&) override { ++cached; }
    void onReceived(const std::vector<clients::Forecast*>&) override { ++received; }
    void onFailed(const os::String& text) override
    {
        ++failed;
        error = text;
    }
};

// Makes a forecast with a single period. Its start time matters to the tests of the cache, which
// go by the day and hour of the period; the distance is just a plausible value.
std::unique_ptr<clients::Forecast> forecastAt(const gfx::Point& place, uint32_t state, const os::DateTime& start)
{
    auto forecast = std::make_unique<clients::Forecast>();
    forecast->state = state;
    forecast->place = place;
    forecast->distance = 5000;
    clients::ForecastRecord period;
    period.time = start;
    forecast->periods.push_back(period);
    return forecast;
}

// Takes the oldest queued request and answers it as a worker would, then delivers.
void answerNext(clients::WeatherService& service, uint32_t state, const os::DateTime& start)
{
    clients::WeatherRequest request;
    // A fatal check in a helper leaves only the helper: the calling test runs on, and its own
    // checks then report the missing forecast.
    ASSERT_TRUE(service.takeNextRequest(request));
    std::vector<std::unique_ptr<clients::Forecast>> forecasts;
    for (const gfx::Point& point : *request.points)
        forecasts.push_back(forecastAt(point, state, start));
    // Marks the request as answered. The test of the queue limit leaves this unset, gives an error
    // text and gets onFailed() instead.
    request.result = true;
    service.deliverResults(request, forecasts);
    // Results that were delivered wait in the service until this call, which fills the cache and
    // tells the listeners. The program makes it on the application thread.
    service.processDeliveries();
}

TEST(WeatherServiceTest, RenewalRulesOverTimeAndDistance)
{
    ScriptedWeatherHost host;
    clients::WeatherService service(host, 0);
    const os::DateTime start = host.utc;
    // No known position: nothing.
    EXPECT_EQ(service.current(), nullptr);
    EXPECT_EQ(service.queuedCount(), 0u);
    host.reference = at(37.5, 55.75);
    // Asking for the current forecast also queues the request for it: null is returned now, and
    // one request is waiting.
    EXPECT_EQ(service.current(), nullptr);
    EXPECT_EQ(service.queuedCount(), 1u);
    answerNext(service, 2, start);
    EXPECT_EQ(host.postedCount(clients::WeatherService::currentChangedMessage), 1u);
    clients::Forecast* current = service.current();
    ASSERT_NE(current, nullptr);

    // Both time and distance must be exceeded before the forecast is dropped for distance: 10
    // seconds are too few even at 50 km, and after 5 minutes 25 km is still near enough but 35 km
    // is not. The last step gives up the forecast and queues its renewal in the same call.
    struct Step {
        const char* name;
        int32_t seconds;     // since the first update
        double east;         // kilometres the reference point moved east of the start
        uint32_t queued;     // requests queued after the step
        bool hasCurrent;
    } steps[] = {
        {"10 s later, moved 50 km", 10, 50, 0, true},
        {"5 min later, moved 25 km", 300, 25, 0, true},
        {"5 min later, moved 35 km", 300, 35, 1, false},
    };
    // A degree of longitude shrinks with the cosine of the latitude: 111.32 * 0.5628 is about
    // 62.65 km here, so 35 km east is about 0.559 degree.
    const double kmPerDegree = 111.32 * 0.5628;  // at 55.75 degrees north
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // Time and place are set from the start and not from the step before, so the rows do not
        // add up.
        host.utc = start.addSeconds(step.seconds);
        host.reference = at(37.5 + step.east / kmPerDegree, 55.75);
        // This call must come before the count below, as it is the one that queues a request.
        const bool has = service.current() != nullptr;
        EXPECT_EQ(service.queuedCount(), step.queued);
        EXPECT_EQ(has, step.hasCurrent);
    }
}

TEST(WeatherServiceTest, WithAutomaticUpdatesOffTheForecastLapses)
{
    // With updates off the forecast may stay for a short time at any distance: at 15 seconds even
    // 1 degree, about 111 km, keeps it. At 25 seconds the distance counts, and 0.315 * 111.32 is
    // about 35 km, too far. At 1860 seconds it lapses even on the spot.
    struct Case {
        const char* name;
        int32_t seconds;
        double north;  // degrees the reference point moved
        bool kept;
    } cases[] = {
        {"15 s later, moved far", 15, 1.0, true},
        {"25 s later, near", 25, 0.0, true},
        {"25 s later, moved 35 km", 25, 0.315, false},
        {"31 min later, near", 1860, 0.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedWeatherHost host;
        clients::WeatherService service(host, 0);
        host.reference = at(37.5, 55.75);
        service.update();
        answerNext(service, 2, host.utc);
        ASSERT_NE(service.current(), nullptr);
        // Switched off only after the first forecast has arrived, because update() above needs the
        // setting on to queue its request.
        host.autoUpdate = false;
        host.utc = host.utc.addSeconds(c.seconds);
        host.reference = at(37.5, 55.75 + c.north);
        EXPECT_EQ(service.current() != nullptr, c.kept);
        // A forecast that lapsed is not asked for again while updates are off.
        EXPECT_EQ(service.queuedCount(), 0u);
    }
}

TEST(WeatherServiceTest, CachedForecastsLapseByDayHourAndState)
{
    ScriptedWeatherHost host;
    host.utc = os::DateTime(2026, 6, 10, 20, 0, 0, 0, true);
    clients::WeatherService service(host, 0);
    const gfx::Point town = at(30.0, 60.0);
    auto recorder = std::make_shared<Recorder>();
    // The last argument is the lowest state that will do; a cached forecast with a lower one would
    // not be used.
    service.requestForPoints({town}, recorder, 1);
    answerNext(service, 1, os::DateTime(2026, 6, 10, 7, 30, 0, 0, true));
    // The listener gets the answer although the clock already stands at 20:00, when the same
    // forecast no longer counts as cached.
    EXPECT_EQ(recorder->received, 1);
    // The age fits a difference of hour numbers within one day. The period starts at 7:30, so
    // 19:59 gives 19 - 7 = 12 and is kept, although nearly twelve and a half hours have passed,
    // while 20:00 gives 13 and lapses. Another date lapses whatever the hour.
    struct Case {
        const char* name;
        os::DateTime now;
        uint32_t minimumState;
        bool found;
    } cases[] = {
        {"12 hours later, state 1", {2026, 6, 10, 19, 59, 0, 0, true}, 1, true},
        {"state 1 does not satisfy state 2", {2026, 6, 10, 19, 0, 0, 0, true}, 2, false},
        {"13 hours later", {2026, 6, 10, 20, 0, 0, 0, true}, 1, false},
        {"the next day", {2026, 6, 11, 7, 30, 0, 0, true}, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.utc = c.now;
        EXPECT_EQ(service.findCached(town, c.minimumState) != nullptr, c.found);
    }
    // All points cached: one onCached per point, nothing queued.
    host.utc = cases[0].now;
    auto second = std::make_shared<Recorder>();
    // The same point given twice is answered twice; duplicates are not merged.
    service.requestForPoints({town, town}, second, 1);
    EXPECT_EQ(second->cached, 2);
    EXPECT_EQ(service.queuedCount(), 0u);
    // The service keeps no reference to a listener whose request was answered from the cache.
    EXPECT_EQ(second.use_count(), 1);
}

TEST(WeatherServiceTest, QueueKeepsTheNewest101AndAFailureReachesTheListener)
{
    ScriptedWeatherHost host;
    clients::WeatherService service(host, 0);
    for (int i = 0; i < 150; ++i)
        service.requestForPosition(at(1 + i * 0.01, 50), nullptr, 2);
    // A full queue drops its oldest requests: of 150 the first 49 go, numbers 0 to 48, so the next
    // one taken is number 49, at longitude 1.49.
    EXPECT_EQ(service.queuedCount(), 101u);
    clients::WeatherRequest oldest;
    ASSERT_TRUE(service.takeNextRequest(oldest));
    EXPECT_EQ((*oldest.points)[0].x, at(1 + 49 * 0.01, 50).x);

    auto recorder = std::make_shared<Recorder>();
    clients::WeatherRequest failed;
    failed.points = std::make_shared<const std::vector<gfx::Point>>(1, at(1, 1));
    failed.listener = recorder;
    failed.error = u"Errors in data sent.";
    std::vector<std::unique_ptr<clients::Forecast>> forecasts;
    // A forecast is handed over with the failed request on purpose: it must not enter the cache,
    // as the last check shows.
    forecasts.push_back(forecastAt(at(1, 1), 2, host.utc));
    service.deliverResults(failed, forecasts);
    service.processDeliveries();
    EXPECT_EQ(recorder->failed, 1);
    EXPECT_EQ(utf8(recorder->error), "Errors in data sent.");
    EXPECT_EQ(service.findCached(at(1, 1), 1), nullptr);
}

TEST(WeatherServiceTest, AReplacedCurrentEntryHandsOverBeforeItGoes)
{
    ScriptedWeatherHost host;
    clients::WeatherService service(host, 0);
    host.reference = at(37.5, 55.75);
    service.update();
    answerNext(service, 2, host.utc);
    clients::Forecast* old = service.current();
    // The service owns this forecast. The pointer must not be used once an answer for the same
    // cell has been processed.
    ASSERT_NE(old, nullptr);
    // A forced update finds the cached one; an answer for the same cell replaces it.
    service.requestForPoints({host.reference}, nullptr, 3);
    answerNext(service, 2, host.utc);
    clients::Forecast* replaced = service.findCached(host.reference, 2);
    ASSERT_NE(replaced, nullptr);
    // The current forecast must follow to the new entry, or it would point to the one just
    // removed.
    EXPECT_EQ(service.current(), replaced);
}

TEST(WeatherServiceTest, WorkersFetchAgainstThePeerAndDeliverThroughMessage50)
{
    BridgeGuard network;
    OnlinePeer peer;
    ASSERT_TRUE(peer.isRunning());
    peer.setRoutes(forecastRoute("{\"name\": \"Town\", \"lon\": 37.5, \"lat\": 55.75, \"periods\": "
                                 "[{\"time\": \"2026-06-10T09:00:00Z\", \"temperature\": 17}]}"));
    ScriptedWeatherHost host;
    host.url = peer.base();
    // Set before the service exists, so the first call of current() already has a position to ask
    // for.
    host.reference = at(37.5, 55.75);
    {
        // Made without a worker count, the service starts threads of its own. The inner scope ends
        // it before the host's count of worker questions is read below.
        clients::WeatherService service(host);
        EXPECT_EQ(service.current(), nullptr);
        // The message only says that results are waiting. They take effect in processDeliveries()
        // on this thread, which then posts the message about the changed forecast.
        ASSERT_TRUE(host.waitFor(clients::WeatherService::deliveriesMessage, 1));
        service.processDeliveries();
        ASSERT_TRUE(host.waitFor(clients::WeatherService::currentChangedMessage, 1));
        clients::Forecast* current = service.current();
        ASSERT_NE(current, nullptr);
        EXPECT_EQ(utf8(current->name), "Town");
        EXPECT_EQ(current->periods.at(0).temperature, 17);
        // Four requests for points far apart start no third worker.
        for (int i = 0; i < 4; ++i)
            service.requestForPosition(at(10 + i, 10), nullptr, 2);
        EXPECT_LE(service.workerCount(), 2u);
    }
    // Each request took the settings with it when it was made.
    EXPECT_EQ(host.settingsAskedByWorkers.load(), 0);
}

}
