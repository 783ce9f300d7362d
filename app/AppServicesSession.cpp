#include "app/AppServicesSession.h"

#include "ui/settings/Settings.h"
#include "os/io/DataWriter.h"
#include "services/ShortUtf8.h"

#include <cstring>

SessionIdSetting::~SessionIdSetting() = default;

int32_t StoredSessionId::load()
{
    return Settings::instance().TCPSessionID.get();
}

void StoredSessionId::store(int32_t sessionId)
{
    Settings::instance().TCPSessionID.set(sessionId);
}

AppServicesSession::AppServicesSession(os::SocketStreams* streams, int32_t initialSessionId,
                                       SessionIdSetting* setting)
    : ServicesSession(streams, initialSessionId)
    , m_setting(setting)
{
}

AppServicesSession::~AppServicesSession()
{
    stop();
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

void AppServicesSession::onSessionInfo(const ServicesSessionInfo& info)
{
    ServicesSession::onSessionInfo(info);
    if (m_setting)
        m_setting->store(sessionId());
}
