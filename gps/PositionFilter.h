#pragma once

#include <cstdint>

// The answer of the position filter: a map point, the height on the route, the direction
// in degrees and flags (bit 0 valid position, bit 5 valid direction).
struct FilteredPosition {
    static constexpr uint32_t validPosition = 1u << 0;
    static constexpr uint32_t validDirection = 1u << 5;
    static constexpr uint32_t wantRouteHeight = 2;

    int32_t x = 0;
    int32_t y = 0;
    int32_t height = 0;
    float direction = 0.0f;
    uint32_t flags = 0;
};

// The filtered position the map overlays read.
class PositionFilter {
public:
    static PositionFilter& instance();
    // The answer, zeroed and rebuilt at each call; the route height only with flag 2.
    const FilteredPosition& currentPosition(uint32_t wanted);
    // The latest position handed in by the positioning code.
    void setPosition(const FilteredPosition& position) { m_latest = position; }

private:
    FilteredPosition m_latest;
    FilteredPosition m_answer;
};
