#pragma once

#include <functional>

class NavigationSession;
class RouteDemoSource;

// The route demo as the map screen runs it: the active route is kept aside and its items
// are driven by the route-demo source, which the GPS switch picks while the demo runs; the
// end (the source's end or failure message, or the user) clears the driven route and puts
// the kept one back. Application thread.
class RouteDemoDrive {
public:
    struct Gps {
        std::function<bool()> running;
        // Asked when GPS runs ("Turn off GPS?"); false gives the demo up.
        std::function<bool()> confirmTurnOff;
        std::function<void()> turnOn;
        std::function<void()> turnOff;
    };

    RouteDemoDrive(NavigationSession& session, RouteDemoSource& source, Gps gps);

    // False (and nothing changed) without route items or when the user keeps the GPS on;
    // a GPS switched off for a demo that cannot start is switched on again.
    bool start();
    // Whether the demo was running. A GPS that the demo switched off comes back on.
    bool end();
    bool isRunning() const { return m_running; }
    bool switchedGpsOff() const { return m_gpsSwitched; }

private:
    NavigationSession& m_session;
    RouteDemoSource& m_source;
    Gps m_gps;
    bool m_running = false;
    bool m_gpsSwitched = false;
};
