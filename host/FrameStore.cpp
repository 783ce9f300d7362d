/*
 * Holds the latest presented frame and lets other threads copy it or wait for a condition on it.
 * One mutex guards the frame, its count and the latency log; each stored frame updates them
 * together and then wakes the waiting threads, which test their own conditions again. Noted inputs
 * stay pending until the next stored frame, which writes their delays to the log.
 */
#include "host/FrameStore.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>

namespace host {

bool FrameStore::store(const void* pixels, uint32_t byteCount, int32_t width, int32_t height)
{
    Frame frame;
    // The pixels are copied before the lock is taken, so other threads wait only for a move and
    // the log lines.
    if (!copyPresentedFrame(pixels, byteCount, width, height, frame))
        return false;
    {
        std::lock_guard guard(m_lock);
        m_frame = std::move(frame);
        ++m_count;
        writeLatencies();
    }
    // Several threads may wait for different conditions, so all are woken, after the lock is
    // released so that they can take it at once.
    m_presented.notify_all();
    return true;
}

Frame FrameStore::latest() const
{
    std::lock_guard guard(m_lock);
    return m_frame;
}

bool FrameStore::openLatencyLog(const std::string& path, std::string& error)
{
    std::lock_guard guard(m_lock);
    m_latencyLog.open(path, std::ios::binary | std::ios::trunc);
    if (!m_latencyLog) {
        error = "cannot write the latency log " + path;
        return false;
    }
    m_latencyLog << "# input frame_ms\n";
    return true;
}

// Only the pointer kind is kept, so its text must stay alive until the next frame is logged; a
// string literal does.
void FrameStore::noteInput(const char* kind)
{
    std::lock_guard guard(m_lock);
    if (!m_latencyLog.is_open())
        return;
    // A bound, so that input with no frame in sight cannot grow the list without end.
    if (m_pendingInputs.size() < 100000)
        m_pendingInputs.push_back({std::chrono::steady_clock::now(), kind});
}

// The caller must hold m_lock. All pending inputs are measured to the same frame: inputs 30 and 10
// ms before it give 30 and 10.
void FrameStore::writeLatencies()
{
    if (!m_latencyLog.is_open() || m_pendingInputs.empty())
        return;
    const auto now = std::chrono::steady_clock::now();
    for (const PendingInput& input : m_pendingInputs) {
        const double ms = std::chrono::duration<double, std::milli>(now - input.at).count();
        m_latencyLog << input.kind << ' ' << ms << '\n';
    }
    m_latencyLog.flush();
    m_pendingInputs.clear();
}

uint64_t FrameStore::count() const
{
    std::lock_guard guard(m_lock);
    return m_count;
}

bool FrameStore::waitForChange(const Frame& reference, int x, int y, int width, int height, int milliseconds) const
{
    auto changed = [&] {
        // A new size counts as a change, and testing it first lets one set of clipped bounds serve
        // both frames.
        if (m_frame.width != reference.width || m_frame.height != reference.height)
            return true;
        // Clipping example: x 90 and width 20 on a 100-pixel screen compare columns 90 to 99. The
        // left and top are not clipped, so x and y must not be negative.
        const int right = std::min(x + width, m_frame.width);
        const int bottom = std::min(y + height, m_frame.height);
        for (int row = y; row < bottom; ++row) {
            for (int column = x; column < right; ++column) {
                if (m_frame.pixel(column, row) != reference.pixel(column, row))
                    return true;
            }
        }
        return false;
    };
    std::unique_lock guard(m_lock);
    // The condition is tested before the first wait, so a frame that already differs returns at
    // once.
    return m_presented.wait_for(guard, std::chrono::milliseconds(milliseconds), changed);
}

bool FrameStore::waitForColour(int x, int y, int width, int height, uint32_t colour, int milliseconds) const
{
    auto taken = [&] {
        // Unlike waitForChange this does not clip: a region reaching past the frame fails until a
        // large enough frame arrives.
        if (x + width > m_frame.width || y + height > m_frame.height)
            return false;
        for (int row = y; row < y + height; ++row) {
            for (int column = x; column < x + width; ++column) {
                if ((m_frame.pixel(column, row) & 0xFFFFFFu) != colour)
                    return false;
            }
        }
        return true;
    };
    std::unique_lock guard(m_lock);
    return m_presented.wait_for(guard, std::chrono::milliseconds(milliseconds), taken);
}

bool FrameStore::waitForQuiet(int quietMs, int milliseconds, Frame& shown) const
{
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto deadline = start + std::chrono::milliseconds(milliseconds);
    const auto quiet = std::chrono::milliseconds(quietMs);
    auto same = [](const Frame& a, const Frame& b) {
        return a.width == b.width && a.height == b.height && a.pixels == b.pixels;
    };
    std::unique_lock guard(m_lock);
    // The picture on the screen and the one before it.
    Frame current = m_frame;
    std::optional<Frame> before;
    // The screen went back to the picture before: it blinks between the two (a focused
    // control's highlight, a caret), which is no change. The earlier of the two is the one
    // the screen showed before it started to take turns.
    bool blinking = false;
    bool earlierIsCurrent = false;
    auto quietUntil = start + quiet;
    for (;;) {
        // False means that quietUntil passed with the picture still the same, which is the
        // successful end.
        if (!m_presented.wait_until(guard, quietUntil, [&] { return !same(m_frame, current); }))
            break;
        // quietUntil is not moved for a blink, so a blinking caret cannot keep the wait going.
        if (before && same(m_frame, *before)) {
            std::swap(current, *before);
            // For pictures A B A B the first return makes A current and the flag true; the next
            // makes B current and the flag false, so A is then in before.
            earlierIsCurrent = !blinking || !earlierIsCurrent;
            blinking = true;
            continue;
        }
        before = std::move(current);
        current = m_frame;
        // A third picture ends the blinking, and the quiet time starts again from it.
        blinking = false;
        const auto now = Clock::now();
        quietUntil = now + quiet;
        // The deadline is tested only after a real change, so a quiet period already running may
        // finish past it.
        if (now >= deadline) {
            shown = current;
            return false;
        }
    }
    shown = blinking && !earlierIsCurrent ? *before : current;
    return true;
}

bool FrameStore::waitForCount(uint64_t count, int milliseconds) const
{
    std::unique_lock guard(m_lock);
    return m_presented.wait_for(guard, std::chrono::milliseconds(milliseconds), [&] { return m_count >= count; });
}

}
