/*
 * Shows the program's latest frame in an SDL window and turns what the user does there into posted
 * input. One thread owns the window: open records it, run waits on the SDL queue, and handle
 * passes each event to the mouse, key, redraw or quit code. Other threads reach it through two
 * registered events, one saying that a frame is ready and one carrying a task whose caller waits
 * for it. A quit runs in steps: requestQuit saves the requested frames and posts the back key, the
 * box callbacks tap Yes on the exit question, and run repeats the back key once and ends the host
 * at the deadline.
 */
#include "host/WindowFrontEnd.h"

#include "host/Console.h"
#include "host/FrameStore.h"
#include "host/HostOptions.h"
#include "host/ScreenSize.h"
#include "host/SdlSoundSink.h"

#include <future>

namespace host {

namespace {

// The program's key code of an SDL key: Tab 9, Enter 13, the arrows 37-40, F1 and F2 as the
// left and right soft keys 154 and 155, digits and letters as their capital's code; -1 for
// a key the program has no code for.
int programKeyCode(SDL_Keycode key)
{
    switch (key) {
    case SDLK_TAB:
        return 9;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        return 13;
    case SDLK_LEFT:
        return 37;
    case SDLK_UP:
        return 38;
    case SDLK_RIGHT:
        return 39;
    case SDLK_DOWN:
        return 40;
    case SDLK_F1:
        return 154;
    case SDLK_F2:
        return 155;
    default:
        break;
    }
    // SDL numbers printable keys by their ASCII character, so both ranges are contiguous and an
    // offset is enough: SDLK_c is 2 past SDLK_a and gives 'A' + 2 = 67. Keypad digits lie outside
    // these ranges and end as -1.
    if (key >= SDLK_0 && key <= SDLK_9)
        return int('0' + (key - SDLK_0));
    if (key >= SDLK_a && key <= SDLK_z)
        return int('A' + (key - SDLK_a));
    return -1;
}

// Work for the window's thread with the promise its caller waits on. runOnMainThread allocates it
// and sends it as a raw pointer inside an SDL event; from then on handle owns it and deletes it
// once the task has run.
struct PendingCall {
    std::function<void()> task;
    std::promise<void> done;
};

// How long run sleeps when no event comes. The timed checks in its loop are made after each wait,
// so on a quiet queue they are up to about 20 ms late.
constexpr int eventWaitMs = 20;

}

WindowFrontEnd::WindowFrontEnd(const Session& session)
    : m_session(session)
{
}

WindowFrontEnd::~WindowFrontEnd()
{
    // The texture belongs to the renderer and the renderer to the window, so they go in that
    // order. A member is still null when open failed before making it.
    if (m_texture)
        SDL_DestroyTexture(m_texture);
    if (m_renderer)
        SDL_DestroyRenderer(m_renderer);
    if (m_window)
        SDL_DestroyWindow(m_window);
    SDL_Quit();
}

bool WindowFrontEnd::open(std::string& error)
{
    // Taken before anything else, since runOnMainThread compares against it to tell a direct call
    // from one that must be queued. run has to be called on this same thread.
    m_mainThread = std::this_thread::get_id();
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        error = std::string("cannot open a window: ") + SDL_GetError() + " (use --headless without a display)";
        return false;
    }
    // Sound is started apart from video so that its failure leaves the window usable;
    // makeSoundSink reads the result, so it must be called after open.
    m_audio = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    if (!m_audio)
        Console::error(std::string("kestrun: no sound device (") + SDL_GetError() + "); sound plays silently");
    int width = m_session.screen.width();
    int height = m_session.screen.height();
    m_window = SDL_CreateWindow("Kestrun", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, 0);
    if (!m_window) {
        error = std::string("cannot create the window: ") + SDL_GetError();
        return false;
    }
    // SDL's first choice of driver comes first, and the software renderer is the fallback where
    // that one cannot be made.
    m_renderer = SDL_CreateRenderer(m_window, -1, 0);
    if (!m_renderer)
        m_renderer = SDL_CreateRenderer(m_window, -1, SDL_RENDERER_SOFTWARE);
    if (!m_renderer) {
        error = std::string("cannot draw in the window: ") + SDL_GetError();
        return false;
    }
    SDL_RenderSetLogicalSize(m_renderer, width, height);
    // SDL hands out the two numbers in a row and returns the first, for example 0x8000 for frames
    // and then 0x8001 for calls. The value of -1 as unsigned means that the range is used up.
    m_frameEvent = SDL_RegisterEvents(2);
    if (m_frameEvent == uint32_t(-1)) {
        error = "no SDL events left";
        return false;
    }
    m_callEvent = m_frameEvent + 1;
    showLatestFrame();
    return true;
}

