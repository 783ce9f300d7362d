#pragma once

#include <cstdint>
#include <string>

namespace host {

// What the services need from the host's front end (the window, or the headless run).
// Any thread may call these.
class Desktop {
public:
    virtual ~Desktop() = default;

    // Returns when the user has dismissed the message.
    virtual void showMessage(const std::string& caption, const std::string& text) = 0;
    // The program shows a box of its own drawing whose default answer is at x, y on the
    // screen (exitQuestion: the question whether to exit); returns at once.
    virtual void boxShown(const std::string& caption, const std::string& text, int32_t x, int32_t y,
                          bool exitQuestion) = 0;
    // The box shown last and still open has closed.
    virtual void boxClosed() = 0;
    virtual std::string clipboardText() = 0;
    virtual void setClipboardText(const std::string& text) = 0;
    virtual void keepAwake(bool awake) = 0;
    // A new frame is in the frame store.
    virtual void framePresented() = 0;
};

}
