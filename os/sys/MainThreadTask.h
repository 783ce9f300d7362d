#pragma once

namespace os {

// Work that another thread hands to the application thread: posted as the payload of
// application message 34, whose handler calls run there and then deletes the task through
// its virtual destructor. Whoever posts gives the object up with the message.
class MainThreadTask {
public:
    virtual ~MainThreadTask() = default;
    virtual void run() = 0;
};

}  // namespace os
