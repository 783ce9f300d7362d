#pragma once

#include "host/Desktop.h"
#include "host/Session.h"

#include <mutex>
#include <string>

namespace host {

// The host without a display: messages are printed, the clipboard is kept in memory, and
// the run ends after --run-for seconds or on SIGINT, SIGTERM or SIGHUP. Those signals must
// be blocked in every thread (blockQuitSignals) before the program starts.
class HeadlessFrontEnd : public Desktop {
public:
    explicit HeadlessFrontEnd(const Session& session);

    static void blockQuitSignals();

    void showMessage(const std::string& caption, const std::string& text) override;
    std::string clipboardText() override;
    void setClipboardText(const std::string& text) override;
    void keepAwake(bool awake) override;
    void framePresented() override;

    [[noreturn]] void run();

private:
    void sendTouches();
    [[noreturn]] void quit();

    const Session& m_session;
    std::mutex m_lock;
    std::string m_clipboard;
    bool m_awake = false;
};

}
