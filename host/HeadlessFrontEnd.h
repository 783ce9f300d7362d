#pragma once

#include "host/Frame.h"

#include "host/Desktop.h"
#include "host/Session.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace host {

// The host without a display: messages are printed, the clipboard is kept in memory, an
// event script replays input, and the run ends after --run-for
// seconds, at the end of an event script without --run-for, or on SIGINT, SIGTERM or
// SIGHUP. Those signals must be blocked in every thread (blockQuitSignals) before the
// program starts.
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
    using Clock = std::chrono::steady_clock;

    // Waits until count message boxes have been shown; false on time-out.
    bool waitForMessage(uint64_t count, int64_t milliseconds);
    uint64_t messageCount();
    // Answers the program's quit question with Yes.
    void tapQuitYes();
    void sendTouches();
    // False when a quit signal or the --run-for deadline came before the script's end.
    bool replayScript(const std::optional<Clock::time_point>& deadline);
    [[noreturn]] void quit();

    const Session& m_session;
    std::mutex m_lock;
    std::condition_variable m_messageShown;
    uint64_t m_messages = 0;  // message boxes shown so far
    bool m_quitting = false;
    // The frame presented when the quit question came, before the question drew itself.
    Frame m_questionFrame;
    std::string m_clipboard;
    bool m_awake = false;
};

}