std::unique_ptr<SoundSink> WindowFrontEnd::makeSoundSink()
{
    if (m_audio)
        return std::make_unique<SdlSoundSink>();
    return std::make_unique<SilentSoundSink>();
}

void WindowFrontEnd::runOnMainThread(std::function<void()> task)
{
    // Already on the window's thread: queueing the task and waiting would block the one loop that
    // could run it.
    if (std::this_thread::get_id() == m_mainThread) {
        task();
        return;
    }
    // The future is taken before the push, because handle may run and delete the call as soon as
    // the event is queued.
    auto* call = new PendingCall{std::move(task), {}};
    std::future<void> done = call->done.get_future();
    SDL_Event event{};
    event.type = m_callEvent;
    event.user.data1 = call;
    // No event carries the call now, so it is still owned here and waiting for it would never end.
    if (SDL_PushEvent(&event) != 1) {
        delete call;
        return;
    }
    // The caller stays blocked until the task is done, which is what lets the callers' lambdas
    // capture their locals and arguments by reference.
    done.wait();
}

bool WindowFrontEnd::answerQuitQuestion(const std::string& caption, const std::string& text, int32_t x, int32_t y)
{
    if (!m_quitting)
        return false;
    // The window was closed: the question that follows the back key gets Yes.
    Console::out("Message box: " + caption + ": " + text);
    // Yes is tapped once per quit, yet a later question still returns true, so that showMessage
    // opens no modal box while the host is quitting.
    if (!m_quitAnswered) {
        m_quitAnswered = true;
        m_session.input->postTouchDown(x, y);
        m_session.input->postTouchUp(x, y);
    }
    return true;
}

void WindowFrontEnd::boxShown(const std::string& caption, const std::string& text, int32_t x, int32_t y,
                              bool exitQuestion)
{
    // The box is in the window for the user; only a closed window's quit answers it: the
    // exit question with Yes, any other box with the back key (the exit question follows).
    runOnMainThread([&] {
        // Boxes are recorded even when no quit is under way, because a quit that comes later needs
        // to know what lies under the top box.
        m_openBoxes.push_back(OpenBox{x, y, exitQuestion});
        if (exitQuestion) {
            answerQuitQuestion(caption, text, x, y);
            return;
        }
        // Once the exit question is answered, further boxes get no back key.
        if (m_quitting && !m_quitAnswered) {
            Console::out("Message box: " + caption + ": " + text);
            m_session.input->postBackKeyPress();
        }
    });
}

void WindowFrontEnd::boxClosed()
{
    runOnMainThread([&] {
        // The closed box is taken to be the top one. Example: with the exit question under a
        // notice, the quit's back key closes the notice, the pop leaves the question on top, and
        // it is tapped at its recorded point.
        if (!m_openBoxes.empty())
            m_openBoxes.pop_back();
        // A box the quit's back key closed may uncover the exit question.
        if (m_quitting && !m_quitAnswered && !m_openBoxes.empty() && m_openBoxes.back().exitQuestion) {
            m_quitAnswered = true;
            m_session.input->postTouchDown(m_openBoxes.back().x, m_openBoxes.back().y);
            m_session.input->postTouchUp(m_openBoxes.back().x, m_openBoxes.back().y);
        }
    });
}

