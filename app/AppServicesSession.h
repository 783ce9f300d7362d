#pragma once

#include "services/ServicesSession.h"

#include <cstdint>

// Where the session id that the server assigned is kept between starts (the
// "TCPSessionID" setting).
class SessionIdSetting {
public:
    virtual ~SessionIdSetting();
    // 0 when none was stored.
    virtual int32_t load() = 0;
    virtual void store(int32_t sessionId) = 0;
};

// The session id kept in the settings object's TCPSessionID.
class StoredSessionId : public SessionIdSetting {
public:
    int32_t load() override;
    void store(int32_t sessionId) override;
};

// The application's services session: it names this client's version and platform in the
// opening message and keeps the server's session id in the settings.
class AppServicesSession : public ServicesSession {
public:
    // The setting is not owned and may be null.
    AppServicesSession(os::SocketStreams* streams, int32_t initialSessionId, SessionIdSetting* setting);
    ~AppServicesSession() override;

    // One length byte, then the ASCII bytes of the version text; no terminator.
    void writeVersion(os::DataWriter& writer) override;
    // The platform text as a short UTF-8 string.
    void writePlatform(os::DataWriter& writer) override;
    void onSessionInfo(const ServicesSessionInfo& info) override;

    static constexpr const char* versionText = "7.5.0.603";
    static constexpr const char16_t* platformText = u"Windows Phone 7";

private:
    SessionIdSetting* m_setting;
};
