#pragma once

#include "host/Frame.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace host {

// The last presented frame, shared between the thread that presents and the one that
// shows or saves it.
class FrameStore {
public:
    // Copies a presented frame; false for arguments that do not describe one.
    bool store(const void* pixels, uint32_t byteCount, int32_t width, int32_t height);
    Frame latest() const;
    uint64_t count() const;
    // Waits until at least count frames have been presented; false on time-out.
    bool waitForCount(uint64_t count, int milliseconds) const;
    // Waits until the latest frame's pixels in the region (clipped to both frames) differ
    // from the reference's, or their sizes differ; false on time-out.
    bool waitForChange(const Frame& reference, int x, int y, int width, int height, int milliseconds) const;
    // Waits until every pixel of the region is colour (0xRRGGBB); false after milliseconds.
    bool waitForColour(int x, int y, int width, int height, uint32_t colour, int milliseconds) const;
    // Waits until no frame with new pixels has been presented for quietMs; false when the
    // screen still changed after milliseconds. A frame that brings back the picture shown
    // before the present one is a blink (a focused control's highlight, a caret), not a
    // change: of two pictures that take turns it answers the one shown before the turns
    // began (what the screen showed once it had settled), otherwise the frame shown at the end.
    bool waitForQuiet(int quietMs, int milliseconds, Frame& shown) const;

    // The --latency-log: once open, each input event noted is written with the
    // milliseconds to the next presented frame, one event a line.
    bool openLatencyLog(const std::string& path, std::string& error);
    // Any thread: an input event was handed to the program.
    void noteInput(const char* kind);

private:
    struct PendingInput {
        std::chrono::steady_clock::time_point at;
        const char* kind;
    };
    void writeLatencies();

    std::ofstream m_latencyLog;
    std::vector<PendingInput> m_pendingInputs;
    mutable std::mutex m_lock;
    mutable std::condition_variable m_presented;
    Frame m_frame;
    uint64_t m_count = 0;
};

}
