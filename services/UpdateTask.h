#pragma once

#include "os/core/String.h"

#include <cstdint>

// One download of an update as its readers see it: the map's update button, the update
// dialogs. A download worker keeps it current; readers only ask.
class UpdateTask {
public:
    enum State : int32_t { checking = 0, preparing = 1, downloading = 2, invalid = 3, stopped = 4, finished = 5 };
    enum StopReason : int32_t { notStopped = 0, pausedByUser = 1 };
    virtual ~UpdateTask() = default;
    // The percent done; state one of State.
    virtual int32_t progress(int32_t& state) = 0;
    // 0 unless stopped; 1 paused by the user, 2 to 4 errors; text the error's words.
    virtual int32_t stopReason(os::String& text) = 0;
};
