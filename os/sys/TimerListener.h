#pragma once

#include <cstdint>

namespace os {

// Receiver of a periodic timer's ticks, called on the application thread.
class TimerListener {
public:
    virtual ~TimerListener() = default;
    virtual void onTimer(int32_t timerId) = 0;
};

}
