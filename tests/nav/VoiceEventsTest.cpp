/*
 * Tests how voice requests are queued, ordered, merged and dropped, and how their events reach a
 * sound output. A fired request waits in the queue until a pass takes its chain of events from the
 * rules and plays each event's sample file. Most tests run the passes on their own thread, with
 * rules from a table and a recording output, so the order of files is exact. One test leaves the
 * passes to the sound thread, and another compares the PCM that a host receives.
 */
#include "nav/VoiceEvents.h"

#include "nav/GpsStateVoice.h"
#include "os/sys/HostBridge.h"

#include "nav/SoundControl.h"
#include "os/TempDeviceRoot.h"
#include "os/sys/SoundDevice.h"
#include "support/CapturingSoundHost.h"
#include "support/Text.h"
#include "ui/settings/Settings.h"
#include "ui/settings/SettingsRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace voiceeventstest {

os::String str(const std::string& s)
{
    std::u16string u(s.begin(), s.end());
    return os::String(u.c_str());
}

// Voice rules over a table of sample names and durations; guidance requests say "Turn"
// then "Left" (twice for each joined request).
class FakeRules : public VoiceRules {
public:
    bool pack = true;
    std::map<std::string, uint32_t> samples = {{"GPSMissing", 700}, {"GPSPoor", 600}, {"GPSConnected", 500},
        {"RouteCalculated", 900}, {"RouteEnd", 400}, {"SMS", 300}, {"Friends", 350}, {"Proximity", 200},
        {"Proximity0x002A", 250}, {"Turn", 500}, {"Left", 300}};

    bool hasVoicePack() override { return pack; }
    uint32_t sampleDuration(const os::String& name) override
    {
        auto it = samples.find(utf8(name));
        return pack && it != samples.end() ? it->second : 0;
    }
    os::String sampleFile(const os::String& name) override
    {
        return samples.count(utf8(name)) ? str("\\voice\\" + utf8(name) + ".spx") : os::String();
    }
    bool knowsSound(const os::String& name) override { return samples.count(utf8(name)) > 0; }
    VoiceEvent* guidanceEvents(const GuidanceVoiceRequest& request) override
    {
        VoiceEvent* head = new VoiceEvent(str("Turn"), request.kind, 500);
        // Starts at the request itself and follows the joined ones, adding one "Left" for each.
        // Two joined requests give Turn, Left, Left, with a chain duration of 500 + 300 + 300 =
        // 1100.
        for (const GuidanceVoiceRequest* r = &request; r; r = r->linked)
            VoiceEvent::append(head, new VoiceEvent(str("Left"), request.kind, 300));
        return head;
    }
    uint32_t guidanceDuration(const VoiceMessage&) override { return 0; }
    VoiceEvent* messageEvents(const VoiceMessage&, uint32_t) override { return nullptr; }
};

// Records the files played and what currentDuration said while each played.
class RecordingOutput : public SampleOutput {
public:
    VoiceQueue* queue = nullptr;
    void playFile(const os::String& file) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        played.push_back(utf8(file));
        durations.push_back(queue ? queue->currentDuration() : 0);
        m_changed.notify_all();
    }
    // Waits for the count of plays, at most a generous limit.
    bool waitFor(size_t count)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::seconds(60), [&] { return played.size() >= count; });
    }
    // Tests read these lists without the lock, which holds only when the passes ran on the test's
    // own thread or after stopThread.
    std::vector<std::string> played;
    std::vector<uint32_t> durations;

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
};

std::string file(const char* name) { return std::string("\\voice\\") + name + ".spx"; }

// A queue with its fakes. The queue comes last because it is built from rules and output, and
// members are destroyed in reverse order, so both outlive it. The wake callback captures this and
// output points back at the queue, so a Harness must not be copied or moved.
struct Harness {
    FakeRules rules;
    RecordingOutput output;
    uint32_t wakes = 0;
    VoiceQueue queue{rules, output, [this] { ++wakes; }};
    Harness() { output.queue = &queue; }
};

}  // namespace voiceeventstest

