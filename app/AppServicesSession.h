#pragma once

#include "os/sys/MessageHandler.h"
#include "services/session/NoticePort.h"
#include "services/session/ServicesSession.h"

#include <cstdint>

// Where the session id that the server assigned is kept between starts (the
// "TCPSessionID" setting), and the installation's client id of the opening message.
class SessionIdSetting {
public:
    virtual ~SessionIdSetting();
    // 0 when none was stored. The 32 bits are the u32 session id.
    virtual int32_t load() = 0;
    virtual void store(int32_t sessionId) = 0;
    // The 16-byte client id; false when none is stored (the base keeps none).
    virtual bool loadClientId(uint8_t* id);
    virtual void storeClientId(const uint8_t* id);
};

// The session id and client id kept in the settings object (TCPSessionID, ServicesClientId).
class StoredSessionId : public SessionIdSetting {
public:
    int32_t load() override;
    void store(int32_t sessionId) override;
    bool loadClientId(uint8_t* id) override;
    void storeClientId(const uint8_t* id) override;
};

// The application's services session: it names this client's version and platform in the
// opening message, identifies the installation by a random id made once, and keeps the
// server's session id in the settings.
//
// Only the application thread touches the settings: the client id is loaded (or made and
// stored) when the session is made, and a session id that the server gives on the session
// thread reaches the setting through a message to the application thread.
class AppServicesSession : public session::ServicesSession, private os::MessageHandler {
public:
    // Application thread. The setting is not owned and may be null (then the client id
    // lives only as long as the session); the port is not owned.
    AppServicesSession(os::SocketStreams* streams, int32_t initialSessionId, SessionIdSetting* setting,
                       session::NoticePort& port);
    ~AppServicesSession() override;

    // Block 1: the installation's client id; block 2: zeros. Nothing of the device or the
    // user goes into either.
    void fillIdentity() override;
    // The 16-byte client id, made with the system's random source when none was stored.
    void writeClientId(uint8_t* block) override;
    // One length byte, then the ASCII bytes of the version text; no terminator.
    void writeVersion(os::DataWriter& writer) override;
    // The platform text as a short UTF-8 string.
    void writePlatform(os::DataWriter& writer) override;
    void onSessionInfo(const session::SessionInfo& info) override;

    static constexpr const char* versionText = "7.5.0.603";
    static constexpr const char16_t* platformText = u"Windows Phone 7";
    static constexpr uint32_t clientIdSize = 16;

private:
    // The application thread's side: stores the session id of the message.
    int32_t onMessage(int32_t id, uintptr_t payload) override;
    void makeClientId();

    SessionIdSetting* m_setting;
    session::NoticePort& m_port;
    int32_t m_storeMessage = 0;
    uint8_t m_clientId[clientIdSize] = {};
};