void WindowFrontEnd::showMessage(const std::string& caption, const std::string& text)
{
    runOnMainThread([&] {
        int32_t x = 0;
        int32_t y = 0;
        quitYesPoint(m_session.screen, x, y);
        if (answerQuitQuestion(caption, text, x, y))
            return;
        // The SDL box is modal: this thread and the calling one both wait until the user dismisses
        // it. When SDL cannot show it, the text goes to the console instead.
        if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, caption.c_str(), text.c_str(), m_window) != 0)
            Console::out("Message box: " + caption + ": " + text);
    });
}

std::string WindowFrontEnd::clipboardText()
{
    std::string text;
    runOnMainThread([&] {
        // The string SDL returns belongs to the caller, so it is copied and then given back with
        // SDL_free. On null the result stays empty.
        if (char* clip = SDL_GetClipboardText()) {
            text = clip;
            SDL_free(clip);
        }
    });
    return text;
}

void WindowFrontEnd::setClipboardText(const std::string& text)
{
    runOnMainThread([&] { SDL_SetClipboardText(text.c_str()); });
}

void WindowFrontEnd::keepAwake(bool awake)
{
    runOnMainThread([awake] {
        if (awake)
            SDL_DisableScreenSaver();
        else
            SDL_EnableScreenSaver();
    });
}

void WindowFrontEnd::framePresented()
{
    // At most one frame event is queued at a time: a program that draws faster than the window
    // only replaces the latest frame, and does not fill the queue.
    if (m_framePending.exchange(true))
        return;
    SDL_Event event{};
    event.type = m_frameEvent;
    // The flag is taken back when no event went out; left set, it would hold back the events of
    // all later frames.
    if (SDL_PushEvent(&event) != 1)
        m_framePending = false;
}

void WindowFrontEnd::showLatestFrame()
{
    showFrame(m_session.frames.latest());
}

void WindowFrontEnd::showFrame(const Frame& frame)
{
    // Draws into the back buffer without presenting it, so that readShownFrame can read the pixels
    // first. An empty frame leaves the window black.
    SDL_SetRenderDrawColor(m_renderer, 0, 0, 0, 255);
    SDL_RenderClear(m_renderer);
    if (!frame.isEmpty()) {
        // The texture is kept between frames and made anew when the frame's size changes, as it
        // does after a turn of the screen.
        if (!m_texture || m_textureWidth != frame.width || m_textureHeight != frame.height) {
            if (m_texture)
                SDL_DestroyTexture(m_texture);
            m_texture = SDL_CreateTexture(m_renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                          frame.width, frame.height);
            m_textureWidth = frame.width;
            m_textureHeight = frame.height;
        }
        if (m_texture) {
            // The pitch is in bytes, four to a pixel: a frame 240 wide has rows of 960. The null
            // rectangles below stretch the texture over the whole logical screen.
            SDL_UpdateTexture(m_texture, nullptr, frame.pixels.data(), frame.width * 4);
            SDL_RenderCopy(m_renderer, m_texture, nullptr, nullptr);
        }
    }
}

Frame WindowFrontEnd::readShownFrame(const Frame& frame)
{
    showFrame(frame);
    Frame shown;
    int width = 0, height = 0;
    if (SDL_GetRendererOutputSize(m_renderer, &width, &height) == 0 && width > 0 && height > 0) {
        shown.width = width;
        shown.height = height;
        shown.pixels.resize(size_t(width) * size_t(height));
        // Read before SDL_RenderPresent, because the back buffer's content is undefined after it.
        // If the reading fails, the frame itself stands in for what was shown.
        if (SDL_RenderReadPixels(m_renderer, nullptr, SDL_PIXELFORMAT_RGB888, shown.pixels.data(), width * 4) != 0) {
            Console::error(std::string("kestrun: cannot read the window back: ") + SDL_GetError());
            shown = frame;
        } else {
            // The top byte of this format carries no colour and may hold anything, so it is
            // cleared: 0xFF102030 becomes 0x00102030.
            for (uint32_t& pixel : shown.pixels)
                pixel &= 0x00FFFFFF;
        }
    }
    SDL_RenderPresent(m_renderer);
    return shown;
}

