/*
 * Carries a source's reports to the hub that started it: each report loads the hub pointer and is
 * dropped when there is none. Stopping therefore reports the lost connection first and clears the
 * pointer afterwards. Separate lookups turn kind names into indexes and back, and both fall back
 * to entry 0, the empty name.
 */
#include "gps/GpsSource.h"

#include "gps/GpsFix.h"
#include "gps/GpsHub.h"
#include "gps/GpsLog.h"
#include "os/text/Translator.h"

namespace {

const os::Char* const sourceKindNames[gpsSourceKindCount] = {
    u"", u"COM ports", u"Operating system (GPS API)", u"Demo track", u"Simulation by keyboard"};

}

bool GpsSource::search(os::Progress*, GpsReceiverRecord&, int32_t&, uint32_t, os::Vector<GpsReceiverRecord>*, bool)
{
    return true;
}

void GpsSource::stop()
{
    reportConnectionLost();
    forgetHub();
}

void GpsSource::displayName(os::String& out, const GpsReceiverRecord*, bool translate)
{
    os::String own = name();
    out = translate ? os::Translator::instance().translate(own.c_str()) : own;
}

void GpsSource::reportStatus(const os::String& text)
{
    gpsLog(u"STATUS: %ls", text);
    // The pointer is loaded once into a local, so a stop on another thread cannot null it between
    // test and call.
    if (GpsHub* target = hub())
        target->postStatus(this, text);
}

void GpsSource::reportPosition(const GpsFix& fix, uint32_t mask)
{
    if (fix.flags & GpsFix::NoPosition)
        gpsLog(u"No position info reported.");
    if (GpsHub* target = hub())
        target->postPosition(this, fix, mask);
}

void GpsSource::reportConnectionLost()
{
    reportPosition(GpsFix(GpsFix::NoPosition), allEvents);
    if (GpsHub* target = hub())
        target->postSatellites(this, nullptr, 0);
    reportStatus(noConnectionText());
}

uint32_t gpsSourceKind(const os::String& name)
{
    for (uint32_t i = 0; i < gpsSourceKindCount; ++i)
        if (name == sourceKindNames[i])
            return i;
    return 0;
}

os::String gpsSourceKindName(int32_t index)
{
    // The count is cast to signed so that -1 is compared as a negative number.
    if (index < 0 || index >= int32_t(gpsSourceKindCount))
        return os::String(sourceKindNames[0]);
    return os::String(sourceKindNames[index]);
}

os::String noConnectionText()
{
    return os::Translator::instance().translate(u"No connection to GPS receiver.");
}
