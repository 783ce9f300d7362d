/*
 * Runs the traffic jam service through request, reply, data and apply: once over TLS against a
 * scripted local peer, and otherwise over a session with no connection, where the test makes the
 * callbacks itself. An allowed connection plus a timer tick or a refresh starts a request, the
 * reply opens a pending store, and the data wait there until updateRoutingMap makes them current
 * and leaves them on disk. Tests move time by adding milliseconds to the clock's ticks, so ages
 * and waits can be checked at their exact limits. Services created one after another in the same
 * temporary root share its cache folder, which is how reloading is tested.
 */
#include "services/cache/StoreCounter.h"
#include "services/jams/JamsChannelProducer.h"
#include "services/jams/JamsService.h"
#include "services/session/WakeableTlsSocket.h"

#include "os/io/FileSystem.h"
#include "os/net/HostAddress.h"
#include "os/net/Socket.h"
#include "os/net/SocketStreams.h"
#include "os/net/TlsCertificates.h"
#include "os/net/TlsSocket.h"
#include "os/text/Locale.h"
#include "os/formats/MOFile.h"
#include "os/text/Translator.h"

#include "os/TempDeviceRoot.h"
#include "support/JamsDoubles.h"
#include "support/ServicesPeer.h"
#include "support/SessionDoubles.h"
#include "support/Text.h"
#include "support/TimeScale.h"
#include "support/Tools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace jamsservicetest {

using jams::JamsService;
using jams::RefreshTimer;
using jamstest::FakeHost;
using jamstest::MovableClock;

// The data folder lies inside the temporary device root, so a root has to exist before this is
// called.
os::Path cacheFolder() { return os::Path(os::FileSystem::dataFolder(), u"cache"); }

// Names of the store folders for one store, taken as a set so that two snapshots can be compared.
// The underscore after the name is part of the prefix: "jam" matches "store_jam_..." but not
// "store_jams_..." or "jam.session".
std::set<std::string> storeFolders(const TempDeviceRoot& root, const std::string& name)
{
    std::set<std::string> out;
    const std::string folder = root.data("cache");
    // directory_iterator throws on a folder that does not exist, so a missing cache counts as
    // having no stores.
    if (!std::filesystem::exists(folder))
        return out;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string file = entry.path().filename().string();
        // rfind with start position 0 can match only at the beginning, which makes it a prefix
        // test.
        if (file.rfind("store_" + name + "_", 0) == 0)
            out.insert(file);
    }
    return out;
}

// Builds a buffer from numbers because the records contain zero bytes, and a string made from a
// plain literal would end at the first of them. 0xFF becomes one byte whatever the sign of char.
std::string bytes(std::initializer_list<int> values)
{
    std::string out;
    for (int v : values)
        out += char(v);
    return out;
}

// Returns either the detail text or the short status text as UTF-8, so that it compares directly
// with plain literals.
std::string text(JamsService& service, bool detail)
{
    os::String out;
    if (detail)
        service.detailText(out);
    else
        service.statusText(out);
    return utf8(out);
}

// A service over a session without a connection: the test plays the session's notices.
struct OfflineBench {
    // port is already constructed here because it is declared before session; members are
    // initialised in declaration order, not in the order of this list.
    OfflineBench()
        : session(nullptr, 0, port)
    {
        root.makeFolder(root.data("cache"));
    }
    // Runs before any member is destroyed, so the session stops while the port it was built on
    // still exists. A service declared after the bench in a test has gone by then.
    ~OfflineBench() { session.stop(); }

    // One whole update on the user's behalf: the request, the reply "data" with the level,
    // a code for element 5 of map 0 with the given value, the end and the apply.
    void completeUpdate(JamsService& service, uint8_t code)
    {
        // The service must already be started. The ASSERTs below leave only this helper when they
        // fail, not the calling test, which then goes on and fails at its own checks.
        service.onConnectionChanged(true);
        service.refresh();
        service.onReply(0, 1);
        cache::DataCacheStore* pending = service.jamData().pending();
        ASSERT_NE(pending, nullptr);
        ASSERT_GE(pending->itemCount(), 1u);
        // Writes straight into the pending store instead of sending encoded data through onData,
        // which is why the modified flag is set by hand as well.
        pending->itemAt(0)->setCode(5, code);
        pending->modified = true;
        service.onFinished(1, 0);
        // Until this call the new code is only pending; codeOf reads the current store and would
        // not see it.
        service.updateRoutingMap(host.atlas);
    }
    // Gives the code of an element of map 0 in the current store, or 0xFF when that store has no
    // item for the map. The reference is held until the return because item points into the store.
    static uint8_t codeOf(JamsService& service, uint32_t element)
    {
        os::SharedRef<cache::DataCacheStore> store = service.jamData().acquire();
        const cache::MapJamData* item = store->itemFor(0);
        return item ? item->code(element) : 0xFF;
    }

