#pragma once

#include "os/core/String.h"
#include "ui/controls/Control.h"
#include "ui/layout/MarginPanel.h"

#include <cstdint>

class ImageCache;

namespace ui {

class Button;
class ImagePanel;
class Label;
class ProgressBar;

// The area of the progress box that holds its "Cancel" button. A click or an activate of
// the button sets the operation's cancelled byte. It never takes the focus itself.
class ProgressCancelArea : public MarginPanel {
public:
    // The cancelled byte (may be null) is set to 0 first.
    ProgressCancelArea(Control* parent, ImageCache& cache, uint8_t* cancelled);

    bool acceptsFocus(const Control* control) const override;
    void handleEvent(ControlEvent& event) override;

    Button* button() const { return m_button; }

private:
    uint8_t* m_cancelled;
    Button* m_button;
};

// The box a screen shows while a long operation runs: the darkened screen with, in its
// middle, an optional title strip, a progress bar with a caption and a cancel area. It
// covers the whole screen and swallows every touch and key that its cancel button does
// not take.
class ProgressOverlay : public Control {
public:
    ProgressOverlay(Control* parent, ImageCache& cache, const os::String& caption, const os::String& title,
                    uint8_t* cancelled);

    void setBounds(gfx::Point origin, ControlSize size) override;
    void layout() override;
    void paint(os::Canvas& canvas) override;
    void onClick(ControlEvent& event) override;
    void onTap(ControlEvent& event) override;
    void onMove(ControlEvent& event) override;
    void onCommandKey(ControlEvent& event) override;
    void onKey(ControlEvent& event) override;
    void onPress(ControlEvent& event) override;
    void onRelease(ControlEvent& event) override;
    void onLongPress(ControlEvent& event) override;
    void onFlick(ControlEvent& event) override;
    void onReservedEvent(ControlEvent& event) override;
    void onActivate(ControlEvent& event) override;

    ProgressBar* bar() const { return m_bar; }
    Label* titleLabel() const { return m_titleLabel; }
    ImagePanel* header() const { return m_header; }
    ImagePanel* background() const { return m_background; }
    ProgressCancelArea* cancelArea() const { return m_cancelArea; }
    Button* cancelButton() const;

private:
    ProgressBar* m_bar = nullptr;
    Label* m_titleLabel = nullptr;
    ImagePanel* m_header = nullptr;
    ImagePanel* m_background = nullptr;
    ProgressCancelArea* m_cancelArea = nullptr;
};

}  // namespace ui
