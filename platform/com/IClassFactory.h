#pragma once

#include "platform/com/IUnknown.h"

// Creates the objects of one class.
class IClassFactory : public IUnknown {
public:
    static constexpr GUID iid = makeGuid("4003a03d-8547-4590-8167-3eb782e79d4f");

    // Creates an object and stores its interface id in *object. A non-null outer object
    // asks for aggregation.
    virtual HRESULT CreateInstance(IUnknown* outer, const GUID& id, void** object) = 0;
    // Keeps the library loaded while a lock is held.
    virtual HRESULT LockServer(BOOL lock) = 0;

protected:
    ~IClassFactory() = default;
};
