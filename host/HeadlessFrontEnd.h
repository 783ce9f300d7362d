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
#include <vector>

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
    void boxShown(const std::string& caption, const std::string& text, int32_t x, int32_t y,
                  bool exitQuestion) override;
    void boxClosed() override;
    std::string clipboardText() override;
    void setClipboardText(const std::string& text) override;
    void keepAwake(bool awake) override;
    void framePresented() override;

    [[noreturn]] void run();

private:
    using Clock = std::chrono::steady_clock;
    struct Point {
        int32_t x;
        int32_t y;
    };
    // A box of the program's own drawing that is open.
    struct OpenBox {
        Point answer;
        bool exitQuestion;
    };

    // Waits until count message boxes have been shown; false on time-out.
    bool waitForMessage(uint64_t count, int64_t milliseconds);
    uint64_t messageCount();
    // Counts a message box and prints it; answer is the point of its default answer when the
    // program draws the box itself.
    void noteMessage(const std::string& caption, const std::string& text, std::optional<Point> answer,
                     bool exitQuestion);
    // Waits until the boxes change (one shown or closed) after changes; false on time-out.
    bool waitForChange(uint64_t changes, int64_t milliseconds);
    // Waits until a box opened or closed after `changes`, or frames came after `presented`
    // and then none for quitSettleMs(); false when the time ran out without either.
    bool waitForKeyAnswer(uint64_t changes, uint64_t presented, int64_t milliseconds);
    // Waits until a frame has come since the last box closed; false on time-out.
    bool waitForRepaintAfterClose(int64_t milliseconds);
    // Taps the default answer of the last box: where the program's own box says it is, else
    // the left half of the screen (the quit question asked before the skin). The quit
    // question is answered Yes so.
    void tapAnswer();
    void sendTouches();
    // False when a quit signal or the --run-for deadline came before the script's end.
    bool replayScript(const std::optional<Clock::time_point>& deadline);
    [[noreturn]] void quit();

    const Session& m_session;
    std::mutex m_lock;
    std::condition_variable m_messageShown;
    uint64_t m_messages = 0;  // message boxes shown so far
    // Where the last box's default answer is, for a box the program drew itself.
    std::optional<Point> m_answerPoint;
    // Whether the last box was the host's own (the question asked before the skin).
    bool m_lastOnHost = false;
    // The program's own boxes that are open, the top one last.
    std::vector<OpenBox> m_openBoxes;
    uint64_t m_changes = 0;  // boxes shown and closed so far
    uint64_t m_presented = 0;  // frames presented so far
    // A box closed and no frame has shown what it uncovered yet.
    bool m_repaintOwed = false;
    bool m_quitting = false;
    // Whether touches or script input reached the program before the quit.
    bool m_inputGiven = false;
    // Back keys the quit has pressed, and how many of them came before the quit question.
    uint32_t m_quitBackKeys = 0;
    uint32_t m_questionBackKeys = 0;
    // The frame presented when the quit question came, before the question drew itself.
    Frame m_questionFrame;
    std::string m_clipboard;
    bool m_awake = false;
};

}