namespace voiceeventstest {

TEST(VoiceEventsTest, QueueRules)
{
    struct Case {
        const char* what;
        std::function<void(Harness&)> fire;
        std::vector<std::string> spoken;
    } cases[] = {
        {"a second GPS state replaces the first",
            [](Harness& h) {
                h.queue.fire(VoiceEventSource::gpsState(0));
                h.queue.fire(VoiceEventSource::gpsState(2));
            },
            {file("GPSConnected")}},
        {"a route request after a text message is spoken first",
            [](Harness& h) {
                h.queue.fire(VoiceEventSource::textMessage());
                h.queue.fire(VoiceEventSource::route(1));
            },
            {file("RouteCalculated"), file("SMS")}},
        {"equal priorities keep their order",
            [](Harness& h) {
                h.queue.fire(VoiceEventSource::friends(0));
                h.queue.fire(VoiceEventSource::textMessage());
            },
            {file("Friends"), file("SMS")}},
        {"a known proximity symbol has its own sound, others the plain one",
            [](Harness& h) {
                // The later proximity request takes the place of the earlier one, so only one is
                // heard. The table has no name for 0x2B, which leaves the plain "Proximity", and
                // the route request goes first although it was fired in between.
                h.queue.fire(VoiceEventSource::proximity(0x2A));
                h.queue.fire(VoiceEventSource::route(3));
                h.queue.fire(VoiceEventSource::proximity(0x2B));
            },
            {file("RouteEnd"), file("Proximity")}},
        {"guidance requests join the queued one",
            [](Harness& h) {
                h.queue.fire(new GuidanceVoiceRequest(0, 1));
                h.queue.fire(new GuidanceVoiceRequest(0, 2));
                EXPECT_EQ(h.queue.queuedCount(), 1u);
            },
            {file("Turn"), file("Left"), file("Left")}},
        {"an unknown payload builds nothing and is dropped",
            [](Harness& h) { h.queue.fire(VoiceEventSource::gpsState(9)); }, {}},
    };
    for (const Case& c : cases) {
        Harness h;
        c.fire(h);
        // Holds for the unknown payload too: a wake does not promise that anything will be spoken.
        EXPECT_GT(h.wakes, 0u) << c.what;
        // A pass ends at a request that builds nothing; the next takes the rest.
        for (int pass = 0; pass < 4; ++pass)
            h.queue.speakPass();
        EXPECT_EQ(h.output.played, c.spoken) << c.what;
        EXPECT_EQ(h.queue.queuedCount(), 0u) << c.what;
        EXPECT_EQ(h.queue.currentDuration(), 0u) << c.what;
    }
}

TEST(VoiceEventsTest, ChainDurationsCountTheEventsAfterThem)
{
    // The constructor adds the duration of the chain it is given: c is 200, b is 300 + 200 = 500,
    // a is 500 + 500 = 1000.
    VoiceEvent* head = new VoiceEvent(str("a"), 3, 500, new VoiceEvent(str("b"), 3, 300, new VoiceEvent(str("c"), 3, 200)));
    EXPECT_EQ(head->duration, 1000u);
    EXPECT_EQ(head->next->duration, 500u);
    EXPECT_EQ(head->next->next->duration, 200u);
    EXPECT_TRUE(head->startsChain);
    EXPECT_FALSE(head->next->startsChain);
    VoiceEvent::deleteChain(head);

    VoiceEvent* built = new VoiceEvent(str("a"), 3, 500);
    // Appending at the tail must raise the events before it: after b, a is 800; after c, a is 1000
    // and b is 500. The appended event also stops being the start of a chain.
    VoiceEvent::append(built, new VoiceEvent(str("b"), 3, 300));
    VoiceEvent::append(built, new VoiceEvent(str("c"), 3, 200));
    EXPECT_EQ(built->duration, 1000u);
    EXPECT_EQ(built->next->duration, 500u);
    EXPECT_EQ(built->next->next->duration, 200u);
    EXPECT_FALSE(built->next->next->startsChain);
    VoiceEvent::deleteChain(built);

    // While an event plays, currentDuration is its chain's rest.
    Harness h;
    h.queue.fire(new GuidanceVoiceRequest(0, 1));
    h.queue.speakPass();
    // "Turn" reports itself and what follows, 500 + 300 = 800; "Left" is last and reports its own
    // 300.
    EXPECT_EQ(h.output.durations, (std::vector<uint32_t>{800, 300}));
}

// A request that replaces nothing, as a kind of another subsystem might be.
class KeptRequest : public VoiceEventSource {
public:
    KeptRequest(uint32_t priority, uint32_t payload)
        : VoiceEventSource(99, priority, payload)
    {
    }
    // Never replacing lets each of these take a slot of its own, so a loop can fill the queue.
    bool replaces(const VoiceEventSource&) const override { return false; }
};

TEST(VoiceEventsTest, WithoutAVoicePackRequestsWaitInABoundedQueue)
{
    Harness h;
    h.rules.pack = false;
    h.queue.fire(VoiceEventSource::route(1), true);
    for (uint32_t i = 0; i < 100000; ++i)
        h.queue.fire(new GuidanceVoiceRequest(0, i));
    // A pass without a pack must leave the requests queued rather than use them up; they are
    // spoken once a pack is there.
    h.queue.speakPass();
    EXPECT_TRUE(h.output.played.empty());
    // Guidance joined the first guidance request, which keeps the newest 64 of them.
    EXPECT_EQ(h.queue.queuedCount(), 2u);
    for (uint32_t i = 0; i < 200; ++i)
        h.queue.fire(new KeptRequest(5 + i % 3, i));
    EXPECT_EQ(h.queue.queuedCount(), VoiceQueue::capacity);
    h.rules.pack = true;
    // A request that builds nothing ends its pass, so the loop allows for many passes cut short
    // before the queue is worked off.
    for (int pass = 0; pass < 80; ++pass)
        h.queue.speakPass();
    // The forced route request and the guidance outlived the unforced ones of lower priority.
    // The guidance chain: "Turn", then "Left" for the first request and each of the 64 kept.
    ASSERT_GE(h.output.played.size(), 3 + VoiceQueue::capacity);
    EXPECT_EQ(h.output.played[0], file("Turn"));
    // Index 0 is "Turn" and the next 1 + capacity entries are "Left", so the route file lands at
    // index 2 + capacity. The size assertion above keeps that index inside the list.
    EXPECT_EQ(std::count(h.output.played.begin(), h.output.played.begin() + 2 + VoiceQueue::capacity, file("Left")),
        1 + VoiceQueue::capacity);
    EXPECT_EQ(h.output.played[2 + VoiceQueue::capacity], file("RouteCalculated"));
}

TEST(VoiceEventsTest, MutedRequestsAreDroppedUnlessForced)
{
    TempDeviceRoot root;
    // The settings are shared by the whole process, so an earlier instance has to go before this
    // test sets up its own. The inner block below ends before they are destroyed again, because
    // SoundControl is built on the settings instance.
    SettingsRegistry::destroy();
    Settings::destroy();
    Settings::initialize();
    {
        os::SoundDevice device;
        Harness h;
        SoundControl control(Settings::instance(), device, &h.queue);
        h.queue.setMuteSource(&control);
        h.queue.fire(VoiceEventSource::textMessage());
        // Muting clears what was queued; unmuting does not bring it back.
        control.toggleMute();
        EXPECT_EQ(h.queue.queuedCount(), 0u);
        // This and the next request arrive while muted: the unforced one is dropped for good, the
        // forced one stays queued until the pass after unmuting.
        h.queue.fire(VoiceEventSource::gpsState(0));
        h.queue.fire(VoiceEventSource::route(3), true);
        control.toggleMute();
        h.queue.speakPass();
        EXPECT_EQ(h.output.played, (std::vector<std::string>{file("RouteEnd")}));
    }
    SettingsRegistry::destroy();
    Settings::destroy();
}

TEST(VoiceEventsTest, TheSoundThreadSpeaksWhenWoken)
{
    Harness h;
    h.queue.startThread();
    h.queue.fire(VoiceEventSource::route(1));
    // The harness callback only counts wakes, so the thread has to be woken by hand after a
    // request is fired.
    h.queue.wakeSoundThread();
    ASSERT_TRUE(h.output.waitFor(1));
    h.queue.fire(VoiceEventSource::textMessage());
    h.queue.wakeSoundThread();
    ASSERT_TRUE(h.output.waitFor(2));
    // The thread must be stopped before played is read without its lock.
    h.queue.stopThread();
    EXPECT_EQ(h.output.played, (std::vector<std::string>{file("RouteCalculated"), file("SMS")}));
}

TEST(VoiceEventsTest, GpsStateAnnouncements)
{
    GpsFix found(GpsFix::PositionValid | GpsFix::QualityValid);
    GpsFix poor(GpsFix::QualityValid);
    GpsFix none;
    GpsFix noPosition(GpsFix::NoPosition | GpsFix::PositionValid);
    struct Step {
        const GpsFix* fix;
        int64_t at;
    };
    // In the 30 s case, 320 is 20 s after the fix at 300, and 345 is 25 s after 320 though 45 s
    // after 300. The silence at 345 therefore depends on the unspoken loss at 320 having moved the
    // time.
    struct Case {
        const char* what;
        bool hubRunning;
        std::vector<Step> steps;
        std::vector<std::string> spoken;
    } cases[] = {
        {"found, then lost with a quality left", true, {{&found, 100}, {&poor, 200}},
            {file("GPSConnected"), file("GPSPoor")}},
        {"lost without a quality", true, {{&found, 100}, {&none, 200}}, {file("GPSConnected"), file("GPSMissing")}},
        {"a no-position report counts as lost with a quality", true, {{&found, 100}, {&noPosition, 200}},
            {file("GPSConnected"), file("GPSPoor")}},
        {"lost twice within 30 s: the second only moves the time", true,
            {{&found, 100}, {&none, 200}, {&found, 300}, {&none, 320}, {&found, 345}},
            {file("GPSConnected"), file("GPSMissing"), file("GPSConnected")}},
        {"lost while the hub is stopped: nothing", false, {{&found, 100}, {&none, 200}}, {file("GPSConnected")}},
    };
    for (const Case& c : cases) {
        Harness h;
        int64_t now = 0;
        GpsStateVoice voice(h.queue, [&] { return c.hubRunning; }, [&] { return now; });
        for (const Step& s : c.steps) {
            now = s.at;
            voice.positionChanged(*s.fix);
            // A pass after each step is needed: two GPS states waiting together would leave just
            // the later one.
            h.queue.speakPass();
        }
        EXPECT_EQ(h.output.played, c.spoken) << c.what;
    }
}

// The end-to-end twin of the recording output: events through the sample player into a
// host that keeps the PCM.
using PcmHost = CapturingSoundHost;

// Keeps the table's names and durations but has a file for one of them, so "SMS" is a known sound
// with nothing to play.
class FolderRules : public FakeRules {
public:
    os::String sampleFile(const os::String& name) override
    {
        return utf8(name) == "RouteCalculated" ? str("\\plain_1000.wav") : os::String();
    }
};

TEST(VoiceEventsTest, EventsPlayTheirSampleFilesThroughTheDevice)
{
    TempDeviceRoot root;
    const std::string command = "/usr/bin/python3 " KESTRUN_SOURCE_DIR "/tests/nav/make_sample_fixtures.py " + root.root();
    ASSERT_EQ(std::system(command.c_str()), 0);
    PcmHost host;
    os::HostBridge::install(&host);
    {
        // Queue and device are destroyed while the host is still installed, and the PCM is read
        // only after that.
        os::SoundDevice device;
        FolderRules rules;
        DeviceSampleOutput output(device);
        VoiceQueue queue(rules, output, nullptr);
        queue.fire(VoiceEventSource::route(1));
        // No file for "SMS": dropped silently.
        queue.fire(VoiceEventSource::textMessage());
        queue.speakPass();
    }
    os::HostBridge::install(nullptr);
    std::vector<uint8_t> want;
    // Sample i is (i * 7919 mod 65536) - 32768, stored low byte first. For i = 1 that is -24849,
    // or 0x9EEF, giving the bytes EF 9E; 1000 samples make 2000 bytes.
    for (uint32_t i = 0; i < 1000; ++i) {
        const uint16_t v = uint16_t(int32_t((i * 7919) & 0xFFFF) - 32768);
        want.push_back(uint8_t(v));
        want.push_back(uint8_t(v >> 8));
    }
    EXPECT_EQ(host.pcm, want);
}

}  // namespace voiceeventstest
