/*
 * Opens a plain or a TLS socket by the URL's scheme, both made from one template over different
 * bases. mayConnect stores the permission's answer, from which lastErrorText later chooses its
 * words, while send and recv pass through to the base and report the bytes it moved to the
 * counter.
 */
#include "services/clients/CountingSocketConnector.h"

#include "services/TrafficCounter.h"

#include "os/net/HostAddress.h"
#include "os/net/Url.h"
#include "os/text/Translator.h"

namespace clients {

template <typename Base>
CountingSocket<Base>::CountingSocket(os::HostAddress* address, bool skipPermissionCheck, TrafficCounter* counter,
                                     InternetUsePrompt* prompt)
    : Base(address)
    , m_skipPermissionCheck(skipPermissionCheck)
    , m_permission(prompt)
    , m_counter(counter)
{
}

template <typename Base>
CountingSocket<Base>::~CountingSocket() = default;

template <typename Base>
bool CountingSocket<Base>::mayConnect(os::Event* cancel)
{
    const int32_t answer = m_permission.check(m_skipPermissionCheck, cancel);
    m_status.store(uint32_t(answer));
    // A refused permission ends here without asking the base. When the base refuses instead, the
    // status stays allowed, so lastErrorText gives the base's text.
    return answer == ServicesPermissionHook::allowed && Base::mayConnect(cancel);
}

template <typename Base>
os::String CountingSocket<Base>::lastErrorText()
{
    switch (m_status.load()) {
    case ServicesPermissionHook::refusedByUser:
        return os::Translator::instance().translate(u"User disabled connection.");
    case ServicesPermissionHook::noNetwork:
        return os::Translator::instance().translate(u"Can't establish network connection.");
    default:
        return Base::lastErrorText();
    }
}

template <typename Base>
int32_t CountingSocket<Base>::send(const void* buffer, int32_t count, int32_t flags)
{
    const int32_t n = Base::send(buffer, count, flags);
    // Results of 0 or less carry no bytes, and -1 cast to uint64_t would add a huge number. add
    // takes received bytes first, sent bytes second.
    if (m_counter && n >= 1)
        m_counter->add(0, uint64_t(n));
    return n;
}

template <typename Base>
int32_t CountingSocket<Base>::recv(void* buffer, int32_t count, int32_t flags)
{
    const int32_t n = Base::recv(buffer, count, flags);
    if (m_counter && n >= 1)
        m_counter->add(uint64_t(n), 0);
    return n;
}

// The member bodies are visible only in this source file, so a further base class needs its own
// instantiation here.
template class CountingSocket<os::Socket>;
template class CountingSocket<os::TlsClientSocket>;

os::Socket* TrafficConnector::connect(const os::Url& target)
{
    if (target.scheme() == os::Url::schemeHttps)
        return new CountingTlsSocket(new os::HostAddress(target.host(), target.port()), m_skipPermissionCheck,
                                     m_counter, m_prompt);
    // Any other scheme gets no socket, and the caller receives null.
    if (target.scheme() != os::Url::schemeHttp)
        return nullptr;
    return new CountingSocketConnector(new os::HostAddress(target.host(), target.port()), m_skipPermissionCheck,
                                       m_counter, m_prompt);
}

}
