#include "services/clients/CountingSocketConnector.h"

#include "services/TrafficCounter.h"

#include "os/net/HostAddress.h"
#include "os/net/Url.h"
#include "os/text/Translator.h"

namespace clients {

CountingSocketConnector::CountingSocketConnector(os::HostAddress* address, bool skipPermissionCheck,
                                                 TrafficCounter* counter, InternetUsePrompt* prompt)
    : os::Socket(address)
    , m_skipPermissionCheck(skipPermissionCheck)
    , m_permission(prompt)
    , m_counter(counter)
{
}

CountingSocketConnector::~CountingSocketConnector() = default;

bool CountingSocketConnector::mayConnect(os::Event* cancel)
{
    const int32_t answer = m_permission.check(m_skipPermissionCheck, cancel);
    m_status.store(uint32_t(answer));
    return answer == ServicesPermissionHook::allowed;
}

os::String CountingSocketConnector::lastErrorText()
{
    switch (m_status.load()) {
    case ServicesPermissionHook::refusedByUser:
        return os::Translator::instance().translate(u"User disabled connection.");
    case ServicesPermissionHook::noNetwork:
        return os::Translator::instance().translate(u"Can't establish network connection.");
    default:
        return os::Socket::lastErrorText();
    }
}

int32_t CountingSocketConnector::send(const void* buffer, int32_t count, int32_t flags)
{
    const int32_t n = os::Socket::send(buffer, count, flags);
    if (m_counter && n >= 1)
        m_counter->add(0, uint64_t(n));
    return n;
}

int32_t CountingSocketConnector::recv(void* buffer, int32_t count, int32_t flags)
{
    const int32_t n = os::Socket::recv(buffer, count, flags);
    if (m_counter && n >= 1)
        m_counter->add(uint64_t(n), 0);
    return n;
}

CountingTlsSocket::CountingTlsSocket(os::HostAddress* address, bool skipPermissionCheck, TrafficCounter* counter,
                                     InternetUsePrompt* prompt)
    : os::TlsClientSocket(address)
    , m_skipPermissionCheck(skipPermissionCheck)
    , m_permission(prompt)
    , m_counter(counter)
{
}

CountingTlsSocket::~CountingTlsSocket() = default;

bool CountingTlsSocket::mayConnect(os::Event* cancel)
{
    const int32_t answer = m_permission.check(m_skipPermissionCheck, cancel);
    m_status.store(uint32_t(answer));
    return answer == ServicesPermissionHook::allowed && os::TlsClientSocket::mayConnect(cancel);
}

os::String CountingTlsSocket::lastErrorText()
{
    switch (m_status.load()) {
    case ServicesPermissionHook::refusedByUser:
        return os::Translator::instance().translate(u"User disabled connection.");
    case ServicesPermissionHook::noNetwork:
        return os::Translator::instance().translate(u"Can't establish network connection.");
    default:
        return os::TlsClientSocket::lastErrorText();
    }
}

int32_t CountingTlsSocket::send(const void* buffer, int32_t count, int32_t flags)
{
    const int32_t n = os::TlsClientSocket::send(buffer, count, flags);
    if (m_counter && n >= 1)
        m_counter->add(0, uint64_t(n));
    return n;
}

int32_t CountingTlsSocket::recv(void* buffer, int32_t count, int32_t flags)
{
    const int32_t n = os::TlsClientSocket::recv(buffer, count, flags);
    if (m_counter && n >= 1)
        m_counter->add(uint64_t(n), 0);
    return n;
}

os::Socket* TrafficConnector::connect(const os::Url& target)
{
    if (target.scheme() == os::Url::schemeHttps)
        return new CountingTlsSocket(new os::HostAddress(target.host(), target.port()), m_skipPermissionCheck,
                                     m_counter, m_prompt);
    if (target.scheme() != os::Url::schemeHttp)
        return nullptr;
    return new CountingSocketConnector(new os::HostAddress(target.host(), target.port()), m_skipPermissionCheck,
                                       m_counter, m_prompt);
}

}