    // Declared first, so the folder exists before the other members are built and goes away after
    // they have been destroyed.
    TempDeviceRoot root;
    sessiontest::PumpedPort port;
    sessiontest::TestSession session;
    MovableClock clock;
    cache::StoreCounter counter;
    FakeHost host;
};

// Skips when the certificates could not be made, but fails when they exist and the peer still does
// not run. Both branches return from the enclosing function, so use it directly in a test body. It
// expands to two statements and must not be the unbraced body of an if.
#define SKIP_WITHOUT_SERVICES_PEER(peer)                                        \
    if (ServicesPeer::certificateFolder().empty())                              \
        GTEST_SKIP() << "openssl could not make the test certificates";         \
    ASSERT_TRUE((peer).isRunning())

// Makes a client socket whose certificate chain holds the test authority, which the peer's own
// certificate is checked against. The result is a raw pointer, which the test hands on to
// SocketStreams.
os::TlsSocket* socketTo(uint16_t port)
{
    auto* chain = new os::TlsCaChain;
    chain->addFile(ServicesPeer::certificate("ca.crt").c_str());
    auto* socket = new session::WakeableTlsSocket(new os::HostAddress(u"localhost", port), nullptr, chain);
    socket->socket().setConnectTimeout(test_support::scaledMs(10000));
    return socket;
}

std::string ackLine(uint32_t id, uint32_t result)
{
    // The spacing has to match the peer's output exactly, since lines are found by text.
    // ackLine(1, 0) gives "jams_ack": {"id": 1, "result": 0}.
    return "\"jams_ack\": {\"id\": " + std::to_string(id) + ", \"result\": " + std::to_string(result) + "}";
}

