#pragma once

#include "nav/SoundControl.h"
#include "os/core/String.h"
#include "os/core/Mutex.h"
#include "os/sys/PeriodicThread.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class GuidanceVoiceRequest;
struct VoiceMessage;

// One item to be spoken: a sample name, the kind of its request, and the milliseconds of
// its sample plus every later event of its chain.
class VoiceEvent {
public:
    VoiceEvent(const os::String& name, uint32_t kind, uint32_t duration, VoiceEvent* following = nullptr);
    // Links the event after the chain's last one; every event of the chain lasts it longer.
    static void append(VoiceEvent* head, VoiceEvent* event);
    static void deleteChain(VoiceEvent* head);

    os::String name;
    uint32_t kind = 0;
    VoiceEvent* next = nullptr;
    uint32_t duration = 0;
    bool startsChain = true;
};

// What the voice pack in use answers for spoken events (the voice rules).
class VoiceRules {
public:
    virtual ~VoiceRules() = default;
    virtual bool hasVoicePack() = 0;
    // Milliseconds of the named sample; 0 without a voice pack.
    virtual uint32_t sampleDuration(const os::String& name) = 0;
    // The sample file of the name (".spx", else ".wav"); empty when there is none.
    virtual os::String sampleFile(const os::String& name) = 0;
    virtual bool knowsSound(const os::String& name) = 0;
    // The events of a guidance request; null for none.
    virtual VoiceEvent* guidanceEvents(const GuidanceVoiceRequest& request) = 0;
    // Milliseconds that the message takes to say (its linked prompts not counted); 0 when
    // the rules give it no samples.
    virtual uint32_t guidanceDuration(const VoiceMessage& message) = 0;
    // The samples of one message, each an event of the kind; null when the rules give it
    // none.
    virtual VoiceEvent* messageEvents(const VoiceMessage& message, uint32_t kind) = 0;
};

// A request to say something, fired from any thread.
class VoiceEventSource {
public:
    enum Kind : uint32_t {
        guidanceKind = 0,
        gpsStateKind = 1,
        proximityKind = 2,
        routeKind = 3,
        roadWarningKind = 6,
        textMessageKind = 7,
        friendsKind = 8,
    };

    VoiceEventSource(uint32_t kind, uint32_t priority, uint32_t payload);
    virtual ~VoiceEventSource() = default;
    // True when this request attached itself to the queued one.
    virtual bool joinQueued(VoiceEventSource& queued);
    // True when the queued request gives way to this one: any queued request of the same
    // kind, except for guidance.
    virtual bool replaces(const VoiceEventSource& queued) const;
    // The chain of events to speak; null for none.
    virtual VoiceEvent* buildEvents(VoiceRules& rules);

    // The GPS state, proximity, route, text message and friends requests.
    static VoiceEventSource* gpsState(uint32_t payload) { return new VoiceEventSource(gpsStateKind, 2, payload); }
    static VoiceEventSource* proximity(uint16_t symbol) { return new VoiceEventSource(proximityKind, 2, symbol); }
    static VoiceEventSource* route(uint32_t payload) { return new VoiceEventSource(routeKind, 1, payload); }
    static VoiceEventSource* textMessage() { return new VoiceEventSource(textMessageKind, 3, 0); }
    static VoiceEventSource* friends(uint32_t payload) { return new VoiceEventSource(friendsKind, 3, payload); }

    uint32_t kind;
    uint32_t priority;
    VoiceEventSource* next = nullptr;
    uint32_t payload;
    // Queued while muted; kept before unforced requests when the queue is full.
    bool forced = false;
};

// A guidance request; later ones join a queued one.
class GuidanceVoiceRequest : public VoiceEventSource {
public:
    // Link states of joined requests.
    static constexpr uint32_t linkedBefore = 2;
    static constexpr uint32_t linkedLast = 4;

    GuidanceVoiceRequest(uint32_t priority, uint32_t payload);
    ~GuidanceVoiceRequest() override;
    bool joinQueued(VoiceEventSource& queued) override;
    bool replaces(const VoiceEventSource&) const override { return false; }
    VoiceEvent* buildEvents(VoiceRules& rules) override;

    GuidanceVoiceRequest* linked = nullptr;
    uint32_t linkState = 0;

private:
    // Of the first request: the last joined one and how many joined, at most the queue's
    // capacity (the oldest joined one goes first).
    GuidanceVoiceRequest* m_last = nullptr;
    uint32_t m_joined = 0;
};

// Plays one sample file to its end.
class SampleOutput {
public:
    virtual ~SampleOutput() = default;
    virtual void playFile(const os::String& file) = 0;
};

// The queue of pending requests, the chain of events being spoken and the sound thread.
// fire may be called from any thread; one lock guards the queue and the chain.
class VoiceQueue : public SoundControl::Speech {
public:
    // At most this many requests wait; guidance cannot grow the queue for ever.
    static constexpr uint32_t capacity = 64;

    // wake is called (with the lock held) after every queued request: the application
    // thread is asked to wake the sound thread. None is owned.
    VoiceQueue(VoiceRules& rules, SampleOutput& output, std::function<void()> wake);
    ~VoiceQueue() override;
    VoiceQueue(const VoiceQueue&) = delete;
    VoiceQueue& operator=(const VoiceQueue&) = delete;

    // Requests are dropped while it answers muted (unless forced).
    void setMuteSource(const SoundControl* control) { m_control = control; }

    // Takes the request.
    void fire(VoiceEventSource* request, bool force = false);
    void removeQueued(uint32_t kind);
    void clearQueued();
    void clearReady();
    // Both, for sound control.
    void clearSpeech() override;
    uint32_t queuedCount();
    // The duration of the event being spoken; 0 while nothing is.
    uint32_t currentDuration() const { return m_currentDuration.load(std::memory_order_relaxed); }

    // The sound thread's next event (the caller deletes it), or null.
    VoiceEvent* nextEvent();
    // One pass of the sound thread: speaks until nothing is left to take.
    void speakPass();

    void startThread() override;
    void stopThread() override;
    void wakeSoundThread();

private:
    class SoundThread;

    VoiceEventSource* takeNextRequest();

    VoiceRules& m_rules;
    SampleOutput& m_output;
    std::function<void()> m_wake;
    const SoundControl* m_control = nullptr;
    os::Mutex m_lock;
    VoiceEventSource* m_head = nullptr;
    uint32_t m_count = 0;
    VoiceEvent* m_ready = nullptr;
    std::atomic<uint32_t> m_currentDuration{0};
    std::unique_ptr<SoundThread> m_thread;
};

// Names for a voice request's payloads.
os::String gpsStateSoundName(uint32_t payload);
os::String routeSoundName(uint32_t payload);

namespace os {
class SoundDevice;
}

// Plays each sample file through a sample player on the sound device.
class DeviceSampleOutput : public SampleOutput {
public:
    explicit DeviceSampleOutput(os::SoundDevice& device)
        : m_device(device)
    {
    }
    void playFile(const os::String& file) override;

private:
    os::SoundDevice& m_device;
};
