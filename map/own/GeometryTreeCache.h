#pragma once

#include "gfx/geometry/Point.h"
#include "gfx/geometry/Rect.h"
#include "map/own/RoadGeometry.h"
#include "os/core/Vector.h"

#include <cstdint>

// The decoded nodes of a map's geometry tree and, per node once its records were walked,
// the offset and bounds of each record, so that a later walk reads only the records whose
// bounds a visitor accepts; within a budget also the decoded fields and points of each
// record, so that an accepted record is not read again. Kept until the map's header,
// tables or streams change. Past the budget nodes are no longer listed and their
// records are read on every walk.
struct GeometryTreeCache {
    struct Node {
        gfx::Rect rect;
        uint32_t children[4] = {};
        uint32_t first = 0;
        uint32_t recordsEnd = 0;
        uint32_t recordStart = 0;
        uint32_t recordCount = 0;
        uint32_t visited = 0;
        uint8_t decoded = 0;
        // 1 once the records are listed; 2 when the listing ended on a damaged record.
        uint8_t records = 0;
    };
    static constexpr uint32_t none = 0xFFFFFFFF;
    // Bytes of listed records, decoded fields and points a map keeps at most.
    static constexpr uint64_t defaultBudget = 16ull << 20;

    struct Record {
        uint32_t offset = 0;
        gfx::Rect rect;
        // The decoded fields and points, or none.
        uint32_t detail = none;
    };
    struct Detail {
        RoadGeometry geometry;
        uint32_t pointStart = 0;
    };

    uint64_t bytes() const
    {
        return uint64_t(records.size()) * sizeof(Record) + uint64_t(details.size()) * sizeof(Detail) +
            uint64_t(points.size()) * sizeof(gfx::Point);
    }

    void clear()
    {
        nodes = os::Vector<Node>();
        records = os::Vector<Record>();
        details = os::Vector<Detail>();
        points = os::Vector<gfx::Point>();
        walk = 0;
        ready = false;
    }

    os::Vector<Node> nodes;
    os::Vector<Record> records;
    os::Vector<Detail> details;
    os::Vector<gfx::Point> points;
    // A walk's point buffer and node stack, kept so that a walk allocates nothing (walks of
    // the cache do not nest). They hold nothing of the map, so clear leaves them.
    os::Vector<gfx::Point> scratchPoints;
    os::Vector<uint32_t> stack;
    // The header fields, streams, buffer size and loaded tables the nodes were decoded with.
    uint64_t key[13] = {};
    uint64_t budget = defaultBudget;
    uint32_t walk = 0;
    uint32_t depth = 0;
    bool ready = false;
};
