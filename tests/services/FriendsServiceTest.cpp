/*
 * Runs the friends service against a scripted TLS peer and checks what reaches the listeners, the
 * host, the device's files and the peer's log. Most tests take the same path: start the peer with
 * a JSON script, fill the settings, start a run, give a password and turn the service on. Answers
 * are then awaited by pumping the port, while the peer's log shows what was really sent. Time is
 * moved by hand through the clock and the timer call, and delayed reconnects wait in the host
 * until the test runs them. One further test feeds failures straight into the request list, with
 * no peer at all.
 */
#include "services/friends/FriendsService.h"
#include "services/session/WakeableTlsSocket.h"

#include "ui/DataFolders.h"
#include "ui/settings/Settings.h"
#include "ui/settings/SettingsRegistry.h"

#include "os/io/FileSystem.h"
#include "os/net/HostAddress.h"
#include "os/net/SocketStreams.h"
#include "os/net/TlsCertificates.h"
#include "os/net/TlsSocket.h"
#include "os/sys/MessageHandler.h"
#include "os/TempDeviceRoot.h"

#include "support/FriendsServiceFixture.h"
#include "support/SecretInMemory.h"
#include "support/ServicesPeer.h"
#include "support/SessionDoubles.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using friendstest::RecordingHost;
using friendstest::RootFolders;
using friendstest::ServicePort;
using friendstest::StateListener;
using FriendsServiceTest = friendstest::FriendsServiceFixture;

// A login request has type 0, so this answers it with a packet of type 1 that brings the user, the
// device and a token. The token is 12 bytes long, which is the credential length expected when a
// later run logs in with it.
const char* const loginAnswered = R"({"friends": {"answers": [
  {"on": 0, "send": [{"type": 1, "user": 77, "device": 6, "token": "T0K3N-canary", "fields": [[0, "Ann"]],
                      "devices": [[6, "Phone"]]}]}]}})";

