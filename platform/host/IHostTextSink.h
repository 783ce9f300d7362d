/*
 * Declares a one-way call taking a BSTR, on an object its callers cannot delete directly.
 */
#pragma once

#include "platform/com/Bstr.h"
#include "platform/com/IUnknown.h"

// Takes diagnostic text.
class IHostTextSink : public IUnknown {
public:
    static constexpr GUID iid = makeGuid("8120cc90-d1f7-4ff1-bdc0-9fa58c26cdd1");

    virtual HRESULT send(BSTR text) = 0;

protected:
    ~IHostTextSink() = default;
};
