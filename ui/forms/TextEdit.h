#pragma once

#include "gfx/geometry/Point.h"
#include "os/core/String.h"
#include "os/core/Vector.h"
#include "skin/box/SkinBox.h"
#include "ui/controls/Control.h"
#include "ui/forms/EditLineStarts.h"

#include <cstdint>

class Font;
class ImageCache;
struct ImageKey;

namespace ui {

// The editable text: one line that scrolls sideways (mode 0), a fixed number of lines
// (mode 1) or a box that fills its cell and scrolls by lines (mode 2). Positions are
// UTF-16 offsets that never split a CR LF pair or a surrogate pair; a surrogate pair is one
// character for the caret, deletion, the bullets and the maximum length. Touch places the
// caret and, when allowed, drags a selection; a printable key or the back command edits
// it while it has the focus. Reports 2 when the text changed and 8 for a tap. The base
// edit refuses the focus.
class TextEdit : public Control {
public:
    static constexpr uint32_t textChangedNotification = 2;
    static constexpr uint32_t tappedNotification = 8;
    static constexpr uint8_t backCommand = 8;
    enum Mode : uint32_t { SingleLine = 0, FixedLines = 1, FillHeight = 2 };

    TextEdit(Control* parent, ImageCache& cache, const os::String& text, uint32_t mode, int32_t heightOrLines,
             bool selectionAllowed, uint32_t fontIndex, bool dimWhenDisabled, const ImageKey* background);
    ~TextEdit() override;

    void setBounds(gfx::Point origin, ControlSize size) override;
    void layout() override;
    bool acceptsFocus(const Control* control) const override;
    void onClick(ControlEvent& event) override;
    void onMove(ControlEvent& event) override;
    void onCommandKey(ControlEvent& event) override;
    void onKey(ControlEvent& event) override;
    void onPress(ControlEvent& event) override;
    void onRelease(ControlEvent& event) override;
    void paint(os::Canvas& canvas) override;

    virtual void setText(const os::String& text);
    // Each answers whether the text changed.
    virtual bool insertChar(os::Char character);
    virtual bool insertText(const os::String& text);
    virtual bool deleteBack();
    virtual os::String displayText() const;

    os::String text() const { return m_text; }
    void setCaret(int64_t position);
    void setSelection(int64_t start, int64_t end);
    uint32_t selectionStart() const { return m_selStart; }
    uint32_t selectionEnd() const { return m_selEnd; }
    bool isDragging() const { return m_dragging != 0; }
    void setHint(const os::String& hint) { m_hint = hint; }
    const os::String& hint() const { return m_hint; }
    void setPassword(bool password) { m_password = password; }
    bool isPassword() const { return m_password != 0; }
    void setCaretAlways(bool always) { m_caretAlways = always; }
    // 0 (and anything below 1) is unlimited.
    void setMaximumLength(int32_t length) { m_maxLength = length > 0 ? uint32_t(length) : 0; }
    uint32_t maximumLength() const { return m_maxLength; }
    void setFont(int32_t size, uint8_t bold, uint8_t option, uint32_t extra);
    Font* font() const;
    int32_t setWidthForChars(uint32_t count, const os::String& sample);
    uint32_t firstCharacter() const { return m_firstChar; }
    uint32_t firstLine() const { return m_firstLine; }
    int32_t dragThreshold() const { return m_dragThreshold; }
    // Characters as the caret counts them (a surrogate pair is one).
    static uint32_t characterCount(const os::Char* text, uint32_t length);

    // The text position a point of the screen gives.
    uint32_t positionFromPoint(gfx::Point point);
    // The caret's x offset in its line as the last paint placed it.
    int32_t caretOffset() const { return m_caretX; }
    const SkinBox& box() const { return m_box; }

protected:
    ImageCache& cache() const { return m_cache; }
    const ImageKey* background() const { return m_background; }
    void applyMetrics();
    // The content rectangle inside the box paddings.
    gfx::Rect contentRect() const;
    void drawCaret(os::Canvas& canvas, int32_t x, int32_t top, int32_t lineHeight, uint32_t colour);
    bool caretShown() const;
    uint32_t textColour() const { return m_box.colours[0].corner; }
    uint32_t hintColour() const { return m_box.colours[1].corner; }

    os::String m_text;
    uint8_t m_password = 0;
    uint8_t m_caretAlways = 0;

private:
    bool replaceSelection(const os::String& inserted);
    // Display offsets for text offsets (the same but in password mode).
    uint32_t toDisplay(uint32_t position) const;
    uint32_t fromDisplay(uint32_t position) const;
    void stopDrag() { m_dragging = 0; }

    ImageCache& m_cache;
    uint8_t m_selectionAllowed;
    uint32_t m_mode;
    int32_t m_heightOrLines;
    uint32_t m_selStart = 0;
    uint32_t m_selEnd = 0;
    gfx::Point m_pressPoint{0, 0};
    gfx::Point m_currentPoint{0, 0};
    int32_t m_dragThreshold = 0;
    uint8_t m_dragging = 0;
    uint32_t m_maxLength = 0;
    SkinBox m_box;
    uint32_t m_firstLine = 0;
    uint32_t m_firstChar = 0;
    uint8_t m_dimWhenDisabled;
    const ImageKey* m_background;
    uint32_t m_fontIndex;
    int32_t m_fontSize = 0;
    uint8_t m_fontBold = 0;
    uint8_t m_fontOption = 0;
    uint32_t m_fontExtra = 0;
    os::String m_hint;
    int32_t m_caretX = 0;
    // The shown text's lines from the last paint or point look-up.
    EditLineStarts m_lines;
};

}  // namespace ui