// Several runs share one device root and one peer, so files written by the first run serve the
// second, and counts taken from the peer's log cover everything sent so far.
TEST_F(FriendsServiceTest, PasswordLoginKeepsTheTokenInItsOwnFileAndTheNextRunLogsInWithIt)
{
    if (!startPeer(loginAnswered))
        GTEST_SKIP() << "openssl could not make the test certificates";
    // What the program writes to its standard streams is checked for the canaries too.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Settings& settings = Settings::instance();
    settings.FriendsUserName.set(u"ann");
    settings.FriendsRT.set(true);
    startRun();
    // State 2 is off, 0 is waiting for the login's answer and 1 is online. The listener hears 0
    // and 1 below, but not the 2 the service starts in.
    EXPECT_EQ(service->state(), 2u);
    service->setPassword(u"pw-canary-1234");
    service->turnOn();
    EXPECT_EQ(service->state(), 0u);
    ASSERT_TRUE(waitForState(1));
    EXPECT_EQ(service->state(), 1u);
    EXPECT_TRUE(service->isOnline());
    EXPECT_EQ(listener.states, (std::vector<uint32_t> {0, 1}));
    // The token is checked only after this flag has changed, so the pump has to run until the rest
    // of the login answer is worked through.
    ASSERT_TRUE(port.pumpUntil([&] { return !settings.FriendsShowRegisterButton.get(); }));
    // The setting holds just a marker that says a token exists; the token's bytes are in the file
    // checked next.
    EXPECT_EQ(utf8(settings.FriendsToken.get()), utf8(os::String(friends::FriendsTokenStore::marker)));
    EXPECT_EQ(TempDeviceRoot::readFile(tokenFile()), "T0K3N-canary");
    struct stat info {};
    ASSERT_EQ(::stat(tokenFile().c_str(), &info), 0);
    // The mask keeps the permission bits alone: 0600 lets the owner read and write and gives group
    // and others nothing.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(host.exchange, 1);
    EXPECT_EQ(host.ticking, 1);
    // Kind 0 is a login by password, and 14 is the length of pw-canary-1234.
    ASSERT_TRUE(peer->waitFor({"\"type\": 0,", "\"credential_kind\": 0", "\"credential_bytes\": 14"}));

    // Turning off goes off once; a second turnOff only stops the avatar downloads again.
    service->turnOff();
    service->turnOff();
    EXPECT_EQ(service->state(), 2u);
    EXPECT_EQ(host.avatarStops, 2);
    EXPECT_EQ(host.exchange, 0);
    EXPECT_EQ(host.ticking, 0);
    // The logout reaches the server although the session stops with its last listener.
    ASSERT_TRUE(peer->waitFor({"\"friends_request\": {\"type\": 20}"}));
    // The wait above ends at the first logout it sees, so the exact count is what shows that the
    // second turnOff sent no other.
    EXPECT_EQ(peer->lines({"\"friends_request\": {\"type\": 20}"}).size(), 1u);
    ASSERT_TRUE(flush());
    stopRun();
    ASSERT_TRUE(Settings::startCompleted());

    // The next run knows no password: it logs in with the kept token (kind 1).
    listener.states.clear();
    startRun();
    EXPECT_TRUE(service->hasCredentials());
    service->turnOn();
    ASSERT_TRUE(waitForState(1));
    ASSERT_TRUE(peer->waitFor({"\"type\": 0,", "\"credential_kind\": 1", "\"credential_bytes\": 12"}));
    // The log still holds the first run, so exactly one password login over both runs means that
    // the second run sent none.
    EXPECT_EQ(peer->lines({"\"type\": 0,", "\"credential_kind\": 0"}).size(), 1u);
    service->turnOff();
    // The first run's logout is still in the log, so the second run's is waited for as the second
    // match.
    ASSERT_TRUE(peer->waitFor({"\"friends_request\": {\"type\": 20}"}, 2));
    ASSERT_TRUE(flush());
    stopRun();
    ASSERT_TRUE(Settings::startCompleted());

    // The password is in no file of the device, nor in the server's log; the token only
    // in its own file (the server's log keeps no frame bytes of the friends channels).
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root.root())) {
        // Directories have no contents to search, so they are passed over.
        if (!entry.is_regular_file())
            continue;
        const std::string contents = TempDeviceRoot::readFile(entry.path().string());
        EXPECT_EQ(contents.find("pw-canary"), std::string::npos) << entry.path();
        // The settings hold UTF-16 text, so the canary is also searched with a zero after each
        // character. The explicit length of 7 is needed because a plain C string would end at the
        // first zero and search for "p" alone.
        EXPECT_EQ(contents.find(std::string("p\0w\0-\0c", 7)), std::string::npos) << entry.path();
        if (entry.path().string() != tokenFile()) {
            EXPECT_EQ(contents.find("T0K3N"), std::string::npos) << entry.path();
            // The literal is split so that a zero escape followed by the digit 0 or 3 is not read
            // as one longer octal escape. Its 9 bytes are T, 0, K, 3 and N with a zero between
            // each two.
            EXPECT_EQ(contents.find(std::string("T\0" "0\0K\0" "3\0N", 9)), std::string::npos) << entry.path();
        }
    }
    // Fetching the captured text also ends the capture, so later output goes to the real streams
    // again.
    const std::string standardStreams = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_EQ(standardStreams.find("pw-canary"), std::string::npos) << standardStreams;
    EXPECT_EQ(standardStreams.find("T0K3N"), std::string::npos) << standardStreams;
    for (const std::string& line : peer->log()) {
        EXPECT_EQ(line.find("pw-canary"), std::string::npos) << line;
        // The hex form is searched too, since bytes logged as hex would not match the plain text.
        EXPECT_EQ(line.find(ServicesPeer::hex("pw-canary")), std::string::npos) << line;
        EXPECT_EQ(line.find("T0K3N"), std::string::npos) << line;
        EXPECT_EQ(line.find(ServicesPeer::hex("T0K3N")), std::string::npos) << line;
    }

    // Forgetting the credentials deletes the token file.
    startRun();
    // All three traces of a token have to go together: the file, the marker in the setting and the
    // answer that credentials exist.
    service->forgetCredentials();
    EXPECT_FALSE(std::filesystem::exists(tokenFile()));
    EXPECT_TRUE(settings.FriendsToken.get().isEmpty());
    EXPECT_FALSE(service->hasCredentials());
}

// The first read finds the token itself in the setting, writes it to the file and leaves the
// marker in its place. The second read finds the marker and has to follow it to the file, with the
// same result.
TEST_F(FriendsServiceTest, ATokenKeptInTheSettingByAnOlderVersionMovesIntoItsFile)
{
    // No peer and no run are started here, so the test sets up the settings itself.
    Settings::initialize();
    Settings& settings = Settings::instance();
    settings.FriendsToken.set(u"legacy-token");
    friends::FriendsTokenStore store(folders, settings);
    EXPECT_EQ(utf8(store.read()), "legacy-token");
    EXPECT_EQ(utf8(settings.FriendsToken.get()), utf8(os::String(friends::FriendsTokenStore::marker)));
    EXPECT_EQ(TempDeviceRoot::readFile(tokenFile()), "legacy-token");
    EXPECT_EQ(utf8(store.read()), "legacy-token");
    // A marker without its file reads as no token.
    std::filesystem::remove(tokenFile());
    // The setting still holds the marker here; returned as it stands, it would be sent to the
    // server as if it were a token.
    EXPECT_TRUE(store.read().isEmpty());
}

TEST_F(FriendsServiceTest, WithoutCredentialsTurnOnAsksForTheLoginAndSendsNothing)
{
    if (!startPeer(loginAnswered))
        GTEST_SKIP() << "openssl could not make the test certificates";
    startRun();
    service->turnOn();
    // Turning on without credentials asks the host for dialog 0 at once and never leaves state 2.
    EXPECT_EQ(host.loginDialogs, (std::vector<uint32_t> {0}));
    EXPECT_EQ(service->state(), 2u);
    ASSERT_TRUE(waitForState(2));
    // The outgoing queue is looked at directly, so a request that was queued but not yet sent
    // would show up as well.
    EXPECT_EQ(service->client().producer().hasData(), false);
    EXPECT_EQ(host.ticking, 0);
}

