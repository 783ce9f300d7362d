#pragma once

class HostLocationListener;

// The host's location service as the operating system's location source drives it; the
// application's host-service wrapper implements it. Calls do nothing when the host offers
// no location service.
class HostLocationControl {
public:
    virtual ~HostLocationControl() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
    // Null withdraws the listener.
    virtual void setListener(HostLocationListener* listener) = 0;
};
