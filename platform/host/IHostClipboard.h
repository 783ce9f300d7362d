#pragma once

#include "platform/com/Bstr.h"
#include "platform/com/IUnknown.h"

// The system clipboard's text.
class IHostClipboard : public IUnknown {
public:
    static constexpr GUID iid = makeGuid("5aa933a1-c695-403e-88d7-44fd083ee9e6");

    // Stores a new string that the caller frees.
    virtual HRESULT text(BSTR* value) = 0;
    virtual HRESULT setText(BSTR value) = 0;

protected:
    ~IHostClipboard() = default;
};
