/*
 * Defines the shared mutex and zeroes the frame counters one by one, not in one atomic step.
 */
#include "map/RenderStatistics.h"

os::Mutex RenderStatistics::lock;

void RenderStatistics::beginFrame()
{
    for (Count* counter : {&pointObjects, &lineObjects, &areaObjects, &linePoints, &areaPoints, &rectanglePoints,
             &pointLabels, &lineLabels, &areaLabels, &blocks})
        counter->store(0, std::memory_order_relaxed);
}
