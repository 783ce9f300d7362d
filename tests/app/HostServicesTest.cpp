/*
 * Drives the wrappers around a host's services against a fake host that records calls and counts
 * references. Setting a host fetches its services through its root, and the wrappers then forward
 * calls or, where a service is absent or fails, give fixed neutral answers. The tests compare
 * those answers with the fake's records, and check that references are dropped when the host
 * changes, becomes null or its holder goes. Contact enumeration is also tested for waiting and for
 * running one at a time. The last tests go through the static screen functions, which use the
 * shared instance.
 */
#include "FakeHost.h"

#include "app/HostServices.h"
#include "os/sys/SoundCompletionListener.h"
#include "os/sys/Screen.h"
#include "screens/ContactInfo.h"
#include "screens/ContactProcessor.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Entries are compared whole, in the form "service.method", against the log as it stands at this
// moment.
size_t countCalls(FakeHost& host, const std::string& call)
{
    std::vector<std::string> calls = host.calls();
    return size_t(std::count(calls.begin(), calls.end(), call));
}

// To be called once the host has been replaced, set to null or its holder destroyed. Besides the
// counts it looks for the log entry of a release made without a reference.
void expectNoReferencesLeft(FakeHost& host)
{
    EXPECT_EQ(host.root.references(), 0u);
    for (HostService service : FakeHost::allServices())
        EXPECT_EQ(host.referencesTo(service), 0u) << "service " << int(service);
    EXPECT_EQ(countCalls(host, "root.ReleaseWithoutReference"), 0u);
}

// What every wrapper except the screen's answers without its service.
void expectNeutralBesidesScreen(HostServices& services)
{
    // Gives the calls below a non-null address, so that a neutral answer comes from the missing
    // service and not from a null argument. It is no real listener, so nothing may call through
    // it.
    int dummy = 0;
    EXPECT_FALSE(services.network().isConnected());
    EXPECT_FALSE(services.network().isCellular());
    EXPECT_EQ(services.soundOutput().volume(), 0xFFFF);
    EXPECT_FALSE(services.soundOutput().isPlaying());
    // Without a service the answer is S_FALSE; a buffer refused while the service is there gives
    // S_OK instead.
    EXPECT_EQ(services.soundOutput().play(&dummy, 4, 22050, 1), S_FALSE);
    EXPECT_EQ(services.soundOutput().setVolume(7), S_OK);
    EXPECT_EQ(services.soundOutput().setCompletionListener(reinterpret_cast<os::SoundCompletionListener*>(&dummy)), S_OK);
    EXPECT_EQ(services.storage().freeSpace(), -1);
    EXPECT_TRUE(services.locale().cultureName().isEmpty());
    EXPECT_TRUE(services.deviceInfo().identity().isEmpty());
    EXPECT_TRUE(services.clipboard().text().isEmpty());
    EXPECT_EQ(services.power().keepAwake(true), S_OK);
    EXPECT_EQ(services.eventSource().registerListener(nullptr), S_OK);
    EXPECT_EQ(services.orientation().query(), 0);
    EXPECT_EQ(services.contacts().enumerate(nullptr), 0);

    // Starts out filled, so that finding it empty proves that next cleared it.
    os::String name(u"stale");
    EXPECT_FALSE(services.directoryLister().next(name));
    EXPECT_TRUE(name.isEmpty());
    EXPECT_FALSE(services.directoryLister().isFile());

    // Calls without an answer must simply do nothing.
    services.textSink().send(u"log");
    services.browser().openUrl(u"http://example.org/");
    services.browser().requestUpdate();
    services.messageBox().show(u"Caption", u"Text");
    services.clipboard().setText(u"copied");
    services.location().start();
    services.location().setListener(nullptr);
    services.location().stop();
    services.phone().call(u"123");
    services.phone().sendText(u"123", u"hello");
    services.directoryLister().begin(u"\\*", true);

    EXPECT_FALSE(services.network().isAvailable());
    EXPECT_FALSE(services.locale().isAvailable());
}