TEST(JamsServicePeerTest, RequestDataApplyAndStatusAgainstTheServer)
{
    // One request: data of map 0 with its codes, then one block of map records for item 0
    // and the closing 255.
    const std::string script = R"({"jams": {"requests": [
      [{"reply": 0, "level": 3},
       {"codes": [{"index": 0, "count": 1,
                   "header": {"thresholds": [10, 20, 30], "max_code": 31, "id_width": 20},
                   "groups": [{"code": 5, "ids": [100, 101]}, {"code": 25, "ids": [1000]}]}], "last": 0},
       {"records_hex": "0004000061626364ff", "last": 1}]
    ]}})";
    ServicesPeer::Options options;
    options.plugins.push_back(std::string(KESTRUN_SOURCE_DIR) + "/tests/services/jams_channels.py");
    ServicesPeer peer(script, options);
    // The peer is constructed before this check because the macro asks it whether it is running.
    SKIP_WITHOUT_SERVICES_PEER(peer);
    TempDeviceRoot root;
    root.makeFolder(root.data("cache"));
    sessiontest::PumpedPort port;
    // Declared before the session that uses it, so it is destroyed after the session.
    os::SocketStreams streams(socketTo(peer.port()), nullptr);
    sessiontest::TestSession session(&streams, 0, port);
    session.setSessionInfoTimeout(test_support::scaledMs(5000));
    MovableClock clock;
    cache::StoreCounter counter;
    FakeHost host;
    // The map's records hand a value and path codes to the service's pending route store.
    host.atlas.action = [](uint32_t, OnlineDataStore* store) -> uint32_t {
        // Key 14 with the value 777 and the parts 3 and 9 is read back through the view of map 0
        // further down, which shows that the route store became current along with the codes.
        store->setValue(14, 777);
        os::Vector<uint16_t> parts;
        parts.push_back(3);
        parts.push_back(9);
        store->setParts(14, parts);
        return 1;
    };
    {
        JamsService service(cacheFolder(), counter, session, host, clock);
        // Taken before start, so that a folder counts as new only if the update created it.
        const std::set<std::string> before = storeFolders(root, "jam");
        service.start();
        EXPECT_EQ(service.refreshTimer().state(), RefreshTimer::notAllowed);
        // The session connects and reports the connection allowed: the next tick requests.
        ASSERT_TRUE(port.pumpUntil([&] { return service.refreshTimer().state() == RefreshTimer::requestNow; }));
        // The test calls the tick itself; being allowed to connect only brings the timer to
        // requestNow and sends nothing yet.
        service.onTimer();
        EXPECT_EQ(service.refreshTimer().state(), RefreshTimer::updating);
        EXPECT_EQ(service.status(), 4);
        EXPECT_EQ(text(service, false), "Updating traffic jams.");
        // The message tells that the data have arrived, not that they are in use. Applying them is
        // a separate step, which the test takes below.
        ASSERT_TRUE(host.waitFor(JamsService::dataReadyMessage));
        ASSERT_TRUE(peer.waitFor({ackLine(1, 0)}));
        const std::vector<std::string> requests = peer.lines({"\"jams_request\""});
        ASSERT_EQ(requests.size(), 1u);
        // The root is new and holds no earlier exchange, so the whole data are requested.
        EXPECT_NE(requests[0].find("\"full\": 1"), std::string::npos) << requests[0];
        EXPECT_NE(requests[0].find("\"x\": 500, \"y\": 500"), std::string::npos) << requests[0];
        for (auto& message : host.posted()) {
            if (message.first == JamsService::dataReadyMessage) {
                EXPECT_EQ(message.second, 1u);
            }
        }

        // Nothing is current before the apply.
        EXPECT_FALSE(service.isEnabled());
        ASSERT_TRUE(service.updateRoutingMap(host.atlas));
        ASSERT_EQ(host.atlas.calls.size(), 1u);
        EXPECT_EQ(host.atlas.calls[0].mapIndex, 0u);
        // The block 00 04 00 00 61 62 63 64 names item 0 and a length of 4, low byte first; its
        // four payload bytes are "abcd". The ff after it ends the records and is not passed on.
        EXPECT_EQ(host.atlas.calls[0].bytes, "abcd");
        EXPECT_TRUE(service.isEnabled());
        EXPECT_EQ(service.refreshTimer().state(), RefreshTimer::waiting);
        EXPECT_EQ(service.status(), 5);
        EXPECT_EQ(text(service, false), "Traffic jams information is up to date.");
        EXPECT_EQ(service.level(), 3u);
        // Only the beginning is compared, including the leading line break; the 3 is the level
        // from the reply.
        EXPECT_EQ(text(service, true).rfind("\nTraffic jams 3 points", 0), 0u) << text(service, true);
        // A new generation of the jam store is on disk, and the session file.
        const std::set<std::string> after = storeFolders(root, "jam");
        bool fresh = false;
        for (const std::string& folder : after) {
            if (!before.count(folder) && std::filesystem::exists(root.data("cache/" + folder + "/jams.data")))
                fresh = true;
        }
        EXPECT_TRUE(fresh);
        EXPECT_TRUE(std::filesystem::exists(root.data("cache/jam.session")));

        // The painter's and the router's view of map 0.
        os::OwnedPtr<OnlineDataLayer> view(service.forMap(0));
        ASSERT_TRUE(view);
        // The level is passed in and out, so it starts at a value that shows whether the call
        // changed it. Element 1000 has code 25, which is past the thresholds 10 and 20 but below
        // 30, and its level comes back as 2.
        uint32_t level = 3;
        uint32_t first = 0;
        uint32_t second = 0;
        EXPECT_EQ(view->elementState(1000, level, first, second), OnlineDataLayer::stateScaled);
        EXPECT_EQ(level, 2u);
        // Reset because element 55 has no code: the call must report stateNone and leave the 3
        // untouched.
        level = 3;
        EXPECT_EQ(view->elementState(55, level, first, second), OnlineDataLayer::stateNone);
        EXPECT_EQ(level, 3u);
        uint32_t time = 0;
        EXPECT_TRUE(view->elementTime(14, time));
        EXPECT_EQ(time, 777u);
        os::Vector<uint16_t> codes;
        ASSERT_TRUE(view->elementPathCodes(14, codes));
        ASSERT_EQ(codes.size(), 2u);
        EXPECT_EQ(codes[0], 3);
        EXPECT_EQ(codes[1], 9);
        // The item's rectangle is the map's: an area query finds the codes inside it only.
        std::vector<uint32_t> seen;
        view->forEachElement(gfx::Rect {1000, 1000, 2000, 2000},
                             [&](uint32_t element, uint8_t, uint8_t) { seen.push_back(element); }, 63);
        // The test does not depend on the order of the visit. Comparing vectors, not sets, also
        // catches an element reported twice.
        std::sort(seen.begin(), seen.end());
        EXPECT_EQ(seen, (std::vector<uint32_t> {100, 101, 1000}));
        seen.clear();
        // Moving the corner by a single unit, from 1000 to 1001, is enough to miss the item, so a
        // query that just touches its edge still counts as inside.
        view->forEachElement(gfx::Rect {1001, 1001, 2000, 2000},
                             [&](uint32_t element, uint8_t, uint8_t) { seen.push_back(element); }, 63);
        EXPECT_TRUE(seen.empty());
        EXPECT_TRUE(view->isEnabled());
        // A map without data still gets a view, but a disabled one. After stop, forMap gives null
        // even for map 0, so callers have to handle both answers.
        os::OwnedPtr<OnlineDataLayer> other(service.forMap(1));
        EXPECT_FALSE(other->isEnabled());
        view.reset();
        other.reset();
        // The service is stopped and leaves its scope before session.stop, so it does not outlive
        // the session it works on.
        service.stop();
        EXPECT_EQ(service.status(), 0);
        EXPECT_EQ(text(service, false), "Traffic jams information is not loaded.");
        EXPECT_EQ(service.forMap(0), nullptr);
    }
    session.stop();
}

