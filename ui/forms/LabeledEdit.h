#pragma once

#include "gfx/geometry/Rect.h"
#include "os/core/String.h"
#include "ui/controls/Control.h"

#include <cstdint>

class ImageCache;
class TextPainter;

namespace ui {

class ComboBox;
class Label;

// A form row: a caption on a skin frame and, to its right, a text edit, a text input field
// or a combo box. Rows given one minimum caption width start their fields at the same x.
// A tap anywhere on the row, the caption included, goes to the field; presses on the row
// never reach the control behind it.
class LabeledEdit : public Control {
public:
    // Without a field: a one-line text edit.
    LabeledEdit(Control* parent, ImageCache& cache, const os::String& caption, Control* field);
    // Input kind -1: a text edit of that many lines; else a text input field of the kind,
    // titled with the caption.
    static LabeledEdit* createInputField(Control* parent, ImageCache& cache, const os::String& caption,
                                         int32_t lines, int32_t inputKind);
    // A combo box without frame on the labelled pictures; the layouts are taken.
    static LabeledEdit* createComboBox(Control* parent, ImageCache& cache, const os::String& caption,
                                       TextPainter* valueLayout, TextPainter* itemLayout);
    ~LabeledEdit() override;

    void layout() override;
    void setAlignment(uint32_t alignment) override;
    void handleEvent(ControlEvent& event) override;
    void onPress(ControlEvent& event) override;
    void onRelease(ControlEvent& event) override;
    void paint(os::Canvas& canvas) override;

    void setLabelWidth(int32_t width) { m_minimumCaptionWidth = width; }
    int32_t labelWidth() const { return m_minimumCaptionWidth; }
    Label* label() const { return m_label; }
    Control* field() const { return m_field; }
    const gfx::Rect& labelFrame() const { return m_frame; }

private:
    LabeledEdit(Control* parent, ImageCache& cache);
    void attach(Label* label, Control* field);

    ImageCache& m_cache;
    Label* m_label = nullptr;
    Control* m_field = nullptr;
    gfx::Rect m_frame{0, 0, 0, 0};
    int32_t m_minimumCaptionWidth = 0;
};

}  // namespace ui
