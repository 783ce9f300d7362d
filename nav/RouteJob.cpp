/*
 * Decides whether a recalculated route may replace the current one, comparing jam totals only when
 * no earlier condition has already accepted it.
 */
#include "nav/RouteJob.h"

bool trafficCheckAccepts(uint32_t measure, int32_t current, int32_t candidate)
{
    if (current <= candidate)
        return false;
    // Widened first, because 2,000,000,000 minus -2,000,000,000 does not fit 32 bits.
    const int64_t saved = int64_t(current) - candidate;
    if (measure == 0)
        return saved > 4800;
    if (measure == 4)
        return saved > 1000;
    return false;
}

bool RouteJob::acceptsOver(route::Route& current, OnlineDataLayer* jams, bool jamsUsed)
{
    if (kind != Kind::jamRecalculation || jamsChanged || !jamsUsed || !jams || !result)
        return true;
    const int32_t before = current.argumentTotal(jams);
    if (before == -1)
        return true;
    return trafficCheckAccepts(options.optimization, before, result->argumentTotal(jams));
}
