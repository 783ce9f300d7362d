#pragma once

#include <cstdint>

// The GPS position processor: how the last fix followed the one before.
class GpsPositionProcessor {
public:
    enum FixTransition : uint32_t {
        positionFollowed = 0,
        positionLost = 1,
        positionAcquired = 2,
    };

    static GpsPositionProcessor& instance();
    // Called at every fix with whether it holds a position.
    void recordFix(bool hasPosition);

    uint32_t fixTransition = positionFollowed;

private:
    bool m_hadPosition = false;
};
