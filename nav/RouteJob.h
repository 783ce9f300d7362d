#pragma once

#include "map/route/RoadPosition.h"
#include "map/route/Route.h"
#include "map/route/RouteShownHandler.h"
#include "map/RoadGraphTypes.h"
#include "os/core/OwnedPtr.h"

#include <cstdint>
#include <vector>

class OnlineDataLayer;

// One route calculation handed from the navigation session to its route worker and back:
// the points to join in order, the options, and when done the calculated route. The worker
// owns the job from submission until it hands the job back; then the session owns it.
struct RouteJob {
    enum class Kind : uint8_t { toTarget, insert, append, skip, reroute, recalculation, pointList, jamRecalculation };

    Kind kind = Kind::toTarget;
    // The session's request counter when the job was made; a result whose number is not
    // the session's latest is stale and dropped.
    uint32_t generation = 0;
    // The start, then each route point in driving order.
    std::vector<route::RoadPosition> points;
    TrafficOptions options;
    // The traffic layer every leg is searched with (null: none), chosen on the application
    // thread when the job is made, so that the worker never reads the settings.
    OnlineDataLayer* traffic = nullptr;
    // False when every leg is to be straight (straight routing chosen); set by the worker's
    // submit on the submitting thread, for the same reason.
    bool roadRouting = true;
    // Set by the worker: the route, or null when the job failed or was stopped.
    os::OwnedPtr<route::Route> result;
    bool stopped = false;
    // Run on the application thread when the job is finished, whatever its outcome.
    os::OwnedPtr<route::RouteShownHandler> shownHandler;
    // A jam recalculation: the use of the jams changed since the last one.
    bool jamsChanged = false;
    // Legs of the active route that the car passed while the job waited or ran (set by
    // legsPassed under the worker's queue lock): a whole-route recalculation drops that many
    // legs from the front of its result; a re-route or skip job, whose first leg is gone,
    // is abandoned and installs nothing.
    uint32_t firstLegToKeep = 0;
    bool abandoned = false;
    // The session's count of passed legs when the job was submitted.
    uint32_t legsPassedAtSubmission = 0;

    void legsPassed(uint32_t count)
    {
        if (kind == Kind::recalculation || kind == Kind::jamRecalculation)
            firstLegToKeep += count;
        else if (kind == Kind::reroute || kind == Kind::skip)
            abandoned = abandoned || count != 0;
    }

    // The job works on the existing route (its result replaces the route's legs).
    bool keepsRoute() const { return kind != Kind::toTarget && kind != Kind::pointList; }
    // The job deletes the queued jobs and stops the running one when it is submitted.
    bool replacesQueue() const
    {
        return kind == Kind::toTarget || kind == Kind::recalculation || kind == Kind::pointList;
    }
    // The job deletes the queued jobs of its own kind and waits behind the others.
    bool replacesItsKind() const { return kind == Kind::reroute || kind == Kind::skip; }

    // Whether this job's route may replace the current route: true for every kind but a
    // jam recalculation, which replaces it only when the jams' use changed (jamsChanged),
    // when the jams are not used or there is no jam layer, when the current route's jam
    // total is unknown, or when the new route saves enough against the jams (see
    // trafficCheckAccepts).
    bool acceptsOver(route::Route& current, OnlineDataLayer* jams, bool jamsUsed);
};

// The traffic check's comparison of the jam totals (seconds by time, the other measure by
// distance) of the current route and the new one under the routing measure of the options:
// by time (0) the new route is taken when the current one is more than 4,800 longer, by the
// shortest distance (4) when it is more than 1,000 longer, under any other measure never.
bool trafficCheckAccepts(uint32_t measure, int32_t current, int32_t candidate);
