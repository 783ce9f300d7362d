#pragma once

#include "os/core/OwnedPtr.h"
#include "skin/images/ImageKey.h"
#include "ui/controls/Control.h"

#include <cstdint>

class ImageCache;

namespace os {
class Bitmap;
class Canvas;
}

namespace ui {

// The pressable picture of the toolkit: one skin picture per visual state, a tap reported
// as notification 1 (clicked). A state without a picture of its own draws the normal one
// with the Boost (focused, pressed, checked) or Grey (disabled) effect. The button keeps
// its normal picture's natural size. The pressed, checked and disabled keys are not owned.
class ImageButtonBase : public Control {
public:
    enum VisualState : uint32_t {
        Normal = 1,
        Focused = 2,
        Pressed = 3,
        Disabled = 4,
        Checked = 5,
    };

    ImageButtonBase(Control* parent, ImageCache& cache, const ImageKey& normal, const ImageKey* pressed);
    ImageButtonBase(Control* parent, ImageCache& cache, const ImageKey& normal, const ImageKey* pressed,
                    const ImageKey* disabled);

    void setBounds(gfx::Point origin, ControlSize size) override;
    bool setHidden(bool hidden) override;
    void setDisabled(bool disabled) override;
    bool acceptsFocus(const Control* control) const override;
    void onClick(ControlEvent& event) override;
    void onTap(ControlEvent& event) override;
    void onPress(ControlEvent& event) override;
    void onRelease(ControlEvent& event) override;
    void onReservedEvent(ControlEvent& event) override;
    void paint(os::Canvas& canvas) override;

    void setChecked(bool checked) { m_checked = checked; }
    virtual bool isChecked() const;
    bool isPressed() const { return m_pressed != 0; }
    virtual void setImages(const ImageKey& normal, const ImageKey* pressed, const ImageKey* disabled);
    virtual void setImages(const ImageKey& normal, const ImageKey* pressed);
    void setCheckedImage(const ImageKey* image) { m_checkedImage = image; }
    virtual uint32_t visualState() const;

    const ImageKey& normalImage() const { return m_normalImage; }
    const ImageKey* pressedImage() const { return m_pressedImage; }
    const ImageKey* disabledImage() const { return m_disabledImage; }
    const ImageKey* checkedImage() const { return m_checkedImage; }
    // The key the paint draws for a state (its effect included).
    ImageKey keyForState(uint32_t state) const;

protected:
    ImageCache& cache() const { return m_cache; }
    bool checkedByte() const { return m_checked != 0; }
    // For buttons that take only part of their area: the pressed look without an event.
    void setPressedLook(bool pressed) { m_pressed = pressed; }

private:
    ImageCache& m_cache;
    const ImageKey* m_pressedImage;
    const ImageKey* m_checkedImage = nullptr;
    const ImageKey* m_disabledImage;
    ImageKey m_normalImage;
    uint8_t m_pressed = 0;
    uint8_t m_checked = 0;
};

// A plain button on the blank button pictures with a bitmap of the caller's centred over
// it. Its pictures cannot be changed.
class BlankButton : public ImageButtonBase {
public:
    BlankButton(Control* parent, ImageCache& cache);
    ~BlankButton() override;

    void setBitmap(const os::Bitmap& bitmap);
    void paint(os::Canvas& canvas) override;
    void setImages(const ImageKey& normal, const ImageKey* pressed, const ImageKey* disabled) override;
    void setImages(const ImageKey& normal, const ImageKey* pressed) override;

private:
    os::OwnedPtr<os::Canvas> m_bitmap;
};

}  // namespace ui