void WindowFrontEnd::screenPoint(int windowX, int windowY, int& x, int& y) const
{
    int width = m_session.screen.width();
    int height = m_session.screen.height();
    // Clamps to the last pixel inside, as a drag may leave the window: at a width of 240, -5
    // becomes 0 and 300 becomes 239.
    x = windowX < 0 ? 0 : (windowX >= width ? width - 1 : windowX);
    y = windowY < 0 ? 0 : (windowY >= height ? height - 1 : windowY);
}

void WindowFrontEnd::handleMouse(const SDL_Event& event)
{
    IUserEventsProccessor* input = m_session.input;
    int width = m_session.screen.width();
    int height = m_session.screen.height();
    int x = 0, y = 0;
    if (event.type == SDL_MOUSEBUTTONDOWN && event.button.button == SDL_BUTTON_LEFT && !m_touching) {
        screenPoint(event.button.x, event.button.y, x, y);
        // The kind of gesture is fixed here until the button goes up, so releasing Ctrl in
        // mid-drag cannot end a pinch as a single touch. On a 240 by 320 screen a press at (10,
        // 20) puts the second finger at (229, 299).
        m_touching = true;
        // The second finger mirrors the first about the screen's centre: a pinch or turn.
        m_twoFingers = m_ctrlHeld;
        m_session.frames.noteInput(m_twoFingers ? "pinch-begin" : "down");
        if (m_twoFingers)
            input->postMultiTouchBegin(x, y, width - 1 - x, height - 1 - y);
        else
            input->postTouchDown(x, y);
    } else if (event.type == SDL_MOUSEMOTION && m_touching) {
        screenPoint(event.motion.x, event.motion.y, x, y);
        m_session.frames.noteInput(m_twoFingers ? "pinch-move" : "move");
        if (m_twoFingers)
            input->postMultiTouchProcess(x, y, width - 1 - x, height - 1 - y);
        else
            input->postTouchMove(x, y);
    } else if (event.type == SDL_MOUSEBUTTONUP && event.button.button == SDL_BUTTON_LEFT && m_touching) {
        screenPoint(event.button.x, event.button.y, x, y);
        m_touching = false;
        m_session.frames.noteInput(m_twoFingers ? "pinch-end" : "up");
        if (m_twoFingers)
            input->postMultiTouchEnd(x, y);
        else
            input->postTouchUp(x, y);
    }
}

void WindowFrontEnd::handleKey(const SDL_Event& event)
{
    const bool down = event.type == SDL_KEYDOWN;
    SDL_Keycode key = event.key.keysym.sym;
    if (key == SDLK_LCTRL || key == SDLK_RCTRL) {
        m_ctrlHeld = down;
        return;
    }
    // Other keys carry the modifier state of their own moment, which corrects the flag if a Ctrl
    // event went to another window.
    m_ctrlHeld = (event.key.keysym.mod & KMOD_CTRL) != 0;
    if (key == SDLK_ESCAPE || key == SDLK_BACKSPACE || key == SDLK_AC_BACK) {
        // A held key repeats its down event; one press must give one back key, or holding it would
        // close several windows in a row.
        if (down && !event.key.repeat)
            m_session.input->postBackKeyPress();
        return;
    }
    if (key == SDLK_F5 || key == SDLK_o) {
        if (down && !event.key.repeat)
            turnScreen();
        return;
    }
    // Every other key the program knows goes down (again while held) and up by its code.
    const int code = programKeyCode(key);
    if (code < 0)
        return;
    if (down)
        m_session.input->postKeyDown(code);
    else
        m_session.input->postKeyUp(code);
}

void WindowFrontEnd::turnScreen()
{
    // The size is read again after the turn. Window and logical size are set before the program
    // hears of it, so that input and frames that follow are measured on the new screen.
    m_session.screen.turn();
    int width = m_session.screen.width();
    int height = m_session.screen.height();
    SDL_SetWindowSize(m_window, width, height);
    SDL_RenderSetLogicalSize(m_renderer, width, height);
    m_session.input->postOrientationChanged();
    showLatestFrame();
    SDL_RenderPresent(m_renderer);
}