// One refused login: the status the server answers with, the error text the user gets and the
// number of the dialog the host is asked to open.
struct RefusalCase {
    int code;
    const char* text;
    uint32_t dialog;
};

TEST_F(FriendsServiceTest, RefusedLoginsLeaveTheServiceOffWithTheirTexts)
{
    // Codes 21 and 23 end alike, in dialog 0; code 22 concerns the device and opens dialog 2.
    const RefusalCase cases[] = {
        {21, "Authentication failed: wrong login/password", 0},
        {23, "Authentication failed: wrong login/password", 0},
        {22, "Authentication failed: device is not registered as yours", 2},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.code);
        // Each case needs a peer with another script, so the run and the settings of the case
        // before are taken down first. The first pass gets here with no run started.
        stopRun();
        shutDownSettings();
        host = RecordingHost();
        listener.states.clear();
        // For code 21 the answer becomes {"type": 2, "status": 21}, the general status packet in
        // place of the login answer of type 1.
        const std::string script = R"({"friends": {"answers": [{"on": 0, "send": [{"type": 2, "status": )" +
                                   std::to_string(c.code) + "}]}]}}";
        if (!startPeer(script))
            GTEST_SKIP() << "openssl could not make the test certificates";
        Settings::instance().FriendsUserName.set(u"ann");
        startRun();
        service->setPassword(u"pw");
        service->turnOn();
        ASSERT_TRUE(port.pumpUntil([&] { return !host.loginDialogs.empty(); }));
        EXPECT_EQ(host.loginDialogs, (std::vector<uint32_t> {c.dialog}));
        EXPECT_EQ(service->state(), 2u);
        EXPECT_EQ(listener.states.back(), 2u);
        EXPECT_TRUE(host.later.empty()) << "a refused login does not retry";
        EXPECT_EQ(utf8(service->takeLastError()), std::string(c.text) + "\n");
        // Taking the error also empties it, so the same text is not shown twice.
        EXPECT_EQ(utf8(service->takeLastError()), "");
    }
}

TEST_F(FriendsServiceTest, SilenceTimesTheLoginOutAndReconnectsWithAGrowingWait)
{
    // The empty script has no answer for a login, so the request stays pending until its deadline.
    if (!startPeer("{}"))
        GTEST_SKIP() << "openssl could not make the test certificates";
    Settings::instance().FriendsUserName.set(u"ann");
    startRun();
    service->setPassword(u"pw");
    service->turnOn();
    ASSERT_TRUE(flush());
    ASSERT_TRUE(peer->waitFor({"\"type\": 0,"}));
    std::vector<uint32_t> waits;
    // A login may wait 180 seconds. At 170 the tick must find nothing, and 11 more make 181, which
    // is past the deadline, so the next tick fails the request and a reconnect is scheduled.
    for (int attempt = 0; attempt < 8; ++attempt) {
        // The deadline passes; the next tick finds it.
        now += 170;
        service->onTimer();
        // Pumping before the check matters: a failure reported too early could otherwise still be
        // waiting in the port, unseen.
        port.pump();
        EXPECT_TRUE(host.later.empty());
        now += 11;
        service->onTimer();
        ASSERT_TRUE(port.pumpUntil([&] { return !host.later.empty(); }));
        EXPECT_EQ(service->state(), 2u);
        EXPECT_EQ(utf8(service->takeLastError()), "Authentication timed out\n");
        waits.push_back(host.delays.back());
        // This runs the stored reconnect, which puts the service back in state 0 with a new login
        // pending, and leaves the list of delayed calls empty for the next round.
        host.runDelayed();
        EXPECT_EQ(service->state(), 0u);
    }
    // The wait doubles from one second, 1000 to 32000 in six steps; the seventh would be 64000 and
    // is held at 60000, as is every later one.
    EXPECT_EQ(waits, (std::vector<uint32_t> {1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000}));
    ASSERT_TRUE(flush());
    // Nine logins are the first one and one for each of the eight reconnects.
    EXPECT_TRUE(peer->waitFor({"\"type\": 0,"}, 9));
}

