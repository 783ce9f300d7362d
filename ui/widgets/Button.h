#pragma once

#include "os/core/OwnedPtr.h"
#include "os/core/String.h"
#include "skin/box/SkinBox.h"
#include "ui/widgets/ImageButtonBase.h"

#include <cstdint>

class TextLayout;

namespace ui {

// The captioned push button: the picture of its visual state stretched over the button,
// the caption inside it in one of the style's fonts, placed and coloured by that picture.
// It takes the size it is given; its layout measures the caption for what it does not
// fill. Captions are stored as given (callers translate them).
class Button : public ImageButtonBase {
public:
    Button(Control* parent, ImageCache& cache, const os::String& caption, const ImageKey& normal,
           const ImageKey* pressed, uint32_t fontIndex);
    Button(Control* parent, ImageCache& cache, const os::String& caption, const ImageKey& normal,
           const ImageKey* pressed, const ImageKey* disabled, uint32_t fontIndex);
    ~Button() override;

    // A plain Button when the icon is itself stretchable (its pictures become the
    // background), else an IconButton with the icons over the backgrounds.
    static Button* create(Control* parent, ImageCache& cache, const os::String& caption, const ImageKey& background,
                          const ImageKey* pressedBackground, const ImageKey& icon, const ImageKey* pressedIcon,
                          uint32_t fontIndex);
    static Button* create(Control* parent, ImageCache& cache, const os::String& caption, const ImageKey& background,
                          const ImageKey* pressedBackground, const ImageKey* disabledBackground, const ImageKey& icon,
                          const ImageKey* pressedIcon, const ImageKey* disabledIcon, uint32_t fontIndex);

    // The preferred size for the background and caption.
    static ControlSize measure(ImageCache& cache, const ImageKey& background, const os::String& caption,
                               uint32_t fontIndex, bool wrap, int32_t availableWidth);

    void setBounds(gfx::Point origin, ControlSize size) override;
    void layout() override;
    void paint(os::Canvas& canvas) override;
    bool isChecked() const override;

    // The layout record of the current state's picture at the button's size.
    void getBackgroundImage(SkinBox& box) const;
    // The background picture of a visual state.
    const ImageKey& backgroundForState(uint32_t state) const;

    const os::String& caption() const { return m_caption; }
    void setCaption(const os::String& caption) { m_caption = caption; }
    uint32_t fontIndex() const { return m_fontIndex; }
    // Takes ownership; null restores the default layout.
    void setTextLayout(TextLayout* layout);

protected:
    // The background of the visual state and the caption, whose area starts captionInset
    // pixels right of the background's padding.
    void paintBackgroundAndCaption(os::Canvas& canvas, const SkinBox& box, int32_t captionInset);

private:
    uint32_t m_fontIndex;
    os::OwnedPtr<TextLayout> m_textLayout;
    os::String m_caption;
};

// A button with an icon layer over its background; setImages changes the icons.
class IconButton : public Button {
public:
    IconButton(Control* parent, ImageCache& cache, const os::String& caption, const ImageKey& normal,
               const ImageKey* pressed, const ImageKey* disabled, const ImageKey* icon, const ImageKey* pressedIcon,
               const ImageKey* disabledIcon, uint32_t fontIndex);

    void paint(os::Canvas& canvas) override;
    void setImages(const ImageKey& icon, const ImageKey* pressedIcon, const ImageKey* disabledIcon) override;
    void setImages(const ImageKey& icon, const ImageKey* pressedIcon) override;

    const ImageKey* iconForState(uint32_t state) const;

private:
    const ImageKey* m_icon;
    const ImageKey* m_pressedIcon;
    const ImageKey* m_disabledIcon;
};

// The font of the popup menus' and message boxes' buttons.
constexpr uint32_t popupButtonFont = 42;

// The two answers of a popup's bottom row: "Ok" on the left popup-row plate with the tick,
// "Cancel" on the right one with the cross. The symbol stands in the plate's icon column and
// the caption (already translated) beside it, in the popup buttons' font.
Button* makePopupOkButton(ImageCache& cache, const os::String& caption);
Button* makePopupCancelButton(ImageCache& cache, const os::String& caption);

}  // namespace ui
