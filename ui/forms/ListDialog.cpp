/*
 * Shows a combo box's items in a full-screen list and writes the picked one back. ComboListModel
 * reads the items from the combo box on demand and keeps its own selection, so the combo box is
 * unchanged while the user browses. ListDialog turns button clicks and list choices into accept()
 * or cancel(), and accept() is where the selection is copied over. Both classes hold the combo box
 * by reference, so it must outlive them.
 */
#include "ui/forms/ListDialog.h"

#include "os/text/Locale.h"
#include "skin/SkinStyle.h"
#include "skin/text/Font.h"
#include "skin/text/TextPainter.h"
#include "ui/controls/ControlEvent.h"
#include "ui/forms/ComboBox.h"
#include "ui/layout/GridLayout.h"
#include "ui/lists/ListView.h"
#include "ui/widgets/Button.h"

#include <algorithm>

namespace ui {

namespace {

Font* chooserFont(uint32_t index)
{
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    return style && style->fontCount() != 0 ? style->font(index) : nullptr;
}

}  // namespace

ComboListModel::ComboListModel(ImageCache& cache, ComboBox& comboBox)
    : ListModel(cache, false)
    , m_comboBox(comboBox)
{
    // Starts with the combo box's selection, which lets the dialog open at the current item.
    setSelectedIndex(comboBox.selectedIndex());
}

int32_t ComboListModel::itemCount() const
{
    return m_comboBox.itemCount();
}

// Serves two passes over the same measurements. With measureOnly set it changes only rect.maxY, to
// the height the row needs; otherwise it draws within rect and leaves it unchanged.
void ComboListModel::paintRowContent(os::Canvas* canvas, gfx::Rect& rect, bool measureOnly)
{
    const ComboBox::Item* item = m_comboBox.item(currentRow());
    Font* font = chooserFont(textFont);
    Font* secondFont = chooserFont(secondTextFont);
    // Without an item or a main font the row still measures at contentHeight(), and the drawing
    // pass leaves it blank.
    if (!item || !font) {
        if (measureOnly)
            rect.maxY = int32_t(std::min<int64_t>(int64_t(rect.minY) + contentHeight(), INT32_MAX));
        return;
    }
    TextPainter& layout = m_comboBox.itemLayout();
    const int32_t width = std::max(rect.maxX - rect.minX, 1);
    const TextSpan text{item->text.c_str(), item->text.c_str() + item->text.length()};
    const TextSpan second{item->secondText.c_str(), item->secondText.c_str() + item->secondText.length()};
    const bool hasSecond = item->secondText.length() != 0 && secondFont;
    // Goes into measure() as the room available, the row's width and a height far beyond any row,
    // and is used afterwards as the text's size.
    Size textSize{width, 1 << 20};
    if (!text.isEmpty())
        layout.measure(text, *font, textSize, 0);
    else
        textSize = {0, font->lineHeight()};
    Size secondSize{width, 1 << 20};
    if (hasSecond)
        layout.measure(second, *secondFont, secondSize, 0);
    else
        secondSize = {0, 0};
    if (measureOnly) {
        // contentHeight() is a minimum only for rows with a single text. With a minimum of 40, a
        // text 20 high gives a row of 40, while texts of 20 and 16 together give 36.
        const int64_t h = hasSecond ? int64_t(textSize.height) + secondSize.height
                                    : std::max<int64_t>(textSize.height, contentHeight());
        rect.maxY = int32_t(std::min<int64_t>(int64_t(rect.minY) + h, INT32_MAX));
        return;
    }
    if (!canvas)
        return;
    gfx::Rect r = rect;
    const int32_t rectHeight = rect.maxY - rect.minY;
    // A single text is centred: 20 high in a row of 40 it is inset by 10 above and below. Two
    // texts start at the top.
    if (!hasSecond && textSize.height < rectHeight) {
        const int32_t inset = (rectHeight - textSize.height) / 2;
        r.minY += inset;
        r.maxY -= inset;
    }
    os::Locale* locale = os::Locale::instance();
    const uint32_t flags = locale && locale->isRightToLeft() ? 2 : 0;
    // Row states above 2 use the colours of state 2, which keeps the index within the entries
    // meant for rows.
    const uint32_t state = std::min<uint32_t>(rowState(), 2);
    const SkinBoxColours& colours = rowBox().colours[state];
    gfx::Rect textRect = r;
    // Ends where the measured text ends, or at the row's bottom if that comes first, because the
    // second text starts at this edge.
    textRect.maxY = int32_t(std::min<int64_t>(int64_t(r.minY) + textSize.height, r.maxY));
    if (!text.isEmpty())
        layout.draw(*canvas, textRect, *font, colours.corner, colours.column, colours.row, text, flags);
    if (hasSecond) {
        gfx::Rect below = r;
        below.minY = textRect.maxY;
        layout.draw(*canvas, below, *secondFont, colours.corner, colours.column, colours.row, second, flags);
    }
}

ListDialog::ListDialog(ComboBox& comboBox)
    : PlainDialog(os::String(comboBox.caption()))
    , m_comboBox(comboBox)
{
    recreateTitleBar();
    auto* grid = new GridLayout(client(), 0, 0, Align::FillBoth);
    m_model = new ComboListModel(cache(), comboBox);
    m_list = new ListView(grid, ScrollViewContext{cache(), this, nullptr, true}, m_model, true, true);
    GridLayout::addChild(grid, m_list, 0, 0);
    createClientArea(false, false);
    m_backButton = addBackOrCancelButton(false);
    m_acceptButton = addMapOrOkButton(false);
    // Focus goes through the list, then Ok, then Cancel. If the list cannot take the focus, no
    // control gets it.
    registerFocusable(m_list, 0);
    registerFocusable(m_acceptButton, 1);
    registerFocusable(m_backButton, 2);
    if (!setFocus(m_list))
        setFocus(nullptr);
}

ListDialog::~ListDialog() = default;

void ListDialog::onActivate()
{
    PlainDialog::onActivate();
    // Brings the current row into view once the base class has activated the dialog.
    m_list->scrollToCurrent();
}

void ListDialog::onNotify(Control* sender, const ControlNotification& notification)
{
    PlainDialog::onNotify(sender, notification);
    // The sender is tested for null first, so a notification without a sender cannot match a
    // button pointer that is null. A chosen list item is accepted whoever sent it.
    if (notification.code == ControlNotification::clicked && sender && sender == m_acceptButton)
        accept();
    else if (notification.code == ControlNotification::clicked && sender && sender == m_backButton)
        cancel();
    else if (notification.code == ListView::itemChosen)
        accept();
}

void ListDialog::accept()
{
    // The selection is handed over before the dialog closes; the result must also be set before
    // close().
    m_comboBox.setSelectedIndex(m_model->selectedIndex());
    setDialogResult(accepted);
    close(0);
}

}  // namespace ui