TEST_F(FriendsServiceTest, PositionExchangeSettingsGoOnChannelFive)
{
    // The login is answered with two packets: type 1 puts the service online, and type 3 is an
    // empty friends update, which sets off the full position report.
    const char* script = R"({"friends": {"answers": [
      {"on": 0, "send": [{"type": 1, "user": 77, "device": 6, "token": "tk", "fields": [], "devices": []},
                         {"type": 3, "complete": 1, "count": 0, "users": []}]}]}})";
    if (!startPeer(script))
        GTEST_SKIP() << "openssl could not make the test certificates";
    Settings& settings = Settings::instance();
    settings.FriendsUserName.set(u"ann");
    settings.FriendsUseFakePosition.set(true);
    // Positions are sent in halved units, rounded down: -7 shifted right by one is -4, where a
    // division would give -3, and 9 becomes 4.
    settings.FriendsFakePositionX.set(-7);
    settings.FriendsFakePositionY.set(9);
    settings.PositionsExchangeFrequency.set(30);
    settings.FriendsPublishLocation.set(true);
    startRun();
    service->setPassword(u"pw");
    service->turnOn();
    ASSERT_TRUE(waitForState(1));
    // The friends update brings the full settings, the doubled units shifted arithmetically.
    ASSERT_TRUE(peer->waitFor({"\"position_report\": {\"type\": 9, \"mask\": 7, \"period\": 30, \"mode\": 0, "
                               "\"point\": [-4, 4], \"publish\": 1}"}));
    // Public people that are no longer shown are cleared; shown ones are kept.
    struct PublishCase {
        bool publish;
        bool showPublic;
        int mode;
    };
    // The login may already have cleared the list, so the cases are measured from this count.
    const uint32_t clearsBefore = service->publicPeople().clearCount();
    // The order matters: the hiding case comes first and raises the count by one, and the two
    // showing cases must leave it at one. The third member only labels a failure; the modes sent
    // are checked below.
    for (const PublishCase& c :
         {PublishCase {true, false, 1}, PublishCase {false, true, 0}, PublishCase {true, true, 2}}) {
        service->setPublishLocation(c.publish, c.showPublic);
        // Only the first case hides them.
        EXPECT_EQ(service->publicPeople().clearCount() - clearsBefore, 1u) << c.mode;
    }
    service->setExchangeFrequency(15);
    service->setOwnPosition(true, 0, 0);
    ASSERT_TRUE(flush());
    // Six reports in all: the full one, three changes of publishing, one of the period and one of
    // the position mode.
    ASSERT_TRUE(peer->waitFor({"\"position_report\""}, 6));
    // The pattern runs up to the closing brace, so a report that carried more fields than its mask
    // names would not be counted.
    const auto has = [&](const std::string& body) {
        return peer->lines({"\"position_report\": {\"type\": 9, " + body + "}"}).size();
    };
    // The mask tells which parts follow: 1 is the period, 2 the position mode and 4 the
    // publishing, so the full report has 7. Publishing alone gives 1, showing alone 0 and both
    // together 2.
    EXPECT_EQ(has("\"mask\": 4, \"publish\": 1"), 1u);
    EXPECT_EQ(has("\"mask\": 4, \"publish\": 0"), 1u);
    EXPECT_EQ(has("\"mask\": 4, \"publish\": 2"), 1u);
    EXPECT_EQ(has("\"mask\": 1, \"period\": 15"), 1u);
    // Mode 1, the real position, goes without a point; the faked position in the full report is
    // mode 0 and brings one.
    EXPECT_EQ(has("\"mask\": 2, \"mode\": 1"), 1u);
}

TEST_F(FriendsServiceTest, RegistrationReportsTheServersCodeOrTheTimeOut)
{
    const char* script = R"({"friends": {"answers": [{"on": 41, "send": [{"type": 2, "status": 0}]}]}})";
    if (!startPeer(script))
        GTEST_SKIP() << "openssl could not make the test certificates";
    startRun();
    const uint32_t id = service->registerAccount(u"newbie", u"pw-reg", u"Phone", u"", u"", true);
    // A registration works while the service is off. Its request is the first of the run, so it
    // gets id 1.
    EXPECT_EQ(id, 1u);
    // The timer runs while the registration is pending, as its deadline needs ticks, and stops
    // with the answer. The state stays 2 throughout.
    EXPECT_EQ(host.ticking, 1);
    ASSERT_TRUE(port.pumpUntil([&] { return !listener.registrations.empty(); }));
    EXPECT_EQ(listener.registrations, (std::vector<uint32_t> {0}));
    EXPECT_EQ(host.ticking, 0);
    EXPECT_EQ(service->state(), 2u);
    EXPECT_TRUE(peer->waitFor({"\"type\": 41,", "\"login\": \"newbie\""}));
}


