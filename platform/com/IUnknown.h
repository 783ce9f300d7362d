#pragma once

#include "platform/com/ComTypes.h"
#include "platform/com/Guid.h"

// The root of every component interface. An interface is a class of pure virtual methods
// whose first three are these; objects are reached only through interface pointers and
// live as long as references to them are held.
class IUnknown {
public:
    static constexpr GUID iid = makeGuid("df32023b-2515-4df6-ad3d-bec38737364f");

    // Stores a referenced pointer to the interface id in *object and returns S_OK, or
    // stores null and returns E_NOINTERFACE.
    virtual HRESULT QueryInterface(const GUID& id, void** object) = 0;
    // Both return the new reference count; the object goes when it reaches 0.
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    // Objects are destroyed by their last Release, never through an interface pointer.
    ~IUnknown() = default;
};
