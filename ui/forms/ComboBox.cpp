/*
 * Shows the chosen item's text in a picture field and lets a modal list change the choice. The
 * items and m_selected are the shared state: setSelectedIndex() writes the index and the label
 * together, and the readers go through item(), which checks the range. A click runs open(), which
 * compares the index before and after the chooser and notifies only on a difference. Pressing and
 * releasing only set a flag, which paint() turns into a picture change.
 */
#include "ui/forms/ComboBox.h"

#include "ui/Application.h"
#include "ui/forms/ListDialog.h"

#include "skin/SkinStyle.h"
#include "skin/images/ImageNameRegistry.h"
#include "skin/text/Font.h"
#include "skin/text/TextLayout.h"
#include "ui/controls/ControlEvent.h"
#include "ui/controls/SoundControl.h"
#include "ui/forms/FramePanel.h"
#include "ui/widgets/ImagePanel.h"
#include "ui/widgets/Label.h"

namespace ui {

namespace {

constexpr uint32_t valueFont = 43;

// The label's colours belong to the picture on show, so they have to be fetched again whenever the
// field's picture or skin changes.
Label::Colours fieldColours(const SkinBox& box)
{
    return Label::Colours{box.colours[0].corner, box.colours[0].column, box.colours[0].row};
}

}  // namespace

// The combo box takes ownership of itemLayout, or makes a TextLayout when it is null, so
// itemLayout() has an object to return. The two image keys are kept as bare pointers and must
// outlive the control.
ComboBox::ComboBox(Control* parent, ImageCache& cache, const os::String& caption, bool noFrame,
                   TextPainter* valueLayout, TextPainter* itemLayout, const ImageKey* normal, const ImageKey* pressed)
    : Control(parent, Align::FillWidth)
    , m_itemLayout(itemLayout ? itemLayout : new TextLayout)
    , m_normal(normal ? normal : &namedImage(NamedImage::np_combobox))
    , m_pressed(pressed ? pressed : &namedImage(NamedImage::np_combobox_p))
    , m_caption(caption)
{
    // Made without a parent, because it ends up either directly in the combo box or inside the
    // frame.
    m_field = new ImagePanel(nullptr, cache, *m_normal, true);
    const SkinBox& box = m_field->box();
    const Label::Colours colours = fieldColours(box);
    Label::Style style;
    style.textColour = colours.text;
    style.outlineColour = colours.outline;
    style.shadowColour = colours.shadow;
    os::RefPtr<SkinStyle> skin = SkinStyle::current();
    // Without a skin, or with one that has no fonts, there is no font to ask and the label's
    // height is 0.
    Font* font = skin && skin->fontCount() != 0 ? skin->font(valueFont) : nullptr;
    style.height = font ? font->lineHeight() : 0;
    style.alignment = 1;
    style.fontIndex = valueFont;
    style.singleLine = 1;
    style.textLayout = valueLayout;
    m_valueLabel = new Label(m_field, cache, os::String(), style);
    m_valueLabel->setAlignment(box.textAlignFlags() | Align::FillWidth | Align::FillHeight);
    // Without a frame m_frame stays null, which is how layout() knows to place the field itself.
    if (noFrame)
        Control::addChild(this, m_field);
    else
        m_frame = new FramePanel(this, cache, caption, m_field, namedImage(NamedImage::np_group_box_alt_body),
                                 &namedImage(NamedImage::np_group_box_alt_header), 65);
}

ComboBox::~ComboBox()
{
    clearItems();
}

const ComboBox::Item* ComboBox::item(int32_t index) const
{
    // An index of -1, or one past the end, gives null, so callers may pass m_selected unchecked.
    return index >= 0 && index < itemCount() ? m_items[uint32_t(index)].get() : nullptr;
}

void ComboBox::addItem(const os::String& text, int32_t value)
{
    addItem(text, os::String(), value);
}

void ComboBox::addItem(const os::String& text, const os::String& secondText, int32_t value)
{
    auto* record = new Item;
    record->text = text;
    record->secondText = secondText;
    record->value = value;
    m_items.push_back(os::OwnedPtr<Item>(record));
    // The first item added becomes the choice, so a filled list starts with a text in the field.
    // Later items leave a valid selection alone.
    if (!selectedText())
        setSelectedIndex(0);
}

void ComboBox::clearItems()
{
    m_items.resize(0);
    // With -1 here the next addItem() selects index 0, which also renews the label's text.
    m_selected = -1;
}

void ComboBox::setSelectedIndex(int32_t index)
{
    // The index is stored as given; one that matches no item empties the label. No notification is
    // sent from here, so selecting from code is silent.
    m_selected = index;
    const Item* chosen = item(index);
    m_valueLabel->setText(chosen ? chosen->text : os::String());
}

void ComboBox::selectByValue(int32_t value)
{
    // With the values 5, 7, 7, asking for 7 selects index 1, the first match.
    for (int32_t i = 0; i < itemCount(); ++i)
        if (m_items[uint32_t(i)]->value == value) {
            setSelectedIndex(i);
            return;
        }
}

const os::String* ComboBox::selectedText() const
{
    const Item* chosen = item(m_selected);
    return chosen ? &chosen->text : nullptr;
}

int32_t ComboBox::selectedValue() const
{
    const Item* chosen = item(m_selected);
    // An item whose value is 0 reads the same as no selection; selectedText() tells the two apart.
    return chosen ? chosen->value : 0;
}

void ComboBox::layout()
{
    // The outermost part gets the combo box's bounds and lays itself out first; the combo box then
    // takes on whatever size that part ended with.
    Control* part = m_frame ? static_cast<Control*>(m_frame) : m_field;
    part->setBounds(origin(), size());
    part->layout();
    setSizeDirectly(part->size());
    // The field's box may come from another style now (a day or night switch).
    if (m_valueLabel)
        m_valueLabel->setColours(fieldColours(m_field->box()));
}

void ComboBox::onPress(ControlEvent& event)
{
    m_pressedState = 1;
    event.handled = 1;
}

void ComboBox::onRelease(ControlEvent& event)
{
    m_pressedState = 0;
    event.handled = 1;
}

void ComboBox::paint(os::Canvas& canvas)
{
    // The pressed picture also marks a control that is both focused and highlighted. The field's
    // image is set only when this look changes, not at every paint, and the label's colours are
    // read after the switch so that they match the new picture.
    const uint8_t look = m_pressedState || (isFocused() && isHighlighted());
    if (look != m_pressedLook) {
        m_field->setImage(look ? *m_pressed : *m_normal, -1.0f, -1.0f);
        m_valueLabel->setColours(fieldColours(m_field->box()));
        m_pressedLook = look;
    }
    paintChildren(canvas);
}

void ComboBox::onClick(ControlEvent& event)
{
    open(event);
    event.handled = 1;
}

void ComboBox::open(ControlEvent& event)
{
    // The flag travels with the event, so the press sound is played once even if another handler
    // has the same event.
    if (!event.feedbackGiven) {
        event.feedbackGiven = 1;
        SoundControl::onControlPressed();
    }
    // The chooser is modal, so the index is final when chooseItem() returns. Picking the same item
    // again, or cancelling, leaves it equal and nothing is reported.
    const int32_t before = m_selected;
    chooseItem(event);
    if (m_selected != before)
        event.notify(selectionChangedNotification, this);
}

void ComboBox::chooseItem(ControlEvent&)
{
    // The dialog lives on the stack, so runChooser() must not return while it is still in use.
    ListDialog dialog(*this);
    runChooser(dialog);
}

void ComboBox::runChooser(ListDialog& dialog)
{
    // Without an application no chooser runs and the selection stays as it was.
    if (os::Application* application = os::Application::instance())
        application->runModal(&dialog);
}

}  // namespace ui