// ---- the service's rules, over a session the test plays ----

TEST(JamsServiceTest, FullFlagByAgeOfTheLastExchange)
{
    // The cases lie one minute on either side of the 40 minute limit: 39 minutes are 2,340,000 ms
    // and 41 minutes are 2,460,000 ms.
    struct Case {
        uint32_t minutesAgo;
        bool full;
    } cases[] = {{39, false}, {41, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.minutesAgo);
        // Each case gets its own root, so nothing stored by the previous case can be loaded.
        OfflineBench bench;
        {
            // The first update chooses the maps and stores their data and the session.
            JamsService first(cacheFolder(), bench.counter, bench.session, bench.host, bench.clock);
            first.start();
            bench.completeUpdate(first, 2);
            // Stopping and leaving the scope ends the first service before the second opens the
            // same folder. What the second one knows can then come only from disk.
            first.stop();
        }
        bench.clock.ticks += c.minutesAgo * 60000;
        JamsService service(cacheFolder(), bench.counter, bench.session, bench.host, bench.clock);
        service.start();
        // Data within the 40 minutes come back from disk; older ones are dropped.
        EXPECT_EQ(service.isEnabled(), !c.full);
        // Being allowed to connect and then ticking produces the request whose full flag is read
        // from the producer below.
        service.onConnectionChanged(true);
        service.onTimer();
        ASSERT_NE(service.producer(), nullptr);
        EXPECT_EQ(service.refreshTimer().state(), RefreshTimer::updating);
        EXPECT_EQ(service.producer()->full(), c.full);
        service.stop();
    }
}

TEST(JamsServiceTest, StatusByAgeAndTimerState)
{
    // The cases sit on the limits: status 5 still holds at 10 minutes, 3 covers 11 to 30, and 1
    // begins by 31. The last two show that a refused connection does not change this; 5 minutes
    // still read as up to date.
    struct Case {
        bool allowed;
        uint32_t minutesAgo;
        int32_t status;
        const char* text;
    } cases[] = {
        {true, 0, 5, "Traffic jams information is up to date."},
        {true, 10, 5, "Traffic jams information is up to date."},
        {true, 11, 3, "Traffic jams information is out of date."},
        {true, 30, 3, "Traffic jams information is out of date."},
        {true, 31, 1, "Traffic jams information is invalid."},
        {false, 5, 5, "Traffic jams information is up to date."},
        {false, 45, 1, "Traffic jams information is invalid."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.minutesAgo);
        OfflineBench bench;
        JamsService service(cacheFolder(), bench.counter, bench.session, bench.host, bench.clock);
        service.start();
        if (c.allowed) {
            service.onConnectionChanged(true);
            service.onTimer();
            // An answer "up to date" puts the timer to waiting with now as the last exchange.
            service.onReply(5, 0);
            EXPECT_EQ(service.refreshTimer().state(), RefreshTimer::waiting);
        } else {
            // The reply comes before the refusal so that there is a last exchange to measure from
            // while the timer ends in notAllowed.
            service.onReply(5, 0);
            service.onConnectionChanged(false);
            EXPECT_EQ(service.refreshTimer().state(), RefreshTimer::notAllowed);
        }
        // No tick follows, so the timer keeps its state and the status changes through age alone.
        bench.clock.ticks += c.minutesAgo * 60000;
        EXPECT_EQ(service.status(), c.status);
        os::String out;
        service.statusText(out);
        EXPECT_EQ(utf8(out), c.text);
        service.stop();
    }
}

