/*
 * Declares the object from which the program fetches the host's services. It is built from a
 * struct of plain pointers, takes its reference counting from HostObject, and answers each getter
 * through one shared helper. The set of services is fixed at construction.
 */
#pragma once

#include "host/HostObject.h"
#include "platform/host/IHostRoot.h"


namespace host {

// The root object handed to the program: it gives out the seventeen services.
class HostRoot : public HostObject<IHostRoot> {
public:
    // The services in the root's order; each is referenced by the root (null: missing).
    struct Services {
        // The null defaults let the creator fill in only the services it has.
        IUnknown* textSink = nullptr;
        IUnknown* screen = nullptr;
        IUnknown* soundOutput = nullptr;
        IUnknown* network = nullptr;
        IUnknown* deviceInfo = nullptr;
        IUnknown* power = nullptr;
        IUnknown* browser = nullptr;
        IUnknown* storage = nullptr;
        IUnknown* eventSource = nullptr;
        IUnknown* messageBox = nullptr;
        IUnknown* clipboard = nullptr;
        IUnknown* location = nullptr;
        IUnknown* orientation = nullptr;
        IUnknown* contacts = nullptr;
        IUnknown* phone = nullptr;
        IUnknown* directoryLister = nullptr;
        IUnknown* locale = nullptr;
    };

    // Copies the pointers and references each one, so the struct itself may be temporary.
    explicit HostRoot(const Services& services);

    HRESULT textSink(IUnknown** service) override;
    HRESULT screen(IUnknown** service) override;
    HRESULT soundOutput(IUnknown** service) override;
    HRESULT network(IUnknown** service) override;
    HRESULT deviceInfo(IUnknown** service) override;
    HRESULT power(IUnknown** service) override;
    HRESULT browser(IUnknown** service) override;
    HRESULT storage(IUnknown** service) override;
    HRESULT eventSource(IUnknown** service) override;
    HRESULT messageBox(IUnknown** service) override;
    HRESULT clipboard(IUnknown** service) override;
    HRESULT location(IUnknown** service) override;
    HRESULT orientation(IUnknown** service) override;
    HRESULT contacts(IUnknown** service) override;
    HRESULT phone(IUnknown** service) override;
    HRESULT directoryLister(IUnknown** service) override;
    HRESULT locale(IUnknown** service) override;

protected:
    // Protected, so that outside code ends the object through Release, which deletes it when the
    // count reaches zero.
    ~HostRoot() override;

private:
    // Shared body of the getters: E_POINTER for a null service argument, otherwise the object with
    // a new reference.
    HRESULT give(IUnknown* object, IUnknown** service);

    // Holds one reference for each pointer that is not null, from constructor to destructor.
    Services m_services;
};

}
