/*
 * Turns bytes into a series of position reports, status changes and deliveries, and checks what
 * comes out at the listener. Positions enter either as raw host values or as a fix already built
 * from a small report; both are counted when posted. The port holds the hub's work until it is
 * told to deliver, so reports can pile up between deliveries. At the end the recorded positions
 * are checked one by one and their number compared with the count.
 */
#include "FuzzCheck.h"

#include "gps/GpsFix.h"
#include "gps/GpsHub.h"
#include "gps/SystemGpsSource.h"
#include "support/GpsRecording.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

struct ByteFeed {
    const uint8_t* data;
    size_t size;
    size_t at = 0;

    // Reads past the end give zeros, so an action begun on the last bytes still completes with
    // full values.
    bool empty() const { return at >= size; }
    uint8_t byte() { return at < size ? data[at++] : 0; }
    uint32_t word()
    {
        // Least significant byte first: 01 02 00 00 reads as 0x0201, or 513.
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value |= uint32_t(byte()) << (8 * i);
        return value;
    }
    // Raw bits: not-a-number, infinities and negative values all come up.
    float number()
    {
        const uint32_t bits = word();
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
};

// A value is checked only when its flag is set, since without the flag it carries no promise. The
// range tests are written as negated comparisons because a not-a-number compares false and so
// fails them too.
void checkFix(const GpsFix& fix)
{
    // The mask covers bits 18 to 29.
    if (fix.flags & 0x3FFC0000u)
        fuzz::fail("a flag bit that carries nothing");
    if (fix.flags & GpsFix::PositionValid) {
        if (!(std::fabs(fix.latitude) <= 90) || !(std::fabs(fix.longitude) <= 180))
            fuzz::fail("a position off the globe");
        if (!std::isfinite(fix.horizontalAccuracy) || fix.horizontalAccuracy < 0)
            fuzz::fail("a bad accuracy with a position");
    }
    if ((fix.flags & GpsFix::SpeedValid) && !(std::isfinite(fix.speed) && fix.speed >= 0))
        fuzz::fail("a bad speed");
    if ((fix.flags & GpsFix::AltitudeValid) && !std::isfinite(fix.altitude))
        fuzz::fail("a bad altitude");
    if ((fix.flags & GpsFix::GeoidHeightValid) && !std::isfinite(fix.geoidHeight))
        fuzz::fail("a bad geoid height");
    if ((fix.flags & GpsFix::TimeValid) && !fix.time.isValid())
        fuzz::fail("a time that does not exist");
    if ((fix.flags & GpsFix::HdopValid) && !(fix.hdop >= 0 && fix.hdop <= 50))
        fuzz::fail("a bad HDOP");
}

}

// The host's values and statuses from the bytes, through the operating system's
// source and the hub to a recording listener; the application thread runs when the bytes
// say so and at the end. Every report posted while running arrives, checked, in order.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ByteFeed in{data, size};
    gpstest::CountingPort port;
    GpsHub hub(&port);
    SystemGpsSource source;
    gpstest::RecordingListener listener;
    hub.addListener(&listener, os::String(), 0xFFFFFFFF, false);
    hub.attach();
    hub.start(&source);
    // Runs what attaching and starting queued, then drops the calls recorded so far, so that the
    // list holds only what the input causes.
    port.deliver();
    listener.calls.clear();
    size_t posted = 0;
    while (!in.empty()) {
        switch (in.byte() % 4) {
        case 0: {
            float values[8];
            for (float& v : values)
                v = in.number();
            int32_t fields[7];
            for (int32_t& f : fields)
                f = int32_t(in.word());
            source.hostListener().position(values[0], values[1], values[2], values[3], values[4], values[5],
                values[6], fields[0], fields[1], fields[2], fields[3], fields[4], fields[5], fields[6], values[7]);
            ++posted;
            break;
        }
        case 1:
            // A status is not counted in posted, as only calls of kind 'p' are compared at the
            // end.
            source.hostListener().status(int32_t(in.word()));
            break;
        case 2:
            port.deliver();
            break;
        default: {
            // Small values around a real date, so that valid times come up too.
            HostPositionReport r;
            // The signed byte spans -128 to 127, and longitude -192 to 190.5, so both also leave
            // the globe; accuracy and speed start at -20 to include negative ones.
            r.latitude = float(int8_t(in.byte()));
            r.longitude = float(int8_t(in.byte())) * 1.5f;
            r.horizontalAccuracy = float(in.byte()) - 20;
            r.speed = float(in.byte()) - 20;
            r.year = 2020 + (in.byte() % 8);
            // Month runs 0 to 13, day 0 to 32 and hour 0 to 25, which takes in values just outside
            // the calendar on either side.
            r.month = in.byte() % 14;
            r.day = in.byte() % 33;
            r.hour = in.byte() % 26;
            source.reportPosition(SystemGpsSource::fixOf(r), 0xFFFFFFFF);
            ++posted;
            break;
        }
        }
    }
    // Reports still queued when the bytes run out must arrive before the count.
    port.deliver();
    size_t received = 0;
    for (const gpstest::RecordedCall& call : listener.calls)
        if (call.kind == 'p') {
            checkFix(call.fix);
            ++received;
        }
    if (received != posted)
        fuzz::fail("a report lost or duplicated");
    hub.stop();
    hub.detach();
    hub.removeListener(&listener);
    return 0;
}
