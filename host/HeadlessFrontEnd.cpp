#include "host/HeadlessFrontEnd.h"

#include "host/Console.h"
#include "host/FrameStore.h"
#include "host/HostOptions.h"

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
constexpr int firstFrameWaitMs = 20000;
constexpr int touchGapMs = 60;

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
    Console::out("Message box: " + caption + ": " + text);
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
}

void HeadlessFrontEnd::sendTouches()
{
    if (m_session.options.touches.empty())
        return;
    if (!m_session.frames.waitForCount(1, firstFrameWaitMs)) {
        Console::error("kestrun: no frame was presented; touches not sent");
        return;
    }
    for (const TouchPoint& point : m_session.options.touches) {
        m_session.input->postTouchDown(point.x, point.y);
        std::this_thread::sleep_for(std::chrono::milliseconds(touchGapMs));
        m_session.input->postTouchUp(point.x, point.y);
        std::this_thread::sleep_for(std::chrono::milliseconds(touchGapMs));
    }
}

void HeadlessFrontEnd::run()
{
    auto start = std::chrono::steady_clock::now();
    sendTouches();
    int64_t remaining = -1;
    if (m_session.options.runFor >= 0) {
        auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        remaining = int64_t(m_session.options.runFor * 1000) - elapsed.count();
        if (remaining < 0)
            remaining = 0;
    }
    waitForSignal(remaining);
    quit();
}

void HeadlessFrontEnd::quit()
{
    // Before the first frame there is no window to take the back key yet.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(quitGraceSeconds);
    m_session.frames.waitForCount(1, quitGraceSeconds * 1000);
    Frame frame = m_session.frames.latest();
    saveRequestedFrames(m_session.options, frame, frame);
    // The back key on the last window is the program's own way to quit; it ends the process.
    m_session.input->postBackKeyPress();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (waitForSignal(std::max<int64_t>(left.count(), 0)))
        endHost(exitNotEnded);
    Console::error("kestrun: the program did not end within " + std::to_string(quitGraceSeconds) +
                   " seconds of the quit request");
    endHost(exitNotEnded);
}

}
