/*
 * Declares two calls on a reference-counted host object; the protected destructor leaves ending
 * its life to Release, not delete.
 */
#pragma once

#include "platform/com/Bstr.h"
#include "platform/com/IUnknown.h"

// Calls and text messages.
class IHostPhone : public IUnknown {
public:
    static constexpr GUID iid = makeGuid("cbc798e8-0688-441c-867f-67d25952b07f");

    virtual HRESULT call(BSTR number) = 0;
    virtual HRESULT sendText(BSTR number, BSTR text) = 0;

protected:
    ~IHostPhone() = default;
};
