/*
 * Keeps a services session's two identifiers across starts. The constructor loads the client id,
 * or makes and stores a new one, and the identity block is later filled from the copy in
 * m_clientId. A session id from the server arrives on the session thread and travels through the
 * notice port to onMessage(), which writes it to the setting.
 */
#include "app/AppServicesSession.h"

#include "ui/settings/Settings.h"
#include "os/core/ByteBuffer.h"
#include "os/io/DataWriter.h"
#include "services/ShortUtf8.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

SessionIdSetting::~SessionIdSetting() = default;

bool SessionIdSetting::loadClientId(uint8_t* id)
{
    (void)id;
    return false;
}

void SessionIdSetting::storeClientId(const uint8_t* id)
{
    (void)id;
}

int32_t StoredSessionId::load()
{
    return Settings::instance().TCPSessionID.get();
}

void StoredSessionId::store(int32_t sessionId)
{
    Settings::instance().TCPSessionID.set(sessionId);
}

bool StoredSessionId::loadClientId(uint8_t* id)
{
    const os::ByteBuffer& stored = Settings::instance().ServicesClientId.get();
    // A value of another size counts as no id, so the constructor makes a fresh one; the check
    // also keeps memcpy within the 16 bytes of id.
    if (stored.size() != AppServicesSession::clientIdSize)
        return false;
    std::memcpy(id, stored.data(), AppServicesSession::clientIdSize);
    return true;
}

void StoredSessionId::storeClientId(const uint8_t* id)
{
    Settings::instance().ServicesClientId.set(os::ByteBuffer(AppServicesSession::clientIdSize, id));
}

AppServicesSession::AppServicesSession(os::SocketStreams* streams, int32_t initialSessionId,
                                       SessionIdSetting* setting, session::NoticePort& port)
    : ServicesSession(streams, uint32_t(initialSessionId), port)
    , m_setting(setting)
    , m_port(port)
{
    m_storeMessage = m_port.registerHandler(this);
    if (!m_setting || !m_setting->loadClientId(m_clientId)) {
        makeClientId();
        if (m_setting)
            m_setting->storeClientId(m_clientId);
    }
}

AppServicesSession::~AppServicesSession()
{
    // The session must stop before the handler goes, because onSessionInfo() posts to it from the
    // session thread.
    stop();
    m_port.unregisterHandler(m_storeMessage);
}

void AppServicesSession::makeClientId()
{
    size_t got = 0;
    while (got < clientIdSize) {
        // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
        // asks for the rest: after 10 bytes it requests 6 at offset 10.
        ssize_t n = getrandom(m_clientId + got, clientIdSize - got, 0);
        if (n > 0)
            got += size_t(n);
        else if (n < 0 && errno != EINTR)
            break;
    }
}

void AppServicesSession::fillIdentity()
{
    writeClientId(identityBlock(0));
    std::memset(identityBlock(1), 0, 16);
}

void AppServicesSession::writeClientId(uint8_t* block)
{
    std::memcpy(block, m_clientId, clientIdSize);
}

void AppServicesSession::writeVersion(os::DataWriter& writer)
{
    uint8_t length = uint8_t(strlen(versionText));
    writer.write(&length, 1);
    writer.write(versionText, length);
}

void AppServicesSession::writePlatform(os::DataWriter& writer)
{
    writeShortUtf8(writer, os::String(platformText));
}

void AppServicesSession::onSessionInfo(const session::SessionInfo& info)
{
    ServicesSession::onSessionInfo(info);
    // The session thread: the setting is written on the application thread.
    if (m_setting)
        m_port.postMessage(m_storeMessage, uintptr_t(sessionId()));
}

int32_t AppServicesSession::onMessage(int32_t id, uintptr_t payload)
{
    // Narrowing to 32 bits first keeps the id's bit pattern: 0xFFFFFFFF is stored as -1 and
    // becomes the same unsigned id when the constructor casts it back.
    if (id == m_storeMessage && m_setting)
        m_setting->store(int32_t(uint32_t(payload)));
    return 0;
}
