/*
 * Implements the COM class factory for one type T. The factory starts with one reference, held by
 * its creator, and deletes itself when Release brings the count to zero. CreateInstance makes a T
 * and returns it through the T's own QueryInterface, while LockServer changes only the module-wide
 * lock count.
 */
#pragma once

#include "app/com/ModuleCounters.h"
#include "platform/com/IClassFactory.h"

#include <atomic>
#include <new>

// Creates the objects of one class T (a ComObject). Factories are not counted as objects;
// their locks keep the library loaded.
template <typename T>
class ClassFactory : public IClassFactory {
public:
    ClassFactory() = default;
    virtual ~ClassFactory() = default;
    ClassFactory(const ClassFactory&) = delete;
    ClassFactory& operator=(const ClassFactory&) = delete;

    HRESULT QueryInterface(const GUID& id, void** object) override
    {
        if (!object)
            return E_POINTER;
        if (id == IUnknown::iid || id == IClassFactory::iid) {
            *object = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }

    ULONG AddRef() override { return ULONG(++m_references); }

    ULONG Release() override
    {
        // Only the decrement's own result is used: after delete, or after another thread's
        // Release, m_references must not be read again.
        int32_t left = --m_references;
        if (left == 0)
            delete this;
        return ULONG(left);
    }

    HRESULT CreateInstance(IUnknown* outer, const GUID& id, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        T* created = new (std::nothrow) T;
        if (!created)
            return E_OUTOFMEMORY;
        // A refused interface id deletes the new object again.
        HRESULT result = created->QueryInterface(id, object);
        // A new object starts at 1 and a successful QueryInterface makes it 2, so this leaves 1,
        // the caller's reference.
        created->Release();
        return result;
    }

    HRESULT LockServer(BOOL lock) override
    {
        if (lock)
            ModuleCounters::lock();
        else
            ModuleCounters::unlock();
        return S_OK;
    }

private:
    std::atomic<int32_t> m_references{1};
};