TEST(JamsServiceTest, RepliesTimerAndRefusals)
{
    OfflineBench bench;
    JamsService service(cacheFolder(), bench.counter, bench.session, bench.host, bench.clock);
    service.start();
    // Refused: a user refresh posts message 23 and sends nothing.
    service.onConnectionChanged(false);
    EXPECT_EQ(service.refreshTimer().state(), RefreshTimer::notAllowed);
    // The user has to be told why nothing happens, so this posts a message; the tick further down
    // must stay silent, or a refused connection would bring a message on every tick.
    service.refresh();
    EXPECT_EQ(bench.host.count(JamsService::notAllowedMessage), 1u);
    EXPECT_FALSE(service.producer()->hasData());
    EXPECT_EQ(text(service, true), "\nUser disabled connection.");
    // A timer request while refused posts nothing.
    service.onTimer();
    EXPECT_EQ(bench.host.count(JamsService::notAllowedMessage), 1u);

    service.onConnectionChanged(true);
    EXPECT_EQ(service.refreshTimer().state(), RefreshTimer::requestNow);
    service.onTimer();
    EXPECT_EQ(service.refreshTimer().state(), RefreshTimer::updating);
    // There is no connection to take the request, so it stays in the producer, where the test can
    // see that it was made.
    EXPECT_TRUE(service.producer()->hasData());
    // An error code: its text, and the next request 300 s later.
    service.onReply(9, 0);
    EXPECT_EQ(text(service, true), "\nServer returns error code 9");
    EXPECT_EQ(service.refreshTimer().state(), RefreshTimer::waiting);
    // Exactly 300,000 ms is still too early; the request goes out only once the wait has been
    // exceeded, at 300,001 ms.
    bench.clock.ticks += 300000;
    service.onTimer();
    EXPECT_EQ(service.refreshTimer().state(), RefreshTimer::waiting);
    bench.clock.ticks += 1;
    service.onTimer();
    EXPECT_EQ(service.refreshTimer().state(), RefreshTimer::updating);
    // No answer for 180 s: back to waiting.
    bench.clock.ticks += 180001;
    service.onTimer();
    EXPECT_EQ(service.refreshTimer().state(), RefreshTimer::waiting);
    // Every change of state was told with message 12.
    EXPECT_GE(bench.host.count(JamsService::refreshStateMessage), 6u);
    service.stop();
}

// Checks that the level text takes its plural form from the catalogue's own rule and not from an
// English choice between one and many.
TEST(JamsServiceTest, LevelSevenInTheCataloguesPluralForm)
{
    if (!onPath("msgfmt"))
        GTEST_SKIP() << "msgfmt (GNU gettext) is not on PATH; scripts/setup installs it";
    OfflineBench bench;
    const std::string folder = bench.root.native("lang");
    bench.root.makeFolder(folder);
    // Polish-like plural rules: 7 takes the third form.
    std::ofstream(folder + "/pl_PL.po")
        << "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n"
           "\"Plural-Forms: nplurals=3; plural=(n==1 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2);\\n\"\n\n"
           "msgid \"Traffic jams %d point\"\nmsgid_plural \"Traffic jams %d points\"\n"
           "msgstr[0] \"Korki %d punkt\"\nmsgstr[1] \"Korki %d punkty\"\nmsgstr[2] \"Korki %d punktow\"\n";
    // The stream that wrote the source file was a temporary, closed at the end of its statement,
    // so msgfmt reads a complete file.
    ASSERT_EQ(run("msgfmt -o " + quote(folder + "/pl_PL.mo") + " " + quote(folder + "/pl_PL.po")), 0);
    os::Locale& locale = *os::Locale::instance();
    // The process-wide language goes back to the earlier one however the test ends: the
    // later tests read English texts.
    struct RestoreLanguage {
        // restore is declared after bench and before service, so on leaving the test the service
        // goes first, then the language is put back, and only then is the folder removed. This
        // also happens when an ASSERT returns early.
        os::Locale& locale;
        const uint16_t saved;
        ~RestoreLanguage()
        {
            locale.setLanguage(saved);
            os::Translator::instance().setLanguage(locale, os::MOFileFolder(os::Path(os::String(u"\\lang"))));
        }
    } restore {locale, locale.languageId()};
    locale.setLanguage(1045);
    // This is the folder written above, named by its path inside the device root instead of its
    // native path.
    ASSERT_TRUE(os::Translator::instance().load(locale, os::MOFileFolder(os::Path(os::String(u"\\lang")))));
    JamsService service(cacheFolder(), bench.counter, bench.session, bench.host, bench.clock);
    service.start();
    service.onConnectionChanged(true);
    service.onTimer();
    const uint32_t waitsBefore = service.refreshTimer().state();
    EXPECT_EQ(waitsBefore, uint32_t(RefreshTimer::updating));
    // Reply 5 brings no data but does carry a level. For 7 the rule fails n==1, and 7%10 is not
    // within 2 to 4, so it yields 2 and msgstr[2] is used.
    service.onReply(5, 7);
    EXPECT_EQ(text(service, true), "\nKorki 7 punktow");
    // The next request comes 300 s later.
    bench.clock.ticks += 300000;
    // As after an error, a wait of exactly 300,000 ms does not yet lead to a request.
    service.onTimer();
    EXPECT_EQ(service.refreshTimer().state(), RefreshTimer::waiting);
    bench.clock.ticks += 1000;
    service.onTimer();
    EXPECT_EQ(service.refreshTimer().state(), RefreshTimer::updating);
    service.stop();
}

