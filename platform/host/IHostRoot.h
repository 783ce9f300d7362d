#pragma once

#include "platform/com/IUnknown.h"

// The host's root object. Each method stores one of the host's services in *service (a
// referenced IUnknown, or null when the host lacks it); the program then asks that object
// for the service's own interface.
class IHostRoot : public IUnknown {
public:
    static constexpr GUID iid = makeGuid("cde289a2-a20f-4d0c-bf89-25d3f94d2676");

    virtual HRESULT textSink(IUnknown** service) = 0;
    virtual HRESULT screen(IUnknown** service) = 0;
    virtual HRESULT soundOutput(IUnknown** service) = 0;
    virtual HRESULT network(IUnknown** service) = 0;
    virtual HRESULT deviceInfo(IUnknown** service) = 0;
    virtual HRESULT power(IUnknown** service) = 0;
    virtual HRESULT browser(IUnknown** service) = 0;
    virtual HRESULT storage(IUnknown** service) = 0;
    virtual HRESULT eventSource(IUnknown** service) = 0;
    virtual HRESULT messageBox(IUnknown** service) = 0;
    virtual HRESULT clipboard(IUnknown** service) = 0;
    virtual HRESULT location(IUnknown** service) = 0;
    virtual HRESULT orientation(IUnknown** service) = 0;
    virtual HRESULT contacts(IUnknown** service) = 0;
    virtual HRESULT phone(IUnknown** service) = 0;
    virtual HRESULT directoryLister(IUnknown** service) = 0;
    virtual HRESULT locale(IUnknown** service) = 0;

protected:
    ~IHostRoot() = default;
};
