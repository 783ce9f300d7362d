/*
 * Stamps fixes with the tick count of their arrival and turns quality numbers into names.
 */
#include "gps/GpsFix.h"

#include "os/sys/TickCount.h"

TimedGpsFix::TimedGpsFix()
    : receivedTick(os::tickCount())
{
}

void TimedGpsFix::assign(const GpsFix& from)
{
    fix = from;
    receivedTick = os::tickCount();
    // Words left from the previous fix would otherwise pass for this one's.
    for (uint32_t& word : derived)
        word = 0;
}

const os::Char* gpsFixQualityName(uint32_t quality)
{
    static const os::Char* const names[] = {u"Invalid", u"Unknown", u"2D", u"3D", u"2D diff", u"3D diff", u"PPS",
        u"RTK", u"Float RTK", u"Estimated"};
    return quality < sizeof(names) / sizeof(names[0]) ? names[quality] : u"Unknown";
}