// The resolution falls back to 254 while the size falls back to -1, so callers get a usable
// resolution even without a screen.
void expectNeutralScreen(HostServices& services)
{
    uint32_t pixel = 0;
    EXPECT_EQ(services.screen().width(), -1);
    EXPECT_EQ(services.screen().height(), -1);
    EXPECT_EQ(services.screen().present(&pixel, 4, 1, 1), S_FALSE);
    EXPECT_EQ(services.screen().horizontalResolution(), 254);
    EXPECT_EQ(services.screen().verticalResolution(), 254);
}

// Deliveries take the lock, but tests read the names without it, so they must read them after
// enumerate has returned.
class CollectingProcessor : public ContactProcessor {
public:
    void contact(const ContactInfo& info) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        names.push_back(text(info.firstName));
    }

    std::vector<std::u16string> names;

private:
    std::mutex m_lock;
};

ContactInfo contactNamed(const char16_t* name)
{
    ContactInfo info;
    info.firstName = os::String(name);
    // Marks the one field filled above as present.
    info.presentFields = ContactInfo::FirstName;
    return info;
}

}

TEST(HostServicesTest, FullHostAnswersThroughEveryWrapper)
{
    FakeHost host;
    host.network.cellular = 0;
    host.soundOutput.playing = 1;
    HostServices services;
    services.setHost(host.object());

    EXPECT_EQ(services.screen().width(), 480);
    EXPECT_EQ(services.screen().height(), 800);
    EXPECT_TRUE(services.network().isConnected());
    EXPECT_FALSE(services.network().isCellular());
    EXPECT_EQ(services.soundOutput().volume(), 0x8000);
    EXPECT_TRUE(services.soundOutput().isPlaying());
    // Larger than 32 bits can hold (4,294,967,295 at most), so a size cut short on the way would
    // show.
    EXPECT_EQ(services.storage().freeSpace(), 5'000'000'000);
    EXPECT_EQ(text(services.deviceInfo().identity()), u"device-1");
    EXPECT_EQ(text(services.clipboard().text()), u"clip");
    EXPECT_EQ(text(services.locale().cultureName()), u"ru_RU");
    EXPECT_EQ(services.orientation().query(), 0);
    // The query reaches the host as one request carrying 0.
    EXPECT_EQ(host.orientation.requests, std::vector<int32_t>{0});
}

TEST(HostServicesTest, CallsReachTheHostWithTheirArguments)
{
    FakeHost host;
    HostServices services;
    services.setHost(host.object());
    int listener = 0;
    const int16_t samples[4] = {1, 2, 3, 4};

    services.textSink().send(u"diagnostic");
    EXPECT_EQ(host.textSink.sent, std::vector<std::u16string>{u"diagnostic"});

    EXPECT_EQ(services.soundOutput().play(samples, 8, 22050, 2), S_OK);
    ASSERT_EQ(host.soundOutput.plays.size(), 1u);
    // The same address must arrive, not that of a copy: the samples cross the interface by
    // pointer.
    EXPECT_EQ(host.soundOutput.plays[0].samples, samples);
    // Four samples of two bytes each: the length counts bytes, not samples.
    EXPECT_EQ(host.soundOutput.plays[0].byteLength, 8u);
    EXPECT_EQ(host.soundOutput.plays[0].sampleRate, 22050u);
    EXPECT_EQ(host.soundOutput.plays[0].channels, 2u);
    services.soundOutput().setVolume(0x1234);
    EXPECT_EQ(host.soundOutput.currentVolume, 0x1234);
    services.soundOutput().setCompletionListener(reinterpret_cast<os::SoundCompletionListener*>(&listener));
    // What the host receives is a non-zero handle, the one the wrapper reports, and it is compared
    // with that rather than with the listener's address.
    EXPECT_NE(host.soundOutput.listener, 0u);
    EXPECT_EQ(host.soundOutput.listener, services.soundOutput().listenerHandle());

    services.power().keepAwake(true);
    services.power().keepAwake(false);
    EXPECT_EQ(host.power.requests, (std::vector<BOOL>{1, 0}));

    services.browser().openUrl(u"http://example.org/a?b=c");
    services.browser().requestUpdate();
    // One address after two browser calls: requestUpdate adds none.
    EXPECT_EQ(host.browser.urls, std::vector<std::u16string>{u"http://example.org/a?b=c"});

    services.eventSource().registerListener(reinterpret_cast<os::HostEventListener*>(&listener));
    EXPECT_NE(host.eventSource.listener, 0u);
    EXPECT_EQ(host.eventSource.listener, services.eventSource().listenerHandle());

    services.messageBox().show(u"Kestrun", u"Are you sure?");
    EXPECT_EQ(host.messageBox.shown, (std::vector<std::u16string>{u"Kestrun", u"Are you sure?"}));
    // A box the program draws itself is only announced, with the point of its answer.
    services.announceBox(u"Kestrun", u"Quit?", 120, 610, true);
    // Still the caption and text of the one box shown before; announcing adds nothing to this
    // list.
    EXPECT_EQ(host.messageBox.shown.size(), 2u);
    EXPECT_EQ(host.messageBox.announced, (std::vector<std::u16string>{u"Kestrun", u"Quit?"}));
    EXPECT_EQ(host.messageBox.answerPoints, (std::vector<std::pair<int32_t, int32_t>>{{120, 610}}));
    EXPECT_EQ(host.messageBox.exitQuestions, std::vector<bool>{true});
    services.announceBoxClosed();
    EXPECT_EQ(host.messageBox.closedCount, 1);

    services.location().setListener(reinterpret_cast<HostLocationListener*>(&listener));
    services.location().start();
    services.location().stop();
    EXPECT_NE(host.location.listener, 0u);
    EXPECT_EQ(host.location.listener, services.location().listenerHandle());

    services.phone().call(u"+100");
    services.phone().sendText(u"+200", u"On my way");
    EXPECT_EQ(host.phone.calls, std::vector<std::u16string>{u"+100"});
    EXPECT_EQ(host.phone.texts, (std::vector<std::u16string>{u"+200", u"On my way"}));

    // The order of calls on one service is kept, and the unused sound methods stay unused.
    std::vector<std::string> calls = host.calls();
    // Gives the index of the first matching entry, so the comparisons below follow the order in
    // which the calls were logged.
    auto position = [&](const char* call) { return std::find(calls.begin(), calls.end(), call) - calls.begin(); };
    EXPECT_LT(position("location.setListener"), position("location.start"));
    EXPECT_LT(position("location.start"), position("location.stop"));
    EXPECT_EQ(countCalls(host, "browser.requestUpdate"), 1u);
    EXPECT_EQ(countCalls(host, "soundOutput.reserved4"), 0u);
    EXPECT_EQ(countCalls(host, "soundOutput.reserved5"), 0u);
}

TEST(HostServicesTest, ScreenOnlyHostAnswersNeutralValuesElsewhere)
{
    FakeHost host({HostService::Screen});
    HostServices services;
    services.setHost(host.object());

    EXPECT_EQ(services.screen().width(), 480);
    expectNeutralBesidesScreen(services);
    // Goes through the whole log, since a call to any other service would mean that a wrapper used
    // something this host does not offer.
    for (const std::string& call : host.calls())
        EXPECT_TRUE(call.starts_with("root.") || call.starts_with("screen.")) << call;
}

TEST(HostServicesTest, HostWithoutRootLeavesEveryWrapperEmpty)
{
    // The host still has its services but does not offer the root through which they are fetched.
    FakeHost host(FakeHost::allServices(), false);
    {
        HostServices services;
        services.setHost(host.object());

        expectNeutralScreen(services);
        expectNeutralBesidesScreen(services);
        // Nothing may be fetched at all, although the services themselves exist.
        EXPECT_EQ(countCalls(host, "root.fetch"), 0u);
        for (HostService service : FakeHost::allServices())
            EXPECT_EQ(host.referencesTo(service), 0u);
    }
    // Checked after the block, when the holder has been destroyed.
    expectNoReferencesLeft(host);
}

TEST(HostServicesTest, ServicesAreFetchedOncePerHost)
{
    FakeHost host;
    HostServices services;
    services.setHost(host.object());
    services.setHost(host.object());
    // The second call names the same host and must fetch nothing more: fetching again would make
    // 34.
    EXPECT_EQ(countCalls(host, "root.fetch"), 17u);
}

TEST(HostServicesTest, ChangingTheHostReleasesTheOldServices)
{
    struct Case {
        const char* name;
        std::vector<HostService> offered;
        bool offersRoot;
        int32_t width;
    };
    const Case cases[] = {
        {"a full host", FakeHost::allServices(), true, 320},
        {"a host without root", FakeHost::allServices(), false, -1},
        {"a host without screen", {HostService::Locale}, true, -1},
    };
    for (const Case& c : cases) {
        FakeHost first;
        FakeHost second(c.offered, c.offersRoot);
        // Differs from the 480 of the first host, so a width left over from it could not pass for
        // the new one.
        second.screen.screenWidth = 320;
        {
            HostServices services;
            services.setHost(first.object());
            services.setHost(second.object());
            EXPECT_EQ(services.screen().width(), c.width) << c.name;
            // True for the full host alone: the second case lacks the root and the third the
            // network service.
            EXPECT_EQ(services.network().isConnected(), c.offersRoot && second.offers(HostService::Network)) << c.name;
            // Checked while the holder is still alive, so the release has to come from the change
            // of host and not from the destructor.
            expectNoReferencesLeft(first);
        }
        expectNoReferencesLeft(second);
    }
}

TEST(HostServicesTest, NullHostReleasesEverything)
{
    FakeHost host;
    HostServices services;
    services.setHost(host.object());
    // Shows that references were held, without which the zero counts below would prove nothing.
    EXPECT_GT(host.referencesTo(HostService::Screen), 0u);
    services.setHost(nullptr);
    expectNoReferencesLeft(host);
    expectNeutralScreen(services);
}

TEST(HostServicesTest, ServiceWithoutItsInterfaceCountsAsMissing)
{
    FakeHost host;
    // The service is still offered, but it does not give out the interface the wrapper needs.
    host.network.offersInterface = false;
    HostServices services;
    services.setHost(host.object());

    EXPECT_FALSE(services.network().isAvailable());
    EXPECT_FALSE(services.network().isConnected());
    EXPECT_EQ(countCalls(host, "network.isConnected"), 0u);
    // One unusable service must not take the others with it.
    EXPECT_TRUE(services.screen().isAvailable());
}

TEST(HostServicesTest, FailingHostCallsGiveNeutralValues)
{
    // The fakes fill their out-parameters even when they fail; the wrappers must not use them.
    FakeHost host;
    host.screen.result = E_FAIL;
    host.soundOutput.result = E_FAIL;
    host.network.result = E_FAIL;
    host.deviceInfo.result = E_FAIL;
    host.storage.result = E_FAIL;
    host.clipboard.result = E_FAIL;
    host.contacts.result = E_FAIL;
    host.directoryLister.result = E_FAIL;
    host.locale.result = E_FAIL;
    // This and the entry below are answers that would be visible if a wrapper ignored the failure:
    // playing would read true and next would deliver a name.
    host.soundOutput.playing = 1;
    host.directoryLister.entries = {{u"entry", true}};
    HostServices services;
    services.setHost(host.object());

    uint32_t pixel = 0;
    EXPECT_EQ(services.screen().width(), -1);
    EXPECT_EQ(services.screen().height(), -1);
    // The host's own error is passed on here, unlike the S_FALSE given when there is no screen
    // service.
    EXPECT_EQ(services.screen().present(&pixel, 4, 1, 1), E_FAIL);
    EXPECT_EQ(services.soundOutput().volume(), 0xFFFF);
    EXPECT_FALSE(services.soundOutput().isPlaying());
    EXPECT_FALSE(services.network().isConnected());
    EXPECT_TRUE(services.deviceInfo().identity().isEmpty());
    EXPECT_EQ(services.storage().freeSpace(), -1);
    EXPECT_TRUE(services.clipboard().text().isEmpty());
    EXPECT_TRUE(services.locale().cultureName().isEmpty());
    os::String name;
    EXPECT_FALSE(services.directoryLister().next(name));
    EXPECT_TRUE(name.isEmpty());
    // A refused enumeration never reports its end, so the caller must not wait for it.
    CollectingProcessor processor;
    EXPECT_EQ(services.contacts().enumerate(&processor), 0);
}

TEST(HostServicesTest, PresentAndPlayPassOnlyUsableBuffers)
{
    // One table serves both calls, which must agree on what they refuse: null data, or a zero in
    // either number.
    struct Case {
        const char* name;
        bool data;
        int32_t a, b;
        bool passed;
    };
    // For present a and b are width and height; for play, length and rate.
    const Case cases[] = {
        {"usable", true, 2, 3, true},
        {"null data", false, 2, 3, false},
        {"first zero", true, 0, 3, false},
        {"second zero", true, 2, 0, false},
    };
    // A success code other than S_OK, so that a forwarded result can be told from the S_OK of a
    // refused call.
    const HRESULT hostResult = 0x1234;
    for (const Case& c : cases) {
        FakeHost host;
        host.screen.result = hostResult;
        host.soundOutput.result = hostResult;
        HostServices services;
        services.setHost(host.object());
        uint32_t buffer[8] = {0xFF112233};
        const void* data = c.data ? buffer : nullptr;

        // The 24 bytes match the usable case, 2 by 3 pixels of 4 bytes. A refused frame gives
        // S_OK, so the number of recorded frames is what shows that it never reached the host.
        EXPECT_EQ(services.screen().present(data, 24, c.a, c.b), c.passed ? hostResult : S_OK) << c.name;
        EXPECT_EQ(host.screen.frames.size(), c.passed ? 1u : 0u) << c.name;
        EXPECT_EQ(services.soundOutput().play(data, uint32_t(c.a), uint32_t(c.b), 1), c.passed ? hostResult : S_OK)
            << c.name;
        EXPECT_EQ(host.soundOutput.plays.size(), c.passed ? 1u : 0u) << c.name;
    }
}

// Kept apart from the shared table because play takes unsigned numbers, where -1 would become a
// large value and not a refused one.
TEST(HostServicesTest, PresentRefusesNegativeSizes)
{
    FakeHost host;
    HostServices services;
    services.setHost(host.object());
    uint32_t pixel = 0;
    EXPECT_EQ(services.screen().present(&pixel, 4, -1, 1), S_OK);
    EXPECT_EQ(services.screen().present(&pixel, 4, 1, -1), S_OK);
    EXPECT_TRUE(host.screen.frames.empty());
}

TEST(HostServicesTest, PhoneSkipsAnEmptyNumber)
{
    FakeHost host;
    HostServices services;
    services.setHost(host.object());

    services.phone().call(u"");
    // Reported as not sent, and the counts below show that the host was never asked.
    EXPECT_FALSE(services.phone().sendText(u"", u"text"));
    EXPECT_EQ(countCalls(host, "phone.call"), 0u);
    EXPECT_EQ(countCalls(host, "phone.sendText"), 0u);

    // An empty text still goes out, as an empty string rather than a null one.
    EXPECT_TRUE(services.phone().sendText(u"555", u""));
    EXPECT_EQ(host.phone.texts, (std::vector<std::u16string>{u"555", u""}));

    // The host's answer is what the sender hears: a refused text is not reported sent.
    host.phone.result = E_FAIL;
    EXPECT_FALSE(services.phone().sendText(u"556", u"refused"));
    // The texts to 555 and 556 both reached the host, the second being refused there; the one
    // without a number is not counted.
    EXPECT_EQ(countCalls(host, "phone.sendText"), 2u);
}

TEST(HostServicesTest, DirectoryListingDeliversEntriesThenClearsTheName)
{
    FakeHost host;
    host.directoryLister.entries = {{u"a.qm3", true}, {u"Sub", false}};
    HostServices services;
    services.setHost(host.object());
    HostDirectoryLister& lister = services.directoryLister();

    lister.begin(u"\\Maps\\*", true);
    EXPECT_EQ(host.directoryLister.pattern, u"\\Maps\\*");
    EXPECT_EQ(host.directoryLister.flag, 1);

    // Holds text beforehand, so that the value after each next is known to come from that call.
    os::String name(u"stale");
    ASSERT_TRUE(lister.next(name));
    EXPECT_EQ(text(name), u"a.qm3");
    // Answers for the entry that the latest next delivered, so it has to be asked before moving
    // on.
    EXPECT_TRUE(lister.isFile());
    ASSERT_TRUE(lister.next(name));
    EXPECT_EQ(text(name), u"Sub");
    EXPECT_FALSE(lister.isFile());
    // The third call finds the list of two used up: it answers false and empties the name, which
    // still held "Sub".
    EXPECT_FALSE(lister.next(name));
    EXPECT_TRUE(name.isEmpty());

    lister.begin(u"\\Other", false);
    EXPECT_EQ(host.directoryLister.flag, 0);
    lister.begin(u"", true);
    // Three calls to begin, but the one with an empty pattern stops at the wrapper.
    EXPECT_EQ(countCalls(host, "directoryLister.begin"), 2u);
}

TEST(HostServicesTest, StringsCrossTheHostIntact)
{
    // Has no terminator, so the string below is built with an explicit length of 3. Going by the
    // zero would leave just "a".
    const char16_t embedded[] = {u'a', 0, u'b'};
    struct Case {
        const char* name;
        std::u16string value;
    };
    const Case cases[] = {
        {"plain", u"Kestrun"},
        {"embedded zero", std::u16string(embedded, 3)},
        {"surrogate pair", u"x\U0001F600y"},
        {"empty", u""},
    };
    FakeHost host;
    HostServices services;
    services.setHost(host.object());
    for (const Case& c : cases) {
        // The length goes in as a count of 16-bit units, which keeps the embedded zero; the
        // surrogate pair makes its value four units long.
        os::String sent(c.value.data(), uint32_t(c.value.size()));
        services.clipboard().setText(sent);
        // The host sees a string of the full length, never a null one.
        EXPECT_EQ(host.clipboard.contents, c.value) << c.name;
        EXPECT_EQ(text(services.clipboard().text()), c.value) << c.name;
    }

    // A null string from the host is accepted and read as an empty one.
    host.clipboard.answersNull = true;
    EXPECT_TRUE(services.clipboard().text().isEmpty());
}

TEST(HostServicesTest, ContactsArriveBeforeTheCountReturns)
{
    // With late delivery enumerate has to wait for the end before it returns; with immediate
    // delivery the end has already come. The caller must see no difference.
    for (bool later : {false, true}) {
        FakeHost host;
        host.contacts.deliversLater = later;
        host.contacts.contacts = {contactNamed(u"Anna"), contactNamed(u"Boris")};
        HostServices services;
        services.setHost(host.object());

        CollectingProcessor processor;
        EXPECT_EQ(services.contacts().enumerate(&processor), 2) << "later " << later;
        EXPECT_EQ(processor.names, (std::vector<std::u16string>{u"Anna", u"Boris"})) << "later " << later;
    }
}

TEST(HostServicesTest, AStrayEndDoesNotCutTheNextEnumerationShort)
{
    FakeHost host;
    // Late delivery makes the enumeration really wait, so an end remembered from before would let
    // it return too soon, without the name.
    host.contacts.deliversLater = true;
    host.contacts.contacts = {contactNamed(u"Anna")};
    HostServices services;
    services.setHost(host.object());

    // An end the host reports while no enumeration runs.
    services.contacts().finished(9);
    CollectingProcessor processor;
    EXPECT_EQ(services.contacts().enumerate(&processor), 1);
    EXPECT_EQ(processor.names, std::vector<std::u16string>{u"Anna"});
}

TEST(HostServicesTest, ConcurrentEnumerationsRunOneAfterAnother)
{
    FakeHost host;
    host.contacts.deliversLater = true;
    host.contacts.contacts = {contactNamed(u"Anna")};
    HostServices services;
    services.setHost(host.object());

    CollectingProcessor first, second;
    // Start at -1, a value the checks reject, so a count that was never written cannot pass.
    int32_t firstCount = -1, secondCount = -1;
    std::thread a([&] { firstCount = services.contacts().enumerate(&first); });
    std::thread b([&] { secondCount = services.contacts().enumerate(&second); });
    // Both joins come before the checks, because the counts and names are written by the two
    // threads without a lock the test shares.
    a.join();
    b.join();

    EXPECT_EQ(firstCount, 1);
    EXPECT_EQ(secondCount, 1);
    EXPECT_EQ(first.names.size(), 1u);
    EXPECT_EQ(second.names.size(), 1u);
    // The most enumerations the fake saw running together; an overlap of the two threads would
    // make it 2.
    EXPECT_EQ(host.contacts.mostAtOnce, 1);
}

TEST(HostServicesTest, ReferencesBalanceWhenTheHolderGoes)
{
    FakeHost host;
    {
        HostServices services;
        services.setHost(host.object());
        EXPECT_GT(host.root.references(), 0u);
    }
    expectNoReferencesLeft(host);
}

// The static screen functions reach the host through the shared instance, so the fixture attaches
// its fake there. TearDown detaches it while the fake still exists, or the shared instance would
// keep a host that is gone.
class ScreenTest : public ::testing::Test {
protected:
    void SetUp() override { HostServices::instance().setHost(host.object()); }
    void TearDown() override { HostServices::instance().setHost(nullptr); }

    FakeHost host;
};

TEST_F(ScreenTest, PresentHandsTheHostPixelsByteCountAndSize)
{
    // Six pixels wide, rows of eight pixels, three rows.
    std::vector<uint32_t> pixels(8 * 3, 0);
    pixels[0] = 0xFF102030;
    host.screen.result = 0x77;

    // The second argument is the length of a row in bytes: 8 pixels of 4 bytes make 32, and three
    // rows make the 96 bytes the host is told. The width stays 6, so the last two pixels of a row
    // are padding.
    EXPECT_EQ(os::Screen::present(pixels.data(), 32, 6, 3), 0x77);
    ASSERT_EQ(host.screen.frames.size(), 1u);
    const FakeScreen::Frame& frame = host.screen.frames[0];
    EXPECT_EQ(frame.pixels, pixels.data());
    EXPECT_EQ(frame.byteCount, 96u);
    EXPECT_EQ(frame.width, 6);
    EXPECT_EQ(frame.height, 3);
    EXPECT_EQ(frame.firstPixel, 0xFF102030u);
}

TEST_F(ScreenTest, PresentRefusesFramesTheHostWouldReadPast)
{
    std::vector<uint32_t> pixels(16, 0);
    struct Case {
        const char* name;
        int32_t stride, width, height;
    };
    // Six pixels need 24 bytes, more than the 16 of the first case. In the last, 0x40000000 times
    // 8 is 0x200000000, whose low 32 bits are 0, so a truncated count would hide the size. Refusal
    // must come before the pixels are read, as the buffer has just 16.
    const Case cases[] = {
        {"rows shorter than the width", 16, 6, 2},
        {"negative stride", -32, 6, 2},
        {"byte count beyond 32 bits", 0x40000000, 1, 8},
    };
    for (const Case& c : cases)
        EXPECT_EQ(os::Screen::present(pixels.data(), c.stride, c.width, c.height), 0) << c.name;
    EXPECT_TRUE(host.screen.frames.empty());
}

TEST_F(ScreenTest, MetricsGiveTheRecordedSizeAndResolution)
{
    // The size given by metrics is the one recorded here, while the resolution comes from the
    // host's screen or its fallback.
    os::Screen::setSize(480, 800);
    int32_t width = 0, height = 0, resolution = 0;
    os::Screen::metrics(&width, &height, &resolution);
    EXPECT_EQ(width, 480);
    EXPECT_EQ(height, 800);
    EXPECT_EQ(resolution, 254);

    HostServices::instance().setHost(nullptr);
    // Cleared so that the 254 below must have been written by the next call, now without a host.
    resolution = 0;
    os::Screen::metrics(&width, &height, &resolution);
    EXPECT_EQ(resolution, 254);
    // The resolution may be left out by passing null; the size is still filled in.
    os::Screen::metrics(&width, &height, nullptr);
    EXPECT_EQ(width, 480);
}
