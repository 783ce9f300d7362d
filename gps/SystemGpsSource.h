#pragma once

#include "gps/GpsFix.h"
#include "gps/GpsSource.h"
#include "gps/HostLocationListener.h"

#include <atomic>
#include <cstdint>
#include <limits>

class HostLocationControl;

// The host's values of one position report; unknown values are negative or not a number,
// the date and time are the device's local time. The altitude is above the ellipsoid; the
// geoid separation is the receiver's own, when it gives one.
struct HostPositionReport {
    float altitude = -1;
    float course = -1;
    float horizontalAccuracy = -1;
    float verticalAccuracy = -1;
    float latitude = 0;
    float longitude = 0;
    float speed = -1;
    int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
    float geoidSeparation = std::numeric_limits<float>::quiet_NaN();
};

// The source of real positions, "Operating system (GPS API)": the host's location service
// calls its host listener on the host's threads, and each report becomes a fix posted to
// the hub.
class SystemGpsSource : public GpsSource {
public:
    SystemGpsSource();
    ~SystemGpsSource() override;

    // The host's location service (not owned); registers the host listener with it once.
    // Null withdraws the listener and forgets the service (before the service goes).
    void setLocationService(HostLocationControl* location);
    HostLocationListener& hostListener() { return m_listener; }

    bool search(os::Progress* progress, GpsReceiverRecord& record, int32_t& progressCounter, uint32_t weight,
        os::Vector<GpsReceiverRecord>* found, bool passThrough) override;
    uint32_t searchWeight() override { return 1; }
    bool isVirtual() override { return false; }
    // Reports "Connected (over GPS API).", then starts the location updates.
    void start(GpsHub* hub) override;
    // Stops the location updates, reports the lost connection, forgets the hub.
    void stop() override;
    os::String name() override;

    // The fix of one host report. A value that is not a finite number counts as unknown;
    // a latitude beyond +-90 or a longitude beyond +-180 gives a fix without position; a
    // date or time that does not exist gives no time. With the receiver's geoid separation
    // the fix carries it as its geoid height and its altitude above sea level.
    static GpsFix fixOf(const HostPositionReport& report);
    // The status text of a host status number: 0 no connection, 2 initialising, else
    // connected.
    static os::String statusText(int32_t status);

private:
    class Listener : public HostLocationListener {
    public:
        explicit Listener(SystemGpsSource& source)
            : m_source(source)
        {
        }
        void position(float altitude, float course, float horizontalAccuracy, float verticalAccuracy, float latitude,
            float longitude, float speed, int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
            int32_t second, int32_t millisecond, float geoidSeparation) override;
        void status(int32_t status) override;

    private:
        SystemGpsSource& m_source;
    };

    Listener m_listener;
    std::atomic<HostLocationControl*> m_location{nullptr};
};

// The process's operating-system source, made on first use, and its provider.
SystemGpsSource& systemGpsSource();
GpsSourceProvider& systemGpsSourceProvider();
