#pragma once

#include "platform/com/IUnknown.h"

#include <atomic>

namespace host {

inline constexpr HRESULT E_NOTIMPL = int32_t(0x80004001u);
inline constexpr HRESULT E_INVALIDARG = int32_t(0x80070057u);

// A reference-counted object of the host with one interface (besides IUnknown). It starts
// with one reference, held by whoever created it.
template <typename Interface>
class HostObject : public Interface {
public:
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

    ULONG AddRef() override { return ++m_references; }

    ULONG Release() override
    {
        ULONG count = --m_references;
        if (count == 0)
            delete this;
        return count;
    }

protected:
    HostObject() = default;
    virtual ~HostObject() = default;

private:
    std::atomic<ULONG> m_references{1};
};

// Holds one reference to a component object and releases it when it goes.
template <typename Interface>
class ComRef {
public:
    ComRef() = default;
    // Takes over a reference the caller owns.
    explicit ComRef(Interface* object)
        : m_object(object)
    {
    }
    ~ComRef() { reset(); }
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    ComRef(ComRef&& other) noexcept
        : m_object(other.m_object)
    {
        other.m_object = nullptr;
    }
    ComRef& operator=(ComRef&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_object = other.m_object;
            other.m_object = nullptr;
        }
        return *this;
    }

    void reset()
    {
        if (m_object)
            m_object->Release();
        m_object = nullptr;
    }
    Interface* get() const { return m_object; }
    Interface* operator->() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }
    void** out()
    {
        reset();
        return reinterpret_cast<void**>(&m_object);
    }

private:
    Interface* m_object = nullptr;
};

}
