#pragma once

#include "os/core/String.h"
#include "ui/widgets/ImagePanel.h"

#include <cstdint>

namespace ui {

// An image panel that behaves as one button, whatever it holds: its background changes
// between a normal, a pressed and a disabled picture, and it reports its clicks as
// notification 1 itself; clicks, presses and releases never reach its children. The keys
// are registered ones and are not owned.
class PanelButtonBase : public ImagePanel {
public:
    PanelButtonBase(Control* parent, ImageCache& cache, const ImageKey& normal, const ImageKey& pressed,
                    const ImageKey& disabled);

    void setHighlighted(bool highlighted) override;
    void setDisabled(bool disabled) override;
    bool acceptsFocus(const Control* control) const override;
    void handleEvent(ControlEvent& event) override;
    void onClick(ControlEvent& event) override;
    void onPress(ControlEvent& event) override;
    void onRelease(ControlEvent& event) override;
    void onFocusLost(ControlEvent& event) override;
    void onFocusGained(ControlEvent& event) override;

    const ImageKey& normalImage() const { return *m_normalImage; }
    const ImageKey& pressedImage() const { return *m_pressedImage; }
    const ImageKey& disabledImage() const { return *m_disabledImage; }
    // The key the background shows now.
    const ImageKey* shownImage() const { return m_shown; }

protected:
    void show(const ImageKey& key);

private:
    const ImageKey* m_normalImage;
    const ImageKey* m_pressedImage;
    const ImageKey* m_disabledImage;
    const ImageKey* m_shown;
};

// The wide captioned button: a Button drawn inside a stretched panel, its caption in the
// style font of captionFont. The panel takes the touches and sends the click; the disabled
// look is the normal background.
class PanelButton : public PanelButtonBase {
public:
    PanelButton(Control* parent, ImageCache& cache, const os::String& caption, const ImageKey& background,
                const ImageKey& pressedBackground, const ImageKey& buttonImage, const ImageKey& buttonPressed,
                uint32_t captionFont);

    class Button* button() const { return m_button; }

private:
    class Button* m_button;
};


// A pad of a segmented row with an icon and a text; once chosen it keeps its pressed look,
// and it reports the choice as notification 9.
class SegmentButton : public PanelButtonBase {
public:
    SegmentButton(Control* parent, ImageCache& cache, const ImageKey& normal, const ImageKey& pressed,
                  const ImageKey* icon, const os::String& text);

    void setChosen(bool chosen);
    bool isChosen() const { return m_chosen != 0; }

    void onClick(ControlEvent& event) override;
    void onPress(ControlEvent& event) override;
    void onRelease(ControlEvent& event) override;
    void onFocusLost(ControlEvent& event) override;
    void paint(os::Canvas& canvas) override;

    static constexpr uint32_t chosenNotification = 9;

private:
    uint8_t m_chosen = 0;
    const ImageKey* m_icon;
    os::String m_text;
};

}  // namespace ui