// A password sent in a login or a registration leaves no copy of its bytes behind, neither
// the UTF-8 the packet carries (the request queue, the encoded packet, the wire buffer, the
// session's resend window) nor the UTF-16 text the caller handed over and wiped, once the
// session has stopped.
TEST_F(FriendsServiceTest, ASentRegistrationPasswordIsOverwritten)
{
    // One script answers both passes: type 41 for the registration and type 0 for the login.
    const char* script = R"({"friends": {"answers": [{"on": 41, "send": [{"type": 2, "status": 0}]},
      {"on": 0, "send": [{"type": 1, "user": 77, "device": 6, "token": "tk", "fields": [], "devices": []}]}]}})";
    if (!startPeer(script))
        GTEST_SKIP() << "openssl could not make the test certificates";
    for (const bool login : {false, true}) {
        SCOPED_TRACE(login ? "login" : "registration");
        startRun();
        // The caller's text in a block of its own, wiped by the caller once handed over.
        os::String password = secretmemory::secretText();
        if (login) {
            Settings::instance().FriendsUserName.set(u"ann");
            service->setPassword(password);
            // The test's own text is still in scope during the search below, so without this wipe
            // it would be found there.
            friends::wipeText(password);
            service->turnOn();
            ASSERT_TRUE(waitForState(1));
            service->turnOff();
        } else {
            const std::u16string device(40, u'd');
            service->registerAccount(u"newbie", password, os::String(device.c_str()), u"", u"", true);
            friends::wipeText(password);
            ASSERT_TRUE(port.pumpUntil([&] { return !listener.registrations.empty(); }));
            EXPECT_EQ(listener.registrations, (std::vector<uint32_t> {0}));
            ASSERT_TRUE(peer->waitFor({"\"type\": 41,", "\"login\": \"newbie\""}));
        }
        // The session has to stop before the search, since a running one may still hold sent
        // packets for a resend.
        stopRun();
        // On a failure the comparison prints the entries of the list, which tell where copies were
        // found. The second search repeats it for the UTF-16 form.
        EXPECT_EQ(secretmemory::writableCopiesOf(secretmemory::raisedTail()), std::vector<std::string>{});
        EXPECT_EQ(secretmemory::writableCopiesOf(secretmemory::raisedUtf16Tail()), std::vector<std::string>{});
    }
}

// Going offline cancels every request; a registration hears of it (254), so whoever waits
// for its answer is not left waiting.
TEST_F(FriendsServiceTest, ARegistrationCancelledByGoingOfflineIsAnswered)
{
    // There is no answer for type 41, so the registration is certain to be pending when the
    // service goes off.
    const char* script = R"({"friends": {"answers": [
      {"on": 0, "send": [{"type": 1, "user": 77, "device": 6, "token": "tk", "fields": [], "devices": []}]}]}})";
    if (!startPeer(script))
        GTEST_SKIP() << "openssl could not make the test certificates";
    Settings::instance().FriendsUserName.set(u"ann");
    startRun();
    service->setPassword(u"pw");
    service->turnOn();
    ASSERT_TRUE(waitForState(1));
    service->registerAccount(u"newbie", u"pw-reg", u"Phone", u"", u"", false);
    // The request has to be on the wire first; otherwise turning off might cancel something the
    // server never got.
    ASSERT_TRUE(peer->waitFor({"\"type\": 41,", "\"login\": \"newbie\""}));
    service->turnOff();
    ASSERT_TRUE(port.pumpUntil([&] { return !listener.registrations.empty(); }));
    // 254 is the code for a cancelled request, as against 255 for one that timed out.
    EXPECT_EQ(listener.registrations, (std::vector<uint32_t> {254}));
}

// The counter is atomic so that it can be raised on one thread while the test polls it on another.
class ProfileCounter : public friends::FriendsResponseHandler {
public:
    std::atomic<int> profiles {0};
    void onUserProfile(uint32_t, const friends::ProfileFieldTable&) override { ++profiles; }
};

TEST_F(FriendsServiceTest, ACutLinkResumesWithoutANewLogin)
{
    // The first connection ends right after the login; the session resumes on the next.
    const char* script = R"({"connections": [{"actions": [{"wait_packets": 1}, {"close": true}]}],
      "friends": {"answers": [
        {"on": 0, "send": [{"type": 1, "user": 77, "device": 6, "token": "tk", "fields": [], "devices": []}]},
        {"on": 32, "send": [{"type": 33, "fields": [[0, "Zed"]]}]}]}})";
    if (!startPeer(script))
        GTEST_SKIP() << "openssl could not make the test certificates";
    Settings::instance().FriendsUserName.set(u"ann");
    startRun();
    ProfileCounter counter;
    service->protocol().addHandler(&counter);
    service->setPassword(u"pw");
    service->turnOn();
    ASSERT_TRUE(waitForState(1));
    // Connections are numbered from 0, so this waits for the second one to open.
    ASSERT_TRUE(peer->waitFor({"\"conn\": 1,", "\"opening\""})) << ::testing::PrintToString(peer->log());
    const std::string reopening = peer->lines({"\"conn\": 1,", "\"opening\""})[0];
    // The new connection has to open in mode 2, the resuming one, and not as a fresh session.
    EXPECT_NE(reopening.find("\"mode\": 2"), std::string::npos) << reopening;
    // The login took request id 1, so id 2 here shows that no second login was made in between.
    EXPECT_EQ(service->client().getUserProfile(10), 2u);
    ASSERT_TRUE(port.pumpUntil([&] { return counter.profiles.load() > 0; }));
    // The last pump lets a repeated answer arrive, so that the count of exactly one means
    // something.
    port.pump();
    EXPECT_EQ(counter.profiles.load(), 1);
    EXPECT_EQ(peer->lines({"\"friends_request\": {\"type\": 0,"}).size(), 1u);
    EXPECT_EQ(peer->lines({"\"friends_request\": {\"type\": 32,"}).size(), 1u);
    EXPECT_EQ(service->state(), 1u);
    EXPECT_EQ(listener.states, (std::vector<uint32_t> {0, 1}));
    EXPECT_TRUE(host.later.empty());
    // The session stops first, so no answer can come in while the handler is being removed; the
    // counter is a local and must not stay registered after the test.
    session->stop();
    service->protocol().removeHandler(&counter);
}