void WindowFrontEnd::requestQuit()
{
    if (m_quitting) {
        // Closed again while waiting: the user insists.
        endHost(exitNotEnded);
    }
    m_quitting = true;
    // One frame for both: the window shows it and is read back, the dump writes it.
    Frame presented = m_session.frames.latest();
    saveRequestedFrames(m_session.options, readShownFrame(presented), presented);
    // The back key on the last window is the program's own way to quit; it ends the process.
    // Before the first frame there is no window to take it yet, so it waits for that frame.
    if (m_session.frames.count() > 0)
        sendQuitBackKey();
    else
        m_backKeyOwed = true;
    m_quitDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(quitGraceSeconds());
}

void WindowFrontEnd::sendQuitBackKey()
{
    m_session.input->postBackKeyPress();
    m_quitBackKeyAt = std::chrono::steady_clock::now();
}

void WindowFrontEnd::handle(const SDL_Event& event)
{
    if (event.type == m_frameEvent) {
        // Cleared before the latest frame is fetched: a frame presented during the drawing then
        // queues its own event and is not missed.
        m_framePending = false;
        showLatestFrame();
        SDL_RenderPresent(m_renderer);
        if (m_backKeyOwed) {
            m_backKeyOwed = false;
            sendQuitBackKey();
        }
        return;
    }
    if (event.type == m_callEvent) {
        auto* call = static_cast<PendingCall*>(event.user.data1);
        call->task();
        // Wakes the thread waiting in runOnMainThread, so it must follow the task. Deleting the
        // call afterwards is fine, as the future keeps the shared state alive.
        call->done.set_value();
        delete call;
        return;
    }
    switch (event.type) {
    case SDL_QUIT:
        requestQuit();
        break;
    case SDL_WINDOWEVENT:
        switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            requestQuit();
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            m_session.input->postForeground();
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            // The key up of a Ctrl held now goes to another window, and without this the next
            // press would start a pinch.
            m_ctrlHeld = false;
            m_session.input->postBackground();
            break;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            showLatestFrame();
            SDL_RenderPresent(m_renderer);
            break;
        default:
            break;
        }
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEMOTION:
        handleMouse(event);
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        handleKey(event);
        break;
    default:
        break;
    }
}

void WindowFrontEnd::run()
{
    auto start = std::chrono::steady_clock::now();
    const HostOptions& options = m_session.options;
    for (;;) {
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, eventWaitMs)) {
            handle(event);
            while (SDL_PollEvent(&event))
                handle(event);
        }
        auto now = std::chrono::steady_clock::now();
        double elapsed = std::chrono::duration<double>(now - start).count();
        // A negative time turns the option off and 0 acts on the first pass. The flag is needed
        // because the pushed event is handled on a later pass.
        if (options.closeAfter >= 0 && !m_closeSent && elapsed >= options.closeAfter) {
            // The same event the window's close button makes.
            m_closeSent = true;
            SDL_Event close{};
            close.type = SDL_QUIT;
            SDL_PushEvent(&close);
        }
        // Asked for once only, because a second requestQuit counts as the user insisting and ends
        // the host.
        if (options.runFor >= 0 && !m_quitting && elapsed >= options.runFor)
            requestQuit();
        // The time is unset while the back key still waits for the first frame, so the second key
        // cannot overtake the first.
        if (m_quitting && !m_quitAnswered && !m_secondBackKeySent && m_quitBackKeyAt &&
            now - *m_quitBackKeyAt >= std::chrono::milliseconds(quitQuestionWaitMs())) {
            // A question already open took the back key as No; this one asks again.
            m_secondBackKeySent = true;
            m_session.input->postBackKeyPress();
        }
        if (m_quitting && now >= m_quitDeadline) {
            Console::error("kestrun: the program did not end within " + std::to_string(quitGraceSeconds()) +
                           " seconds of the quit request");
            endHost(exitNotEnded);
        }
    }
}

}
