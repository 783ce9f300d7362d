#pragma once

#include "gps/GpsReceiverRecord.h"
#include "os/core/String.h"
#include "os/core/Vector.h"

#include <atomic>
#include <cstdint>

namespace os {
class Progress;
}

class GpsHub;
struct GpsFix;
struct GpsSatellite;

// A position source: it reports statuses, fixes and satellite lists to the hub that
// started it. The reporting operations may be called on any thread; start and stop run on
// the application thread. The hub pointer is read by the reporting threads without a
// lock, so it is atomic: a report racing with stop is posted before it or dropped.
class GpsSource {
public:
    static constexpr uint32_t allEvents = 0xFFFFFFFF;

    GpsSource() = default;
    GpsSource(const GpsSource&) = delete;
    GpsSource& operator=(const GpsSource&) = delete;
    virtual ~GpsSource() = default;

    // Looks for a receiver; the base finds nothing and succeeds.
    virtual bool search(os::Progress* progress, GpsReceiverRecord& record, int32_t& progressCounter, uint32_t weight,
        os::Vector<GpsReceiverRecord>* found, bool passThrough);
    virtual uint32_t searchWeight() { return 0; }
    virtual bool init() { return true; }
    virtual bool deinit() { return true; }
    // True for a source that is no receiver (a simulator).
    virtual bool isVirtual() { return true; }
    virtual void start(GpsHub* hub) { m_hub.store(hub); }
    // Reports the lost connection, then forgets the hub.
    virtual void stop();
    virtual bool isSwitchedOn() { return true; }
    virtual void switchOn() {}
    virtual os::String name() = 0;
    virtual void displayName(os::String& out, const GpsReceiverRecord* record, bool translate);
    virtual bool configure(const os::String&) { return true; }

    // "STATUS: text" to the GPS log, then to the hub when started.
    void reportStatus(const os::String& text);
    // A fix flagged NoPosition is logged; then the fix goes to the hub when started.
    void reportPosition(const GpsFix& fix, uint32_t mask);
    // A NoPosition fix, an empty satellite list and "No connection to GPS receiver.".
    void reportConnectionLost();

    GpsHub* hub() const { return m_hub.load(); }

protected:
    void forgetHub() { m_hub.store(nullptr); }

private:
    std::atomic<GpsHub*> m_hub{nullptr};
};

// Offers one source to the hub, creating it on first use.
class GpsSourceProvider {
public:
    virtual ~GpsSourceProvider() = default;
    virtual GpsSource* source() = 0;
};

// The source kinds: 0 the empty name (automatic choice), 1 "COM ports", 2 "Operating system
// (GPS API)", 3 "Demo track", 4 "Simulation by keyboard".
inline constexpr uint32_t gpsSourceKindCount = 5;
// The index of the kind of that exact name; 0 when there is none.
uint32_t gpsSourceKind(const os::String& name);
// The name of a kind; the empty name for an index outside 0..4.
os::String gpsSourceKindName(int32_t index);

// The translated text a source reports when it has no receiver.
os::String noConnectionText();
