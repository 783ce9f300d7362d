#pragma once

#include "os/core/OwnedPtr.h"
#include "os/core/String.h"
#include "ui/controls/Control.h"

#include <cstdint>

class Font;
class ImageCache;
class TextPainter;

namespace ui {

// A text in one of the style's fonts and a colour, on one line or wrapped, placed in the
// label's rectangle by its alignment, with an optional shadow or outline (the shadow wins),
// automatic width or height and an optional ".." shortening. Under a right-to-left UI
// language a left-aligned label is right-aligned.
class Label : public Control {
public:
    // The by-value style labels of balloons, menus and lists are built from.
    struct Style {
        uint32_t textColour = 0;
        uint32_t shadowColour = 0;
        uint32_t outlineColour = 0;
        int32_t height = 0;
        uint32_t alignment = 0;
        uint32_t fontIndex = 0;
        uint8_t singleLine = 1;
        // Taken over by the label; null for the plain painter.
        TextPainter* textLayout = nullptr;
        uint8_t padded = 0;
    };
    // In the order of Label::setColours.
    struct Colours {
        uint32_t text = 0;
        uint32_t outline = 0;
        uint32_t shadow = 0;
    };

    static constexpr os::Char ellipsis[] = u"..";

    Label(Control* parent, ImageCache& cache, const os::String& text, int32_t height, uint32_t alignment,
          uint32_t fontIndex, uint32_t textColour, bool singleLine, TextPainter* textLayout, bool padded);
    Label(Control* parent, ImageCache& cache, const os::String& text, const Style& style);
    ~Label() override;

    void layout() override;
    bool acceptsFocus(const Control* control) const override;
    void setAlignment(uint32_t alignment) override;
    void paint(os::Canvas& canvas) override;
    virtual void setTextLayout(TextPainter* layout);

    void setText(const os::String& text);
    const os::String& text() const { return m_text; }
    void setColours(const Colours& colours);
    void setAutoWidth(bool on) { m_autoWidth = on; }
    void setAutoHeight(bool on) { m_autoHeight = on; }
    void setEllipsis(bool on) { m_ellipsis = on; }
    uint32_t textColour() const { return m_textColour; }
    uint32_t shadowColour() const { return m_shadowColour; }
    uint32_t outlineColour() const { return m_outlineColour; }
    const gfx::Rect& textRectangle() const { return m_textRect; }
    int32_t leftPadding() const { return m_leftPadding; }
    int32_t rightPadding() const { return m_rightPadding; }

    // The measured text placed in the label (before the paddings and spare are applied).
    gfx::Rect textRect(bool allowOverflow);
    // The number of leading characters that fit with ".." in the width, found by a binary
    // search over the prefix widths.
    static uint32_t fittingPrefix(Font& font, const os::Char* text, uint32_t length, int32_t width);

protected:
    ImageCache& cache() const { return m_cache; }

private:
    void prepare();

    ImageCache& m_cache;
    os::String m_text;
    uint32_t m_fontIndex;
    uint32_t m_textColour;
    uint8_t m_singleLine;
    int32_t m_leftPadding = 0;
    int32_t m_rightPadding = 0;
    uint8_t m_padded;
    gfx::Rect m_textRect;
    uint8_t m_autoHeight = 0;
    uint8_t m_autoWidth = 0;
    uint8_t m_ellipsis = 0;
    os::OwnedPtr<TextPainter> m_textLayout;
    uint32_t m_shadowColour = 0;
    uint32_t m_outlineColour = 0;
};

// A label that reports taps as notification 6.
class ClickableLabel : public Label {
public:
    using Label::Label;
    void onClick(ControlEvent& event) override;
    void onPress(ControlEvent& event) override;
    void onRelease(ControlEvent& event) override;
};

// A clickable label on a generated box of three colours, with rounded corners or framed.
class BoxedLabel : public ClickableLabel {
public:
    BoxedLabel(Control* parent, ImageCache& cache, const os::String& text, const Style& style, uint32_t colour1,
               uint32_t colour2, uint32_t colour3, bool rounded);
    void paint(os::Canvas& canvas) override;

private:
    uint32_t m_boxColours[3];
    uint8_t m_rounded;
};

}  // namespace ui
