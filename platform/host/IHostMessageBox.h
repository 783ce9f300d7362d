#pragma once

#include "platform/com/Bstr.h"
#include "platform/com/IUnknown.h"

// The system's message box.
class IHostMessageBox : public IUnknown {
public:
    static constexpr GUID iid = makeGuid("f2d7c47c-ec02-4896-8020-272843f47f95");

    virtual HRESULT show(BSTR caption, BSTR text) = 0;
    // The program shows a box of its own; answerX, answerY is the screen point of the box's
    // default answer, exitQuestion is nonzero for the question whether to exit. The host
    // shows nothing and returns at once.
    virtual HRESULT announce(BSTR caption, BSTR text, int32_t answerX, int32_t answerY, BOOL exitQuestion) = 0;
    // The box announced last and still open has closed (boxes close in the reverse order
    // of their announcements).
    virtual HRESULT closed() = 0;

protected:
    ~IHostMessageBox() = default;
};
