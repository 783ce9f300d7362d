/*
 * Lays out a form row in which a caption sits on a skin frame and an input control fills the space
 * to its right. The factories and the public constructor create the two children and hand them to
 * attach(), which must have run before layout() has any effect. layout() places the caption first,
 * derives the frame from it, gives the field what is left and then evens out their heights. The
 * frame it stores in m_frame is what paint() draws behind the caption.
 */
#include "ui/forms/LabeledEdit.h"

#include "skin/SkinStyle.h"
#include "skin/box/SkinBox.h"
#include "skin/images/ImageNameRegistry.h"
#include "skin/images/SkinDrawing.h"
#include "skin/text/Font.h"
#include "ui/controls/ControlEvent.h"
#include "ui/forms/ComboBox.h"
#include "ui/forms/TextEdit.h"
#include "ui/forms/TextInputField.h"
#include "ui/widgets/Label.h"

#include <algorithm>

namespace ui {

namespace {

constexpr uint32_t labeledFieldFont = 43;
constexpr uint32_t labeledCaptionFont = 45;
constexpr uint32_t labeledLabelFont = 4;

int32_t labeledLineHeight()
{
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    Font* f = style && style->fontCount() != 0 ? style->font(labeledCaptionFont) : nullptr;
    return f ? f->lineHeight() : 0;
}

Label* labeledCaption(ImageCache& cache, const os::String& caption, int32_t height)
{
    return new Label(nullptr, cache, caption, height, Align::Left, labeledLabelFont, 0xFF000000, false, nullptr,
                     false);
}

TextEdit* labeledTextEdit(ImageCache& cache, int32_t lines)
{
    return new TextEdit(nullptr, cache, os::String(), TextEdit::FixedLines, lines, false, labeledFieldFont, false,
                        &namedImage(NamedImage::np_labeled_editbox));
}

// Works out the frame picture's box for a given rectangle. The sides are computed in 64 bits and
// held between 1 and INT32_MAX, so an empty rectangle, such as a row not laid out yet, still asks
// for a 1 by 1 box.
SkinBox labeledFrameBox(ImageCache& cache, const gfx::Rect& rect)
{
    SkinBox box(ImageSize{1, 1});
    const int32_t w = int32_t(std::clamp<int64_t>(int64_t(rect.maxX) - rect.minX, 1, INT32_MAX));
    const int32_t h = int32_t(std::clamp<int64_t>(int64_t(rect.maxY) - rect.minY, 1, INT32_MAX));
    imageKeyBox(cache, box, namedImage(NamedImage::np_label_editbox), {w, h});
    return box;
}

// Inverted rectangles, which padding can produce in a small row, are placed with size 0 and not a
// negative one.
void labeledPlace(Control* control, const gfx::Rect& r)
{
    control->setBounds({r.minX, r.minY}, {std::max(r.maxX - r.minX, 0), std::max(r.maxY - r.minY, 0)});
}

}  // namespace

LabeledEdit::LabeledEdit(Control* parent, ImageCache& cache)
    : Control(parent, Align::FillWidth)
    , m_cache(cache)
{
}

LabeledEdit::LabeledEdit(Control* parent, ImageCache& cache, const os::String& caption, Control* field)
    : LabeledEdit(parent, cache)
{
    attach(labeledCaption(cache, caption, labeledLineHeight()), field ? field : labeledTextEdit(cache, 1));
}

LabeledEdit* LabeledEdit::createInputField(Control* parent, ImageCache& cache, const os::String& caption,
                                           int32_t lines, int32_t inputKind)
{
    auto* row = new LabeledEdit(parent, cache);
    Control* field;
    // Only the text input field receives the caption as well. In both cases the caption label is
    // created with the field's height, so the field has to exist first.
    if (inputKind == -1)
        field = labeledTextEdit(cache, lines);
    else
        field = new TextInputField(nullptr, cache, os::String(), TextEdit::FixedLines, lines, uint32_t(inputKind),
                                   caption, labeledFieldFont, &namedImage(NamedImage::np_labeled_editbox));
    row->attach(labeledCaption(cache, caption, field->height()), field);
    row->setBounds({0, 0}, {0, field->height()});
    return row;
}

LabeledEdit* LabeledEdit::createComboBox(Control* parent, ImageCache& cache, const os::String& caption,
                                         TextPainter* valueLayout, TextPainter* itemLayout)
{
    auto* row = new LabeledEdit(parent, cache);
    auto* combo = new ComboBox(nullptr, cache, caption, true, valueLayout, itemLayout,
                               &namedImage(NamedImage::np_labeled_combobox),
                               &namedImage(NamedImage::np_labeled_combobox_p));
    row->attach(labeledCaption(cache, caption, labeledLineHeight()), combo);
    return row;
}

LabeledEdit::~LabeledEdit() = default;

// Resets the minimum caption width, so setLabelWidth() counts only when called afterwards. The
// label is laid out here with automatic width, which gives it a width of its own before the row is
// placed.
void LabeledEdit::attach(Label* label, Control* field)
{
    m_minimumCaptionWidth = 0;
    const SkinBox box = labeledFrameBox(m_cache, getRect());
    label->setAlignment(box.textAlignFlags());
    Label::Colours colours;
    colours.text = box.colours[0].corner;
    colours.outline = box.colours[0].column;
    colours.shadow = box.colours[0].row;
    label->setColours(colours);
    label->setAutoWidth(true);
    label->layout();
    m_label = label;
    m_field = field;
    addChild(this, label);
    addChild(this, field);
}

void LabeledEdit::setAlignment(uint32_t alignment)
{
    Control::setAlignment(alignment);
    // The caption stays on the left and the field fills the width whatever is asked for; only the
    // FillHeight part of the alignment is passed on to them.
    if (m_label)
        m_label->setAlignment((alignment & Align::FillHeight) | Align::Left);
    if (m_field)
        m_field->setAlignment((alignment & Align::FillHeight) | Align::FillWidth | Align::Left);
}

void LabeledEdit::layout()
{
    // The private constructor leaves both pointers null until attach() runs.
    if (!m_label || !m_field)
        return;
    const gfx::Rect row = getRect();
    const SkinBox box = labeledFrameBox(m_cache, row);
    gfx::Rect content = row;
    box.applyPadding(content, 0);
    labeledPlace(m_label, content);
    gfx::Rect frame = m_label->getRect();
    // The minimum width widens the frame and leaves the label itself alone: a 60 wide caption with
    // a minimum of 100 gets a frame based on 100. outerRect() is applied after that, so the
    // minimum concerns the inner area and not the whole frame.
    frame.maxX = int32_t(std::min<int64_t>(int64_t(frame.minX) + std::max(m_label->width(), m_minimumCaptionWidth),
                                           INT32_MAX));
    box.outerRect(frame, 0);
    gfx::Rect fieldRect = row;
    // The field begins at the frame's right edge. With a row from 0 to 300 and a frame ending at
    // 120 it gets 120 to 300; with a row ending at 100 it gets 120 to 120, a width of 0 and never
    // a negative one.
    fieldRect.minX = std::min(frame.maxX, std::max(fieldRect.maxX, frame.maxX));
    fieldRect.maxX = std::max(fieldRect.maxX, fieldRect.minX);
    labeledPlace(m_field, fieldRect);
    const gfx::Rect placed = m_field->getRect();
    // When the top or bottom edges differ, the frame moves to the row's top and takes the larger
    // height. A frame 30 high beside a field 48 high becomes 48 high, and the caption is placed
    // again inside the padding of the enlarged frame.
    if (frame.minY != placed.minY || frame.maxY != placed.maxY) {
        const int32_t rowHeight = std::max(frame.maxY - frame.minY, placed.maxY - placed.minY);
        frame.minY = row.minY;
        frame.maxY = int32_t(std::min<int64_t>(int64_t(row.minY) + rowHeight, INT32_MAX));
        gfx::Rect inner = frame;
        box.applyPadding(inner, 0);
        labeledPlace(m_label, inner);
        labeledPlace(m_field, m_field->getRect());
    }
    m_frame = frame;
    const gfx::Rect fieldNow = m_field->getRect();
    // The row's size runs from the frame's left edge to the field's right edge, with the frame's
    // height, so it can differ from the bounds the row was given.
    setSizeDirectly({std::max(fieldNow.maxX - frame.minX, 0), std::max(frame.maxY - frame.minY, 0)});
}

// Only clicks with no target or aimed at the row itself are redirected; a click already aimed at
// another control keeps its target. The target is changed before the base class handles the event.
void LabeledEdit::handleEvent(ControlEvent& event)
{
    // A tap on the caption is the field's.
    if (event.type == ControlEvent::Click && m_field && (!event.target || event.target == this))
        event.target = m_field;
    Control::handleEvent(event);
}

void LabeledEdit::onPress(ControlEvent& event)
{
    event.handled = 1;
}

void LabeledEdit::onRelease(ControlEvent& event)
{
    event.handled = 1;
}

void LabeledEdit::paint(os::Canvas& canvas)
{
    // The frame is drawn first so that the caption, painted as a child, lies on top of it. Its
    // rectangle is the one from the last layout().
    drawImageKeyInRect(m_cache, canvas, m_frame, namedImage(NamedImage::np_label_editbox), 255);
    paintChildren(canvas);
}

}  // namespace ui