// A closed session cannot be resumed as a cut link can: the service goes to state 2 and schedules
// a whole new login, so the peer sees two of them.
TEST_F(FriendsServiceTest, AClosedSessionBringsANewLoginAfterAWait)
{
    // The server closes the session right after it answered the first login.
    const char* script = R"({"connections": [{"actions": [{"wait_packets": 1}, {"close_session": true}]}],
      "friends": {"answers": [
        {"on": 0, "send": [{"type": 1, "user": 77, "device": 6, "token": "tk", "fields": [], "devices": []}]}]}})";
    if (!startPeer(script))
        GTEST_SKIP() << "openssl could not make the test certificates";
    Settings::instance().FriendsUserName.set(u"ann");
    startRun();
    service->setPassword(u"pw");
    service->turnOn();
    ASSERT_TRUE(port.pumpUntil([&] { return !host.later.empty(); })) << ::testing::PrintToString(peer->log());
    EXPECT_EQ(host.delays, (std::vector<uint32_t> {1000}));
    EXPECT_EQ(service->state(), 2u);
    host.runDelayed();
    EXPECT_EQ(service->state(), 0u);
    ASSERT_TRUE(waitForState(1));
    ASSERT_TRUE(peer->waitFor({"\"friends_request\": {\"type\": 0,"}, 2));
    EXPECT_EQ(peer->lines({"\"friends_request\": {\"type\": 0,"}).size(), 2u);
    // Online again: the next wait starts from one second.
    EXPECT_EQ(service->nextBackoff(), friends::FriendsService::firstBackoffMilliseconds);
}

TEST_F(FriendsServiceTest, SlowAndCutAnswersReachNoHandlerHalfRead)
{
    // The members of the login answer without their braces, so each script below can put its own
    // key for slow or cut sending in front.
    const char* login = R"("type": 1, "user": 77, "device": 6, "token": "tk", "fields": [[0, "Ann"]], "devices": [])";
    {
        // One byte at a time: the answer arrives whole and logs in.
        const std::string script = std::string(R"({"friends": {"answers": [{"on": 0, "send": [{"trickle_ms": 2, )") +
                                   login + "}]}]}}";
        if (!startPeer(script))
            GTEST_SKIP() << "openssl could not make the test certificates";
        Settings::instance().FriendsUserName.set(u"ann");
        startRun();
        service->setPassword(u"pw");
        service->turnOn();
        ASSERT_TRUE(waitForState(1));
        stopRun();
        shutDownSettings();
    }
    // The cuts end the answer at different places, so that the reader is stopped at more than one
    // stage.
    for (int cut : {5, 9, 12, 20, 30}) {
        SCOPED_TRACE(cut);
        listener.states.clear();
        // Every login answer ends after a few bytes, and its connection with it: the session
        // resumes, and the service is still connecting.
        const std::string script = std::string(R"({"friends": {"answers": [{"on": 0, "send": [{"cut": )") +
                                   std::to_string(cut) + ", " + login + "}]}]}}";
        // The first block has already shown that the certificates can be made, so a peer that does
        // not start is a failure here and not a reason to skip.
        ASSERT_TRUE(startPeer(script));
        Settings::instance().FriendsUserName.set(u"ann");
        startRun();
        service->setPassword(u"pw");
        service->turnOn();
        // Once the second connection opens, the first cut answer is behind, and the state checked
        // next is the one it left.
        ASSERT_TRUE(peer->waitFor({"\"conn\": 1,", "\"opening\""})) << ::testing::PrintToString(peer->log());
        port.pump();
        EXPECT_EQ(service->state(), 0u);
        // A single 0 means that the service neither went online on half an answer nor went off and
        // tried again.
        EXPECT_EQ(listener.states, (std::vector<uint32_t> {0}));
        EXPECT_TRUE(peer->lines({"friends_undecodable"}).empty());
        stopRun();
        shutDownSettings();
    }
}

