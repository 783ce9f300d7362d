#pragma once

#include "os/core/Mutex.h"
#include "os/core/OwnedPtr.h"
#include "os/core/String.h"
#include "os/sys/AppMessage.h"
#include "os/sys/Popup.h"
#include "os/sys/TimerListener.h"

#include <cstdint>
#include <functional>

namespace os {
class Canvas;
}

class ImageCache;

namespace ui {
class Label;
}

// The start-up screen, drawn instead of the top window while the program starts: the
// skin's splash picture on the splash colour, the step in progress and the maker's block
// with the version. Loading's end (notify 0) starts its end no sooner than four seconds
// after it was made; it then fades towards the splash colour in 20 steps of 50 ms and
// posts closeMessage, on which the application deletes it. Application thread only.
class SplashScreen : public os::Popup, public os::TimerListener {
public:
    static constexpr uint32_t shownAtLeast = 4000;
    static constexpr uint32_t lateEnd = 10;
    static constexpr uint32_t fadeInterval = 50;
    static constexpr uint32_t fadeSteps = 20;
    static constexpr int32_t closeMessage = os::AppMessage::destroyPopupMessage;
    // Without a skin picture.
    static constexpr uint32_t defaultColour = 0x00142436;

    // now: milliseconds of a steady clock (null: the tick count); images: the pictures
    // (null: the application's cache).
    // version: the program's, shown in the maker's block.
    explicit SplashScreen(const os::String& version, std::function<uint32_t()> now = {}, ImageCache* images = nullptr);
    ~SplashScreen() override;

    void show(int32_t width, int32_t height) override;
    // 0: loading has finished, the end may begin; 1: the skin changed, the frame is made
    // again with it.
    void notify(int32_t value) override;
    // The status line; only its rectangle of the frame is drawn again.
    void setText(const os::String& text) override;
    void paint(os::PopupSurface& surface) override;
    void resize(int32_t width, int32_t height) override;
    // Hidden while a box must be seen; a size change meanwhile is applied when shown.
    void setClosed(bool closed) override;
    void onTimer(int32_t timerId) override;

    // The opacity of the frame at fade step k: (20 - k) * 255 / 20 + 50, at most 255.
    static uint8_t fadeAlpha(uint32_t step);
    // One fade step: the frame blended at its step's opacity over the splash colour.
    static void blendFadeStep(const os::Canvas& frame, os::Canvas& fade, uint32_t colour, uint32_t step);

    const os::String& text() const { return m_text; }
    const os::String& infoText() const { return m_info; }
    uint32_t colour() const { return m_colour; }
    uint32_t fadeCounter() const { return m_fadeCounter; }
    int32_t endTimer() const { return m_endTimer; }
    int32_t fadeTimer() const { return m_fadeTimer; }
    const os::Canvas* frame() const { return m_frame.get(); }
    const os::Canvas* fadeFrame() const { return m_fadeFrame.get(); }
    bool hasPanels() const { return bool(m_status); }

private:
    void loadPictures();
    void rebuild(int32_t width, int32_t height);
    void renderBase(int32_t width, int32_t height);
    void compose();
    void buildPanels();
    void placePanels();
    void paintStatus();
    void fadeStep();
    ImageCache* images() const;

    std::function<uint32_t()> m_now;
    ImageCache* m_images;
    uint32_t m_start;
    uint32_t m_colour = defaultColour;
    os::String m_text;
    os::String m_info;
    int32_t m_endTimer = -1;
    int32_t m_fadeTimer = -1;
    uint32_t m_fadeCounter = 0;
    int32_t m_width = 0;
    int32_t m_height = 0;
    os::Mutex m_lock;
    os::OwnedPtr<os::Canvas> m_frame;
    os::OwnedPtr<os::Canvas> m_fadeFrame;
    os::OwnedPtr<os::Canvas> m_background;
    os::OwnedPtr<ui::Label> m_status;
    os::OwnedPtr<ui::Label> m_infoLabel;
    bool m_inTimer = false;
    bool m_inFade = false;
};