TEST(JamsServiceTest, MapRecordBuffersAndStopDuringAnUpdate)
{
    // Each block is an item index, a length with its low byte first, and the payload; an index of
    // 0xFF ends the list. In the second case "a" is complete, but the next block announces 5 bytes
    // and only 2 follow, so it is dropped and "a" stays applied. In the third case index 3 has no
    // item, so its one byte is skipped and reading goes on at "q".
    struct Case {
        const char* name;
        std::string buffer;
        bool applied;
        std::vector<std::string> calls;
    } cases[] = {
        {"ends at once", bytes({0xFF, 0x00, 0x02, 0x00, 0x00, 'x', 'y'}), false, {}},
        {"no closing byte", bytes({0x00, 0x01, 0x00, 0x00, 'a', 0x00, 0x05, 0x00, 0x00, 'b', 'c'}), true, {"a"}},
        {"index past the items", bytes({0x03, 0x01, 0x00, 0x00, 'z', 0x00, 0x01, 0x00, 0x00, 'q', 0xFF}), true, {"q"}},
        {"cut in a block header", bytes({0x00, 0x01, 0x00}), false, {}},
        {"empty", std::string(), false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OfflineBench bench;
        JamsService service(cacheFolder(), bench.counter, bench.session, bench.host, bench.clock);
        service.start();
        service.onConnectionChanged(true);
        service.onTimer();
        service.onReply(0, 1);
        service.onData(std::vector<uint8_t>(c.buffer.begin(), c.buffer.end()));
        service.onFinished(1, 0);
        // The result is true when at least one block reached the atlas; a buffer that yields none
        // gives false, even though the update itself finished.
        EXPECT_EQ(service.updateRoutingMap(bench.host.atlas), c.applied);
        std::vector<std::string> calls;
        for (auto& call : bench.host.atlas.calls)
            calls.push_back(call.bytes);
        EXPECT_EQ(calls, c.calls);
        service.stop();
    }

    // Stopped during an update: the pending data go, the next start reloads from disk.
    OfflineBench bench;
    JamsService service(cacheFolder(), bench.counter, bench.session, bench.host, bench.clock);
    service.start();
    bench.completeUpdate(service, 2);
    EXPECT_EQ(OfflineBench::codeOf(service, 5), 2);
    service.refresh();
    service.onReply(0, 1);
    // Code 3 exists only in the pending store, while code 2 is current and on disk, so the value
    // read at the end shows which of them survived.
    service.jamData().pending()->itemAt(0)->setCode(5, 3);
    service.jamData().pending()->modified = true;
    service.onData(std::vector<uint8_t> {0, 1, 0, 0, 'r', 0xFF});
    service.stop();
    EXPECT_FALSE(service.jamData().hasPending());
    // Counted after stop, so the comparison below shows that the record "r", received but never
    // applied, does not reach the atlas later.
    const size_t calls = bench.host.atlas.calls.size();
    EXPECT_FALSE(service.updateRoutingMap(bench.host.atlas));
    EXPECT_EQ(bench.host.atlas.calls.size(), calls);
    service.start();
    // A 3 here would mean that unfinished data had been saved; 0xFF would mean that the completed
    // update was lost.
    EXPECT_EQ(OfflineBench::codeOf(service, 5), 2);
    service.stop();
}

}
