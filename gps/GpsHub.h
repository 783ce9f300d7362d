#pragma once

#include "gps/GpsChannel.h"
#include "gps/GpsReceiverRecord.h"
#include "os/core/String.h"
#include "os/core/Vector.h"
#include "os/sys/MessageHandler.h"
#include "os/core/Mutex.h"

#include <atomic>
#include <cstdint>

namespace os {
class Progress;
}

class GpsListener;
class GpsSource;
class GpsSourceProvider;
struct GpsFix;
struct GpsSatellite;

// The meeting point of the position road. Sources report statuses, fixes and satellite
// lists from their own threads; the hub queues them under its recursive lock and wakes
// the application thread with one message, however many reports arrive before it runs.
// There it hands everything queued to the listeners of each source name, fixes in posting
// order, listeners in subscription order, with the lock held. It also owns the list of
// source providers and starts and stops the sources as a whole (GPS on and off).
class GpsHub : public os::MessageHandler {
public:
    // How the hub reaches the application thread; by default the application object.
    class MessagePort {
    public:
        virtual ~MessagePort() = default;
        virtual int32_t registerHandler(os::MessageHandler* handler) = 0;
        virtual void unregisterHandler(int32_t& id) = 0;
        // Any thread.
        virtual void postMessage(int32_t id, uintptr_t payload) = 0;
    };

    static constexpr uint32_t enumerateLimit = 10;

    // The process's hub, made on first use; its providers start with the operating
    // system's location source.
    static GpsHub& instance();

    // A hub of its own (tests): port null means the application object.
    explicit GpsHub(MessagePort* port = nullptr);
    ~GpsHub() override;
    GpsHub(const GpsHub&) = delete;
    GpsHub& operator=(const GpsHub&) = delete;

    // Appends a provider (not owned) unless present.
    void addProvider(GpsSourceProvider* provider);
    // Forgets a provider (whose source the caller has stopped); nothing when unknown.
    void removeProvider(GpsSourceProvider* provider);
    // Every source's init, then the message id for the wake-ups.
    void attach();
    // GPS off, the handler removed, every source's deinit.
    void detach();

    // Asks the providers in order for their sources while there is room; count is in/out.
    // True when every provider fitted.
    bool enumerateSources(GpsSource** sources, uint32_t& count);
    // The source whose name equals the text exactly; null for none and for the empty name.
    GpsSource* findSource(const os::String& name);
    // "Operating system (GPS API)", else "COM ports", else the first source of a known
    // receiver kind; null when none.
    GpsSource* findDefaultSource();

    // GPS on: resolves every channel's source and starts it. Nothing when running.
    void start(GpsSource* defaultSource);
    // GPS off: stops every channel's source (without the lock, so that a source may wait
    // for a thread that posts) and delivers at once what they reported last.
    void stop();
    // Read without the lock by other subsystems.
    bool isRunning() const { return m_running.load(); }

    // Subscribes the listener (moving it from where it was) to the source of that name;
    // with notifyNow it gets the channel's status, oldest queued or last fix and
    // satellites at once.
    void addListener(GpsListener* listener, const os::String& sourceName, uint32_t mask, bool notifyNow);
    // Nothing when not subscribed. While running the listener is told "no connection" at
    // once; a channel left empty stops its source and goes.
    void removeListener(GpsListener* listener);

    // Any thread: queue for the first channel of that source (dropped when none) and post
    // the one wake-up unless one is outstanding.
    void postStatus(GpsSource* source, const os::String& text);
    void postPosition(GpsSource* source, const GpsFix& fix, uint32_t mask);
    void postSatellites(GpsSource* source, const GpsSatellite* satellites, uint32_t count);

    int32_t onMessage(int32_t id, uintptr_t payload) override;
    // Hands everything queued to the listeners (application thread).
    void deliverPending();

    // The receiver search of the GPS settings page, on that page's worker thread.
    bool searchReceivers(os::Progress* progress, GpsReceiverRecord& best, os::Vector<GpsReceiverRecord>* found,
        bool passThrough);

    int32_t messageId() const { return m_messageId; }
    uint32_t channelCount() const;

private:
    GpsChannel* findChannel(const os::String& name) const;
    GpsChannel* channelOf(const GpsListener* listener) const;
    GpsChannel* channelOfSource(const GpsSource* source) const;
    GpsSource* resolve(const os::String& name);
    void deliverChannel(GpsChannel& channel);
    // Posts the wake-up when none is outstanding; called with the lock held.
    bool needsWakeup();
    void postWakeup();
    void deleteChannel(GpsChannel* channel);
    void purgeRetiredChannels();
    // Stops the sources of channels emptied during a delivery, without the lock.
    void stopPendingSources();

    MessagePort* m_port;
    os::Vector<GpsSourceProvider*> m_providers;
    std::atomic<bool> m_running{false};
    GpsSource* m_defaultSource = nullptr;
    int32_t m_messageId = 0;
    bool m_wakeupPending = false;
    os::Vector<GpsChannel*> m_channels;
    mutable os::Mutex m_mutex;
    uint32_t m_deliveryDepth = 0;
    os::Vector<GpsSource*> m_pendingStops;
    uint64_t m_nextSerial = 1;
};
