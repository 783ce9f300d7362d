#pragma once

#include "app/com/ModuleCounters.h"
#include "platform/com/IUnknown.h"

#include <atomic>

// The IUnknown of the library's objects: a reference count that starts at 1, one own
// interface besides IUnknown, and a place in the module's object count for its lifetime.
template <typename Interface>
class ComObject : public Interface {
public:
    ComObject() { ModuleCounters::objectCreated(); }
    virtual ~ComObject() { ModuleCounters::objectDestroyed(); }
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    HRESULT QueryInterface(const GUID& id, void** object) override
    {
        if (!object)
            return E_POINTER;
        if (id == IUnknown::iid || id == Interface::iid) {
            *object = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }

    ULONG AddRef() override { return ULONG(++m_references); }

    ULONG Release() override
    {
        int32_t left = --m_references;
        if (left == 0)
            delete this;
        return ULONG(left);
    }

private:
    std::atomic<int32_t> m_references{1};
};
