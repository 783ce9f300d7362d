#pragma once

namespace session {

// A service's view of the session's life. Called on the application thread.
class ServicesSessionListener {
public:
    virtual ~ServicesSessionListener() = default;
    // The server closed the session, or the session was reset: what was queued is gone.
    virtual void onSessionClosed() = 0;
    // The server opened a new session.
    virtual void onSessionStarted() = 0;
    // Whether the user allows the connection, when that changed since the last report.
    virtual void onConnectionChanged(bool allowed) = 0;
};

}
