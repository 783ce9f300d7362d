#pragma once

#include "gfx/geometry/Point.h"
#include "os/text/DateTime.h"

#include <cstdint>
#include <vector>

// One road element near one fix, as the fix processor scores it. Costs are kept squared.
struct FixRoadCandidate {
    uint32_t elementId = 0xFFFFFFFF;
    uint32_t segment = 0;
    gfx::Point start;
    gfx::Point end;
    gfx::Point nearest;
    float headingFactor = 0;
    float distance = 0;
    float cost2 = 0;
    float widenedCost2 = 0;
    uint8_t oneWay = 0;
    uint32_t opposite = 0xFFFFFFFF;
    // A candidate of the previous record that this one is reachable from, or null.
    FixRoadCandidate* predecessor = nullptr;
    // -1 while not (or no longer) plausible.
    float score = -1;
    float widenedScore = -1;
};

// One usable fix of the history, linked to its older and newer neighbours.
struct FixRecord {
    enum Flag : uint8_t {
        courseKnown = 1,
        firstAfterWarmUp = 2,
        linked = 4,
    };

    os::DateTime time;
    gfx::Point point;
    float accuracy = 0;
    float speed = 0;
    float course = 0;
    float courseUncertainty = 180;
    uint8_t flags = 0;
    std::vector<FixRoadCandidate> candidates;
    FixRecord* older = nullptr;
    FixRecord* newer = nullptr;

    bool hasCourse() const { return flags & courseKnown; }
};
