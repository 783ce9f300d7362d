#pragma once

#include "host/Desktop.h"
#include "host/Frame.h"
#include "host/Session.h"

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace host {

class SoundSink;

// The host's window: shows each presented frame and turns mouse, keys and focus into the
// program's input. Everything SDL does happens on the thread that calls open and run;
// other threads hand work to it through SDL events.
class WindowFrontEnd : public Desktop {
public:
    explicit WindowFrontEnd(const Session& session);
    ~WindowFrontEnd() override;

    // Opens the window; false with a message when there is no display.
    bool open(std::string& error);
    // Plays through SDL audio, or in silence when there is no sound device.
    std::unique_ptr<SoundSink> makeSoundSink();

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
    void handle(const SDL_Event& event);
    void handleMouse(const SDL_Event& event);
    void handleKey(const SDL_Event& event);
    void showLatestFrame();
    void showFrame(const Frame& frame);
    Frame readShownFrame(const Frame& frame);
    void turnScreen();
    void requestQuit();
    void runOnMainThread(std::function<void()> task);
    void screenPoint(int windowX, int windowY, int& x, int& y) const;
    // After the window was closed: prints the question that follows the back key and taps
    // its Yes at x, y, once; false while no quit is under way.
    bool answerQuitQuestion(const std::string& caption, const std::string& text, int32_t x, int32_t y);

    const Session& m_session;
    std::thread::id m_mainThread;
    SDL_Window* m_window = nullptr;
    SDL_Renderer* m_renderer = nullptr;
    SDL_Texture* m_texture = nullptr;
    int m_textureWidth = 0;
    int m_textureHeight = 0;
    uint32_t m_frameEvent = 0;
    uint32_t m_callEvent = 0;
    std::atomic<bool> m_framePending{false};
    bool m_audio = false;

    bool m_touching = false;
    bool m_twoFingers = false;
    // Ctrl as the key events seen so far have left it: the window's current modifier state
    // may already hold a later key up of the same batch of events.
    bool m_ctrlHeld = false;

    bool m_quitting = false;
    // A quit came before the first frame; the back key goes with that frame.
    bool m_backKeyOwed = false;
    bool m_closeSent = false;
    bool m_quitAnswered = false;
    std::chrono::steady_clock::time_point m_quitDeadline;
    // When the quit's back key went out; a second one follows once when no question came.
    std::optional<std::chrono::steady_clock::time_point> m_quitBackKeyAt;
    bool m_secondBackKeySent = false;
    // The program's own boxes that are open, the top one last: where each has its default
    // answer and whether it is the exit question.
    struct OpenBox {
        int32_t x;
        int32_t y;
        bool exitQuestion;
    };
    std::vector<OpenBox> m_openBoxes;
    void sendQuitBackKey();
};

}