// Code 5 is none of the refusals with a dialog of their own: the service gives a general text,
// forgets the password and retries.
TEST_F(FriendsServiceTest, AnOtherLoginCodeDropsThePasswordAndRetriesWithTheKeptToken)
{
    if (!startPeer(R"({"friends": {"answers": [{"on": 0, "send": [{"type": 2, "status": 5}]}]}})"))
        GTEST_SKIP() << "openssl could not make the test certificates";
    Settings& settings = Settings::instance();
    settings.FriendsUserName.set(u"ann");
    settings.FriendsRT.set(true);
    startRun();
    // The token is stored before the login, so that there is something to fall back on once the
    // password is dropped.
    service->tokenStore().write(u"old-tk");
    service->setPassword(u"pw");
    service->turnOn();
    ASSERT_TRUE(port.pumpUntil([&] { return !host.later.empty(); }));
    EXPECT_EQ(utf8(service->takeLastError()), "Unexpected error happened (code 5)\n");
    EXPECT_TRUE(host.loginDialogs.empty());
    host.runDelayed();
    ASSERT_TRUE(port.pumpUntil([&] { return !host.later.empty(); }));
    // The retry is refused as well, and as the service was never online in between, the wait
    // doubles instead of starting again.
    EXPECT_EQ(host.delays, (std::vector<uint32_t> {1000, 2000}));
    // Kind 1 is a login by token, and 6 is the length of old-tk.
    ASSERT_TRUE(peer->waitFor({"\"type\": 0,", "\"credential_kind\": 1", "\"credential_bytes\": 6"}));
    EXPECT_EQ(peer->lines({"\"type\": 0,", "\"credential_kind\": 0"}).size(), 1u);
}
}

namespace {

// Turns each callback into one line of text, so that the order across different callbacks can be
// compared as a single list.
class MessagesRecorder : public friends::FriendsMessagesListener {
public:
    std::vector<std::string> events;
    void messagesReceived(const std::vector<friends::MessageItem>& messages) override
    {
        events.push_back("received " + std::to_string(messages.size()));
    }
    void historyPage(uint32_t requestId, const std::vector<talks::FriendsDataRecord>& records) override
    {
        events.push_back("page " + std::to_string(requestId) + " " + std::to_string(records.size()));
    }
    void historyFailed(uint32_t requestId, const os::String& text) override
    {
        events.push_back("history failed " + std::to_string(requestId) + " " + utf8(text));
    }
    void sendResult(uint32_t userId, uint32_t requestId, uint32_t status, int64_t messageId, uint32_t time) override
    {
        // The order is user, request, status, message id and time, so "sent 10 1 1 0 0" is request
        // 1 to user 10, failed with status 1 and with no message id or time.
        events.push_back("sent " + std::to_string(userId) + " " + std::to_string(requestId) + " " +
                         std::to_string(status) + " " + std::to_string(messageId) + " " + std::to_string(time));
    }
};

// Stands in for the service at the end of the chain and notes each failure as kind:code. It
// returns true, so a failure counts as handled here.
class FailureLog : public friends::RequestOwner {
public:
    std::vector<std::string> failures;
    bool handleRequestError(const friends::PendingRequestRef& request, uint8_t code) override
    {
        failures.push_back(std::to_string(request->kind) + ":" + std::to_string(code));
        return true;
    }
};

}

// Failures of message requests by kind and code: the listeners hear of them, and only a
// send refused with code 1 (and any other kind) goes on to the service.
TEST(FriendsMessagesTest, FailuresReachTheListenersAndCodeOneTheService)
{
    ServicePort port;
    FailureLog service;
    int64_t now = 1000;
    friends::PendingRequestList requests(service, [&] { return now; });
    // No session is behind this client; requests still get the ids 1 to 4, and their outcomes are
    // handed to the list directly below.
    friends::FriendsProtocolClient client(nullptr);
    friends::FriendsMessages messages(client, requests, port);
    MessagesRecorder recorder;
    messages.addListener(&recorder);

    EXPECT_EQ(messages.send(10, u"one", false, gfx::Point()), 1u);
    EXPECT_EQ(messages.send(11, u"two", true, gfx::Point {3, 4}), 2u);
    EXPECT_EQ(messages.requestHistory(10, os::DateTime(), 50, 1), 3u);
    EXPECT_EQ(messages.send(12, u"three", false, gfx::Point()), 4u);
    // A request of another kind with the same owner shows what happens to a failure that is not
    // about messages: it goes on to the service.
    requests.add(2, 99, &messages);
    EXPECT_EQ(requests.size(), 5u);
    requests.onRequestStatus(1, 1);
    requests.onRequestStatus(2, 6);
    requests.onRequestStatus(3, 7);
    requests.onRequestStatus(99, 3);
    // 181 seconds are past the deadline of request 4, the only one still without an outcome, so
    // the sweep fails it with 255.
    now += 181;
    requests.sweep();
    // The listeners are told through the port, so their events are complete only after this pump.
    port.pump();
    EXPECT_EQ(recorder.events, (std::vector<std::string> {
                                   "sent 10 1 1 0 0",
                                   "sent 11 2 6 0 0",
                                   "history failed 3 Server returns error code 7",
                                   "sent 12 4 255 0 0",
                               }));
    // Of the three failed sends only the one with code 1 is here, as 3:1; the codes 6 and 255 and
    // the failed history stay with the listeners.
    EXPECT_EQ(service.failures, (std::vector<std::string> {"3:1", "2:3"}));
    EXPECT_EQ(requests.size(), 0u);
}

