#pragma once

#include "os/core/String.h"
#include "skin/images/ImageKey.h"
#include "os/core/Vector.h"
#include "ui/controls/Control.h"

#include <cstdint>

class ImageCache;
class Settings;

// Everything that sits on the map as a touchable picture: a control drawn from a normal
// and a pressed skin picture that reports a click to the map screen (notification 17). It
// never takes the focus, tolerates a finger that slides up to 30 pixels off it, and keeps
// receiving events while it was hidden during a press so that the release still arrives.
class MapControl : public ui::Control {
public:
    static constexpr uint32_t clickedNotification = 17;
    static constexpr int32_t pressMargin = 30;

    MapControl(Control* parent, ImageCache& cache, Settings& settings, const ImageKey& normal, const ImageKey& pressed);
    ~MapControl() override;

    bool setHidden(bool hidden) override;
    void setDisabled(bool disabled) override;
    bool ignoresEvents(const ui::ControlEvent& event) const override;
    bool acceptsFocus(const Control* control) const override;
    bool getPressArea(gfx::Rect& area) const override;
    void onClick(ui::ControlEvent& event) override;
    void onPress(ui::ControlEvent& event) override;
    void onRelease(ui::ControlEvent& event) override;
    void onLongPress(ui::ControlEvent& event) override;
    void onReservedEvent(ui::ControlEvent& event) override;
    void onAttached(Control* parent) override;
    void paint(os::Canvas& canvas) override;

    // The control's action when the map screen did not make it as a command button.
    virtual void activate();
    bool isPressed() const { return m_pressed; }
    // The row of the map control kinds; -1 for none, so no user choice hides the control.
    virtual int32_t mapControlId() const { return -1; }
    // Whether the control's own state changed since it was last painted.
    virtual bool needsUpdate() const { return false; }
    virtual const ImageKey& normalImage() const { return m_normalImage; }
    virtual const ImageKey& pressedImage() const { return m_pressedImage; }
    virtual int32_t state() const { return -1; }

    bool keepsEventsWhileHidden() const { return m_keepEventsWhileHidden; }
    void setNormalImage(const ImageKey& normal, const ImageKey& pressed);

protected:
    ImageCache& cache() const { return m_cache; }
    Settings& settings() const { return m_settings; }
    void sizeToPicture();

private:
    ImageCache& m_cache;
    // Where the user's choice of shown controls is kept.
    Settings& m_settings;
    ImageKey m_normalImage;
    ImageKey m_pressedImage;
    bool m_pressed = false;
    bool m_keepEventsWhileHidden = false;
};

// A map control with a disabled picture, a caption and the command the map screen runs
// for it (0 for none).
class MapButton : public MapControl {
public:
    MapButton(Control* parent, ImageCache& cache, Settings& settings, const ImageKey& normal, const ImageKey& pressed,
              const ImageKey& disabled, const os::String& caption, uint32_t command, uint32_t fontNumber);
    ~MapButton() override;

    // Sized to the picture's body (without its marker border) unless filling.
    void layout() override;
    void onAttached(Control* parent) override;
    void paint(os::Canvas& canvas) override;
    const ImageKey& normalImage() const override;
    const ImageKey& pressedImage() const override;
    virtual os::String caption() const;
    // The caption inside the picture's content markers, in the frame's colours and
    // alignment; nothing for an empty caption or a picture without markers.
    virtual void drawCaption(os::Canvas& canvas, const ImageKey& picture, const os::String& text);

    // The text flag the captions add to the frame's alignment.
    static constexpr uint32_t captionTextFlag = 0x20;

    uint32_t command() const { return m_command; }
    uint32_t fontNumber() const { return m_fontNumber; }
    const ImageKey& disabledImage() const { return m_disabledImage; }

private:
    ImageKey m_disabledImage;
    os::String m_caption;
    uint32_t m_command = 0;
    uint32_t m_fontNumber = 0;
};

// A map button with a second face: while standardFace is clear it shows the second
// pictures and caption (the waypoint button's remove face).
class AlternateFaceMapButton : public MapButton {
public:
    AlternateFaceMapButton(Control* parent, ImageCache& cache, Settings& settings, const ImageKey& normal,
                           const ImageKey& pressed,
                           const os::String& caption, uint32_t command, uint32_t fontNumber,
                           const ImageKey& secondNormal, const ImageKey& secondPressed, const os::String& secondCaption);
    ~AlternateFaceMapButton() override;

    const ImageKey& normalImage() const override;
    const ImageKey& pressedImage() const override;
    os::String caption() const override;

    bool standardFace = true;

private:
    ImageKey m_secondNormal;
    ImageKey m_secondPressed;
    os::String m_secondCaption;
};

// The progress of a long operation on the map itself: a line over the map's width with
// its caption and percentage (0..100). Shown from reset to hide.
class MapProgressBar : public ui::Control {
public:
    MapProgressBar(Control* parent, ImageCache& cache);
    ~MapProgressBar() override;

    void reset(const os::String& caption);
    // Answers whether the bar changed (a value outside 0..100 is limited to it).
    bool setValue(int32_t value);
    void setText(const os::String& text);
    void hide();
    bool isShownFlag() const { return m_shown; }
    int32_t value() const { return m_value; }
    const os::String& text() const { return m_text; }

    void layout() override;
    void paint(os::Canvas& canvas) override;

private:
    ImageCache& m_cache;
    os::String m_text;
    int32_t m_value = 0;
    bool m_shown = false;
};
