#include "host/HeadlessFrontEnd.h"

#include "host/Console.h"
#include "host/FrameStore.h"
#include "host/HostOptions.h"
#include "host/ScreenSize.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <ctime>
#include <thread>

namespace host {

namespace {

sigset_t quitSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

// Waits for a quit signal up to milliseconds (negative: without limit); true when one came.
bool waitForSignal(int64_t milliseconds)
{
    sigset_t set = quitSignals();
    if (milliseconds < 0) {
        int signal = 0;
        return sigwait(&set, &signal) == 0;
    }
    timespec timeout{time_t(milliseconds / 1000), long(milliseconds % 1000) * 1000000L};
    for (;;) {
        int result = sigtimedwait(&set, nullptr, &timeout);
        if (result > 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

// Touches reach the program after its first frame; it may take a while to start.
const int firstFrameWaitMs = 20000 * timeScale();
constexpr int touchGapMs = 60;
// The quit back keys whose time is given back to its grace: more than any stack of windows.
constexpr int maxQuitKeys = 16;

}

HeadlessFrontEnd::HeadlessFrontEnd(const Session& session)
    : m_session(session)
{
}

void HeadlessFrontEnd::blockQuitSignals()
{
    sigset_t set = quitSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void HeadlessFrontEnd::showMessage(const std::string& caption, const std::string& text)
{
    // The question the program asks before its skin comes through here.
    noteMessage(caption, text, std::nullopt, true);
}

void HeadlessFrontEnd::boxShown(const std::string& caption, const std::string& text, int32_t x, int32_t y,
                                bool exitQuestion)
{
    noteMessage(caption, text, Point{x, y}, exitQuestion);
}

void HeadlessFrontEnd::boxClosed()
{
    std::lock_guard guard(m_lock);
    if (!m_openBoxes.empty())
        m_openBoxes.pop_back();
    ++m_changes;
    m_repaintOwed = true;
    m_messageShown.notify_all();
}

bool HeadlessFrontEnd::waitForChange(uint64_t changes, int64_t milliseconds)
{
    std::unique_lock guard(m_lock);
    return m_messageShown.wait_for(guard, std::chrono::milliseconds(std::max<int64_t>(milliseconds, 0)),
                                   [&] { return m_changes > changes; });
}

bool HeadlessFrontEnd::waitForKeyAnswer(uint64_t changes, uint64_t presented, int64_t milliseconds)
{
    std::unique_lock guard(m_lock);
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max<int64_t>(milliseconds, 0));
    for (;;) {
        if (m_changes > changes)
            return true;
        const uint64_t seen = m_presented;
        auto until = deadline;
        if (seen > presented)
            until = std::min(deadline, Clock::now() + std::chrono::milliseconds(quitSettleMs()));
        if (!m_messageShown.wait_until(guard, until, [&] { return m_changes > changes || m_presented > seen; }))
            return seen > presented;
    }
}

bool HeadlessFrontEnd::waitForRepaintAfterClose(int64_t milliseconds)
{
    std::unique_lock guard(m_lock);
    return m_messageShown.wait_for(guard, std::chrono::milliseconds(std::max<int64_t>(milliseconds, 0)),
                                   [&] { return !m_repaintOwed; });
}

void HeadlessFrontEnd::noteMessage(const std::string& caption, const std::string& text, std::optional<Point> answer,
                                   bool exitQuestion)
{
    Console::out("Message box: " + caption + ": " + text);
    std::lock_guard guard(m_lock);
    m_answerPoint = answer;
    m_lastOnHost = !answer;
    if (answer)
        m_openBoxes.push_back(OpenBox{*answer, exitQuestion});
    ++m_changes;
    // The question's own frame comes after this call: what is presented now is the window
    // that asked.
    if (m_quitting) {
        m_questionFrame = m_session.frames.latest();
        m_questionBackKeys = m_quitBackKeys;
    }
    ++m_messages;
    m_messageShown.notify_all();
}

bool HeadlessFrontEnd::waitForMessage(uint64_t count, int64_t milliseconds)
{
    std::unique_lock guard(m_lock);
    return m_messageShown.wait_for(guard, std::chrono::milliseconds(std::max<int64_t>(milliseconds, 0)),
                                   [&] { return m_messages >= count; });
}

uint64_t HeadlessFrontEnd::messageCount()
{
    std::lock_guard guard(m_lock);
    return m_messages;
}

void HeadlessFrontEnd::tapAnswer()
{
    int32_t x = 0;
    int32_t y = 0;
    std::optional<Point> answer;
    {
        std::lock_guard guard(m_lock);
        answer = m_answerPoint;
    }
    // A box of the program's own drawing says where its Yes is; the question the program
    // asks through the host's box has it in the left half.
    if (answer) {
        x = answer->x;
        y = answer->y;
    } else {
        quitYesPoint(m_session.screen, x, y);
    }
    m_session.input->postTouchDown(x, y);
    std::this_thread::sleep_for(std::chrono::milliseconds(touchGapMs));
    m_session.input->postTouchUp(x, y);
}

std::string HeadlessFrontEnd::clipboardText()
{
    std::lock_guard guard(m_lock);
    return m_clipboard;
}

void HeadlessFrontEnd::setClipboardText(const std::string& text)
{
    std::lock_guard guard(m_lock);
    m_clipboard = text;
}

void HeadlessFrontEnd::keepAwake(bool awake)
{
    std::lock_guard guard(m_lock);
    m_awake = awake;
}

void HeadlessFrontEnd::framePresented()
{
    std::lock_guard guard(m_lock);
    ++m_presented;
    m_repaintOwed = false;
    m_messageShown.notify_all();
}

void HeadlessFrontEnd::sendTouches()
{
    if (m_session.options.touches.empty())
        return;
    if (!m_session.frames.waitForCount(1, firstFrameWaitMs)) {
        Console::error("kestrun: no frame was presented; touches not sent");
        return;
    }
    {
        std::lock_guard guard(m_lock);
        m_inputGiven = true;
    }
    for (const TouchPoint& point : m_session.options.touches) {
        m_session.input->postTouchDown(point.x, point.y);
        std::this_thread::sleep_for(std::chrono::milliseconds(touchGapMs));
        m_session.input->postTouchUp(point.x, point.y);
        std::this_thread::sleep_for(std::chrono::milliseconds(touchGapMs));
    }
}

bool HeadlessFrontEnd::replayScript(const std::optional<Clock::time_point>& deadline)
{
    const std::vector<ScriptEvent>& script = m_session.script;
    if (script.empty())
        return true;
    if (!m_session.frames.waitForCount(1, firstFrameWaitMs)) {
        Console::error("kestrun: no frame was presented; the event script was not replayed");
        return true;
    }
    // Waits milliseconds; false when the run is to end instead.
    auto pause = [&](int64_t milliseconds) {
        if (deadline) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
            if (milliseconds >= left) {
                waitForSignal(std::max<int64_t>(left, 0));
                return false;
            }
        }
        return !waitForSignal(milliseconds);
    };
    IUserEventsProccessor* input = m_session.input;
    uint64_t awaited = messageCount();
    const int awaitMs = awaitMessageMs * timeScale();
    // What a change line compares with: the frame shown when the last input was handed over
    // (copied only for a script that has change lines).
    const bool changesAwaited = std::any_of(script.begin(), script.end(),
                                            [](const ScriptEvent& e) { return e.kind == ScriptEvent::Kind::Change; });
    Frame reference;
    if (changesAwaited)
        reference = m_session.frames.latest();
    auto isInput = [](ScriptEvent::Kind kind) {
        using Kind = ScriptEvent::Kind;
        switch (kind) {
        case Kind::Down:
        case Kind::Move:
        case Kind::Up:
        case Kind::Tap:
        case Kind::Pinch:
        case Kind::Back:
        case Kind::Key:
        case Kind::KeyDown:
        case Kind::KeyUp:
            return true;
        default:
            return false;
        }
    };
    for (const ScriptEvent& event : script) {
        // A script that waited for a box has reached the screen it wants, as one that gave
        // input has: what the back keys of the quit show later no longer replaces it.
        if (isInput(event.kind) || event.kind == ScriptEvent::Kind::Answer || event.kind == ScriptEvent::Kind::Await) {
            std::lock_guard guard(m_lock);
            m_inputGiven = true;
        }
        if (changesAwaited && isInput(event.kind))
            reference = m_session.frames.latest();
        switch (event.kind) {
        case ScriptEvent::Kind::Wait:
            // A slower build gets the same room for what the script waits on.
            if (!pause(int64_t(event.milliseconds) * timeScale()))
                return false;
            break;
        case ScriptEvent::Kind::Down:
            m_session.frames.noteInput("down");
            input->postTouchDown(event.x, event.y);
            break;
        case ScriptEvent::Kind::Move:
            m_session.frames.noteInput("move");
            input->postTouchMove(event.x, event.y);
            break;
        case ScriptEvent::Kind::Up:
            m_session.frames.noteInput("up");
            input->postTouchUp(event.x, event.y);
            break;
        case ScriptEvent::Kind::Tap:
            m_session.frames.noteInput("down");
            input->postTouchDown(event.x, event.y);
            if (!pause(touchGapMs))
                return false;
            m_session.frames.noteInput("up");
            input->postTouchUp(event.x, event.y);
            break;
        case ScriptEvent::Kind::Pinch: {
            const int* f = event.fingers;
            m_session.frames.noteInput("pinch-begin");
            input->postMultiTouchBegin(f[0], f[1], f[2], f[3]);
            const int steps = std::max(1, event.milliseconds / pinchStepMs);
            for (int step = 1; step <= steps; ++step) {
                if (!pause(int64_t(event.milliseconds) * timeScale() / steps))
                    return false;
                auto at = [&](int i) { return int(f[i] + int64_t(f[i + 4] - f[i]) * step / steps); };
                m_session.frames.noteInput("pinch-move");
                input->postMultiTouchProcess(at(0), at(1), at(2), at(3));
            }
            m_session.frames.noteInput("pinch-end");
            input->postMultiTouchEnd(-1, -1);
            break;
        }
        case ScriptEvent::Kind::Back:
            input->postBackKeyPress();
            break;
        case ScriptEvent::Kind::Key:
            input->postKeyDown(event.code);
            if (!pause(touchGapMs))
                return false;
            input->postKeyUp(event.code);
            break;
        case ScriptEvent::Kind::KeyDown:
            input->postKeyDown(event.code);
            break;
        case ScriptEvent::Kind::KeyUp:
            input->postKeyUp(event.code);
            break;
        case ScriptEvent::Kind::Turn:
            m_session.screen.turn();
            input->postOrientationChanged();
            break;
        case ScriptEvent::Kind::Background:
            input->postBackground();
            break;
        case ScriptEvent::Kind::Foreground:
            input->postForeground();
            break;
        case ScriptEvent::Kind::Answer:
            tapAnswer();
            break;
        case ScriptEvent::Kind::Change:
            if (!m_session.frames.waitForChange(reference, event.x, event.y, event.width, event.height, awaitMs))
                Console::error("kestrun: event script line " + std::to_string(event.line) +
                               ": the screen did not change there within " + std::to_string(awaitMs / 1000) +
                               " seconds");
            reference = m_session.frames.latest();
            break;
        case ScriptEvent::Kind::Colour:
            if (!m_session.frames.waitForColour(event.x, event.y, event.width, event.height, event.colour, awaitMs))
                Console::error("kestrun: event script line " + std::to_string(event.line) +
                               ": the screen did not take the colour there within " + std::to_string(awaitMs / 1000) +
                               " seconds");
            reference = m_session.frames.latest();
            break;
        case ScriptEvent::Kind::Shot: {
            Frame shown;
            if (!m_session.frames.waitForQuiet(std::max(shotQuietMs * timeScale(), shotSettleMs), awaitMs, shown))
                Console::error("kestrun: event script line " + std::to_string(event.line) +
                               ": the screen was still changing after " + std::to_string(awaitMs / 1000) + " seconds");
            std::string error;
            if (!writePng(event.path, shown, error))
                Console::error("kestrun: event script line " + std::to_string(event.line) + ": " + error);
            break;
        }
        case ScriptEvent::Kind::Await:
            if (!waitForMessage(++awaited, awaitMs))
                Console::error("kestrun: event script line " + std::to_string(event.line) + ": no message box within " +
                               std::to_string(awaitMs / 1000) + " seconds");
            break;
        }
    }
    return true;
}

void HeadlessFrontEnd::run()
{
    std::optional<Clock::time_point> deadline;
    if (m_session.options.runFor >= 0)
        deadline = Clock::now() + std::chrono::milliseconds(int64_t(m_session.options.runFor * 1000));
    sendTouches();
    if (!replayScript(deadline) || (!deadline && !m_session.script.empty()))
        quit();
    int64_t remaining = -1;
    if (deadline) {
        remaining = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
        if (remaining < 0)
            remaining = 0;
    }
    waitForSignal(remaining);
    quit();
}

void HeadlessFrontEnd::quit()
{
    // Before the first frame there is no window to take the back key yet.
    auto deadline = Clock::now() + std::chrono::seconds(quitGraceSeconds());
    auto left = [&] {
        return std::max<int64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count(), 0);
    };
    m_session.frames.waitForCount(1, quitGraceSeconds() * 1000);
    // The screenshot is what the screen shows now, saved at once for a program that ends
    // without asking. When the exit question comes in answer to the first back key, the
    // window that asked was on top now too: its frame, presented after every input before
    // the quit was handled, replaces the one saved; so does it in a run that gave the program
    // no input, whose screenshot then never depends on how far the start-up got. When
    // earlier back keys closed what was open (a page, a box) in a run that was given input,
    // the frame saved now stays: the window that asked was not on the screen.
    Frame frame = m_session.frames.latest();
    saveRequestedFrames(m_session.options, frame, frame);
    uint64_t changes = 0;
    {
        std::lock_guard guard(m_lock);
        m_quitting = true;
        changes = m_changes;
    }
    // The back key on the last window is the program's own way to quit; it ends the process,
    // after asking when the user wants to be asked. The exit question of the program's own
    // is answered Yes where it says its Yes is; any other box of its own on top takes the
    // back key (No, or cancel), after which the exit question is on top or the next back key
    // asks it. The question the program asks through the host's box is answered Yes in the
    // left half of the screen. Each step waits for the boxes to change.
    int silentRounds = 0;
    int answeredKeys = 0;
    while (silentRounds < 2 && left() > 0) {
        std::optional<OpenBox> top;
        bool onHost = false;
        Frame asked;
        bool askedOnTop = false;
        {
            std::lock_guard guard(m_lock);
            if (!m_openBoxes.empty())
                top = m_openBoxes.back();
            onHost = m_lastOnHost && m_changes > changes;
            asked = m_questionFrame;
            askedOnTop = !m_inputGiven || m_questionBackKeys <= 1;
            changes = m_changes;
        }
        if (onHost || (top && top->exitQuestion)) {
            if (!asked.isEmpty() && askedOnTop)
                saveRequestedFrames(m_session.options, asked, asked);
            {
                std::lock_guard guard(m_lock);
                m_answerPoint = top ? std::optional<Point>(top->answer) : std::nullopt;
            }
            uint64_t messages = 0;
            {
                std::lock_guard guard(m_lock);
                messages = m_messages;
            }
            tapAnswer();
            // The program ends now; a box that comes first is dealt with as above. The answered
            // box closing is no such box: a back key sent at once could reach the program on
            // its way out and ask again, so the next one waits for the end or a box as long
            // as a question may take.
            if (!waitForChange(changes, left()))
                break;
            waitForMessage(messages + 1, std::min<int64_t>(left(), quitQuestionWaitMs()));
            continue;
        }
        // The frame that shows what a closed box uncovered can come after the next back key
        // was sent: taken for that key's answer, it would send one more key, which then meets
        // the exit question the first one asks and answers it No. The key waits for it.
        waitForRepaintAfterClose(std::min<int64_t>(left(), quitQuestionWaitMs()));
        uint64_t presented = 0;
        {
            std::lock_guard guard(m_lock);
            // A box shown or closed while the repaint was awaited is dealt with first: the
            // key would answer a question that came meanwhile.
            if (m_changes != changes)
                continue;
            ++m_quitBackKeys;
            presented = m_presented;
        }
        m_session.input->postBackKeyPress();
        // A back key that closed a page shows the window below without a box: the next one
        // goes to that window. Only a key that changed nothing on the screen is silent. A
        // frame alone does not say the key was handled (the map may be drawing what it drew
        // before), so the next key waits until the frames stop; sent while they still came,
        // it could meet the question this key asks and answer it No.
        const auto sent = Clock::now();
        if (!waitForKeyAnswer(changes, presented, std::min<int64_t>(left(), quitQuestionWaitMs()))) {
            ++silentRounds;
            continue;
        }
        // A page that draws all the time (distances to a moving position) never lets the
        // frames stop: its key is taken as handled only when the question's wait has passed.
        // The time such a key took is given back, for as many keys as a stack of windows
        // can need, so that a deep stack of such pages still reaches the exit question.
        if (answeredKeys < maxQuitKeys) {
            ++answeredKeys;
            deadline += std::chrono::duration_cast<Clock::duration>(Clock::now() - sent);
        }
    }
    if (waitForSignal(left()))
        endHost(exitNotEnded);
    Console::error("kestrun: the program did not end within " + std::to_string(quitGraceSeconds()) +
                   " seconds of the quit request");
    endHost(exitNotEnded);
}

}