// A message sent, accepted with the server's id and time; a history page whose request
// failed; a friend removed; all through the friends test server, and the service stays
// online throughout. The own account keeps the login answer's ids.
TEST_F(FriendsServiceTest, ComponentsSendThroughTheServiceAndTakeTheirAnswers)
{
    const char* script = R"({"friends": {"answers": [
      {"on": 0, "send": [{"type": 1, "user": 77, "device": 6, "token": "tk", "fields": [], "devices": [[6, "Phone"]]}]},
      {"on": 22, "send": [{"type": 23, "message": 9001, "time": 1700000123},
                          {"type": 23, "request_id": 4000, "message": 9002, "time": 1}]},
      {"on": 28, "send": [{"type": 2, "status": 7}]}]}})";
    if (!startPeer(script))
        GTEST_SKIP() << "openssl could not make the test certificates";
    Settings::instance().FriendsUserName.set(u"ann");
    startRun();
    // Until the first login answer the account has no ids, shown as all bits set for the user and
    // -1 for the device.
    EXPECT_EQ(service->ownAccount().userId(), 0xFFFFFFFFu);
    EXPECT_EQ(service->ownAccount().deviceId(), -1);
    MessagesRecorder recorder;
    service->messages().addListener(&recorder);
    service->setPassword(u"pw");
    service->turnOn();
    ASSERT_TRUE(waitForState(1));
    EXPECT_EQ(service->ownAccount().userId(), 77u);
    EXPECT_EQ(service->ownAccount().deviceId(), 6);
    EXPECT_EQ(service->attentionCount(), 0u);

    const uint32_t sent = service->messages().send(10, u"hello", true, gfx::Point {5, -6});
    ASSERT_TRUE(port.pumpUntil([&] { return recorder.events.size() >= 1; }));
    const uint32_t history = service->messages().requestHistory(10, os::DateTime(), 50, 1);
    // Waiting for the second event also covers the stray accept: had it produced an event, the
    // list compared below would not match.
    ASSERT_TRUE(port.pumpUntil([&] { return recorder.events.size() >= 2; }));
    // The accept for an unknown request id (4000) gives no result.
    EXPECT_EQ(recorder.events, (std::vector<std::string> {
                                   "sent 10 " + std::to_string(sent) + " 0 9001 1700000123",
                                   "history failed " + std::to_string(history) + " Server returns error code 7",
                               }));
    ASSERT_TRUE(peer->waitFor({"\"type\": 22,", "\"user\": 10,"}));

    service->removeFriend(10);
    ASSERT_TRUE(peer->waitFor({"\"friends_request\": {\"type\": 36,", "\"user\": 10}"}));
    // This gives a failure caused by the removal the chance to arrive before the checks that the
    // service is still online.
    port.pump();
    EXPECT_EQ(service->state(), 1u);
    EXPECT_TRUE(host.later.empty());
    EXPECT_TRUE(host.messageBoxes.empty());

    // Going offline clears the lists; the own account keeps its last ids.
    const uint32_t clears = service->publicPeople().clearCount();
    service->turnOff();
    EXPECT_EQ(service->publicPeople().clearCount(), clears + 1);
    EXPECT_EQ(service->ownAccount().userId(), 77u);
    // The recorder is a local and the service outlives it, so it has to be taken out of the list
    // before the test ends.
    service->messages().removeListener(&recorder);
}

// A server whose certificate fails the check hears nothing of the friends service: no
// friends request reaches it, the service keeps waiting for its login and tells the
// connection failure.
TEST_F(FriendsServiceTest, RefusedCertificatesCarryNoFriendsByte)
{
    struct Case {
        const char* name;
        const char* certificate;
        const char* caFile;
    };
    // Each row breaks one check alone: the issuer, the host name or the validity period.
    const Case cases[] = {
        {"another CA", "good.crt", "other-ca.crt"},
        {"another name", "wronghost.crt", "ca.crt"},
        {"expired", "expired.crt", "ca.crt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!startPeer(loginAnswered, c.certificate))
            GTEST_SKIP() << "openssl could not make the test certificates";
        Settings::instance().FriendsUserName.set(u"ann");
        startRun(c.caFile);
        service->setPassword(u"pw-canary-1234");
        service->turnOn();
        // Two accepted connections show that the client tried again after the first refusal, so
        // both attempts are covered by the checks on the log.
        ASSERT_TRUE(peer->waitFor({"\"event\": \"accepted\""}, 2));
        ASSERT_TRUE(port.pumpUntil([&] { return !session->lastError().isEmpty(); }));
        EXPECT_EQ(utf8(service->takeLastError()), "Server is unavailable. Check your Internet connection.");
        // The login stays pending while the connection is retried, so the state is 0 and not 2 as
        // after a refused login.
        EXPECT_EQ(service->state(), 0u);
        stopRun();
        // The log is read after the run has stopped, when the client can add nothing more to it.
        EXPECT_TRUE(peer->lines({"friends_request"}).empty());
        EXPECT_TRUE(peer->lines({"\"event\": \"secured\""}).empty());
        shutDownSettings();
    }
}

