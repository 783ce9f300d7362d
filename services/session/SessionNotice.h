/*
 * Carries session events as objects: whoever holds a SessionNotice calls deliverTo with a
 * listener, and the concrete class picks the callback and supplies its argument.
 */
#pragma once

namespace session {

class ServicesSessionListener;

// One event of the session on its way to the listeners on the application thread.
class SessionNotice {
public:
    // Virtual, so that deleting a notice through a SessionNotice pointer destroys the derived
    // object.
    virtual ~SessionNotice() = default;
    virtual void deliverTo(ServicesSessionListener& listener) const = 0;
};

class ConnectionChangedNotice : public SessionNotice {
public:
    explicit ConnectionChangedNotice(bool allowed)
        : m_allowed(allowed)
    {
    }
    void deliverTo(ServicesSessionListener& listener) const override;
    bool allowed() const { return m_allowed; }

private:
    bool m_allowed;
};

class SessionStartedNotice : public SessionNotice {
public:
    void deliverTo(ServicesSessionListener& listener) const override;
};

class SessionClosedNotice : public SessionNotice {
public:
    void deliverTo(ServicesSessionListener& listener) const override;
};

}
