#pragma once

#include "platform/com/IUnknown.h"

// The common part of the wrappers of the host's services: the service object and its own
// interface, both referenced. A wrapper whose service is missing, or does not offer the
// interface, answers neutral values instead of calling the host.
class HostServiceWrapper {
public:
    HostServiceWrapper(const HostServiceWrapper&) = delete;
    HostServiceWrapper& operator=(const HostServiceWrapper&) = delete;
    virtual ~HostServiceWrapper();

    // Holds the service (null empties the wrapper) and asks it for the wrapper's interface.
    // Attaching the service already held changes nothing.
    void attach(IUnknown* service);
    bool isAvailable() const { return m_interface != nullptr; }

protected:
    HostServiceWrapper() = default;

    // The service's own interface as a referenced pointer, or null when it has none.
    virtual IUnknown* queryOwnInterface(IUnknown* service) const = 0;
    IUnknown* ownInterface() const { return m_interface; }

private:
    IUnknown* m_service = nullptr;
    IUnknown* m_interface = nullptr;
};

// A wrapper of the service interface Interface.
template <typename Interface>
class HostServiceWrapperOf : public HostServiceWrapper {
protected:
    // The host's interface, null without the service.
    Interface* host() const { return static_cast<Interface*>(ownInterface()); }

    IUnknown* queryOwnInterface(IUnknown* service) const override
    {
        void* object = nullptr;
        if (failed(service->QueryInterface(Interface::iid, &object)) || !object)
            return nullptr;
        return static_cast<Interface*>(object);
    }
};
