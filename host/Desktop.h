#pragma once

#include <string>

namespace host {

// What the services need from the host's front end (the window, or the headless run).
// Any thread may call these.
class Desktop {
public:
    virtual ~Desktop() = default;

    // Returns when the user has dismissed the message.
    virtual void showMessage(const std::string& caption, const std::string& text) = 0;
    virtual std::string clipboardText() = 0;
    virtual void setClipboardText(const std::string& text) = 0;
    virtual void keepAwake(bool awake) = 0;
    // A new frame is in the frame store.
    virtual void framePresented() = 0;
};

}
