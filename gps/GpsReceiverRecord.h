#pragma once

#include "os/core/String.h"

#include <cstdint>

// One receiver found by a source's search, as the GPS settings page lists it: the kind
// (an index of the source-kind table, gpsSourceKind) and the name of its source.
struct GpsReceiverRecord {
    uint32_t kind = 0;
    os::String sourceName;
    int32_t port = -1;
    int32_t speed = 0;
};

template <>
struct os::IsRelocatable<GpsReceiverRecord> : std::true_type {};
