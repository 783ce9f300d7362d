/*
 * Hands the host's services to the program through one root object. The constructor takes a
 * reference to each service present and the destructor drops it; in between, the getters pass
 * their member to give, which adds a reference for the caller. A missing service is allowed
 * throughout: it is skipped when holding and releasing, and given out as null.
 */
#include "host/HostRoot.h"

namespace host {

namespace {

// Every member of Services, for holding and releasing them alike.
template <typename Function>
void forEach(HostRoot::Services& s, Function function)
{
    // A service added to Services has to be added here as well, or the root would give it out
    // without holding a reference of its own.
    for (IUnknown* object :
         {s.textSink, s.screen, s.soundOutput, s.network, s.deviceInfo, s.power, s.browser, s.storage, s.eventSource,
          s.messageBox, s.clipboard, s.location, s.orientation, s.contacts, s.phone, s.directoryLister, s.locale}) {
        if (object)
            function(object);
    }
}

}

HostRoot::HostRoot(const Services& services)
    : m_services(services)
{
    // The creator keeps its own references and remains responsible for releasing them.
    forEach(m_services, [](IUnknown* object) { object->AddRef(); });
}

HostRoot::~HostRoot()
{
    // Drops only the root's references; a service the program still holds lives on.
    forEach(m_services, [](IUnknown* object) { object->Release(); });
}

// The added reference belongs to the caller, who must release it. A missing service also returns
// S_OK, so the caller has to test the pointer and not just the result.
HRESULT HostRoot::give(IUnknown* object, IUnknown** service)
{
    if (!service)
        return E_POINTER;
    *service = object;
    if (object)
        object->AddRef();
    return S_OK;
}

HRESULT HostRoot::textSink(IUnknown** service) { return give(m_services.textSink, service); }
HRESULT HostRoot::screen(IUnknown** service) { return give(m_services.screen, service); }
HRESULT HostRoot::soundOutput(IUnknown** service) { return give(m_services.soundOutput, service); }
HRESULT HostRoot::network(IUnknown** service) { return give(m_services.network, service); }
HRESULT HostRoot::deviceInfo(IUnknown** service) { return give(m_services.deviceInfo, service); }
HRESULT HostRoot::power(IUnknown** service) { return give(m_services.power, service); }
HRESULT HostRoot::browser(IUnknown** service) { return give(m_services.browser, service); }
HRESULT HostRoot::storage(IUnknown** service) { return give(m_services.storage, service); }
HRESULT HostRoot::eventSource(IUnknown** service) { return give(m_services.eventSource, service); }
HRESULT HostRoot::messageBox(IUnknown** service) { return give(m_services.messageBox, service); }
HRESULT HostRoot::clipboard(IUnknown** service) { return give(m_services.clipboard, service); }
HRESULT HostRoot::location(IUnknown** service) { return give(m_services.location, service); }
HRESULT HostRoot::orientation(IUnknown** service) { return give(m_services.orientation, service); }
HRESULT HostRoot::contacts(IUnknown** service) { return give(m_services.contacts, service); }
HRESULT HostRoot::phone(IUnknown** service) { return give(m_services.phone, service); }
HRESULT HostRoot::directoryLister(IUnknown** service) { return give(m_services.directoryLister, service); }
HRESULT HostRoot::locale(IUnknown** service) { return give(m_services.locale, service); }

}
