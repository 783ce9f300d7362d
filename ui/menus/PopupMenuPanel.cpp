/*
 * Lays out the column of a popup menu on top of the paging in PagedIconMenu. The constructor
 * builds the parts that last: an outer grid with spacers, header and body, and a Cancel button
 * that has no parent yet. For a layout, prepareLayout first notes whether Cancel has the focus;
 * placeButtons then measures title, items and Cancel, puts the page's buttons and Cancel into a
 * new list grid and settles the focus. Cancel is carried over from one list grid to the next,
 * while the old grid is deleted. Its press is answered here, other buttons go to the base class.
 */
#include "ui/menus/PopupMenuPanel.h"

#include "gfx/Canvas.h"
#include "os/text/Translator.h"
#include "skin/SkinStyle.h"
#include "skin/images/ImageNameRegistry.h"
#include "skin/images/SkinDrawing.h"
#include "skin/text/Font.h"
#include "skin/text/TextLayout.h"
#include "ui/Application.h"
#include "ui/controls/ControlEvent.h"
#include "ui/controls/ValueNotification.h"
#include "ui/layout/GridLayout.h"
#include "ui/widgets/Button.h"
#include "ui/widgets/ImagePanel.h"
#include "ui/widgets/Label.h"

#include <algorithm>

namespace ui {

namespace {

// Must go on returning a reference: the constructor takes the address of the result for the
// pressed pictures.
const ImageKey& popupPicture(NamedImage name)
{
    return namedImage(name);
}

os::String popupText(const os::Char* text)
{
    return os::Translator::instance().translate(text);
}

// The width at which the picture, stretched to it, leaves content wide between its
// paddings (at most limit). A stretched picture's paddings grow with its width, so the
// paddings of the panel's present size do not tell: the width is widened until the
// content fits at the paddings of that width.
int32_t paddedWidth(ImageCache& cache, const ImageKey& picture, int32_t content, int32_t height, int32_t limit)
{
    int64_t width = std::max(content, 0);
    // If the paddings were a tenth of the width, content 200 would go 200, 220, 222 and stop
    // there, since 200 + 22 fits. The step count ends the search should the paddings grow as fast
    // as the width, and content already at or over the limit skips it and yields the limit.
    for (int step = 0; step < 32 && width < limit; ++step) {
        SkinBox box(ImageSize{1, 1});
        imageKeyBox(cache, box, picture, {int32_t(width), std::max(height, 1)});
        const int64_t needed = int64_t(std::max(content, 0)) + std::max(box.horizontalPadding(0), 0);
        if (needed <= width)
            break;
        width = std::min<int64_t>(needed, limit);
    }
    return int32_t(std::min<int64_t>(width, limit));
}

}  // namespace

PopupMenuPanel::PopupMenuPanel(ImageCache& cache, const os::String& title, uint16_t cancelCommand, uint8_t opacity,
                               uint32_t colour, uint32_t secondColour, uint32_t titleFont, uint32_t itemFont)
    : PagedIconMenu(cache, title, opacity, colour, secondColour, titleFont, itemFont)
{
    setCancelCommand(cancelCommand);
    m_cancelButton = Button::create(nullptr, cache, popupText(u"Cancel"), popupPicture(NamedImage::sm_popup_menu_button_last),
                                    &popupPicture(NamedImage::sm_popup_menu_button_last_p), popupPicture(NamedImage::pm_close_menu),
                                    &popupPicture(NamedImage::pm_close_menu_p), itemFont);
    m_cancelButton->setAlignment(Align::FillBoth);
    // Columns 0 and 2 hold only the spacers, which span all three columns; header and body share
    // column 1 in rows 1 and 2. Equal spacers in rows 0 and 3 centre the column vertically.
    m_outerGrid = new GridLayout(this, 0, 0, Align::FillBoth);
    m_header = new ImagePanel(nullptr, cache, popupPicture(NamedImage::popup_header), true);
    const SkinBox& headerBox = m_header->box();
    int32_t titleHeight = 0;
    if (os::RefPtr<SkinStyle> style = SkinStyle::current())
        titleHeight = style->defaultFontHeight();
    m_titleLabel = new Label(nullptr, cache, title, titleHeight, headerBox.textAlignFlags(), titleFont,
                             headerBox.colours[0].corner, true, nullptr, false);
    Control::addChild(m_header, m_titleLabel);
    m_body = new ImagePanel(nullptr, cache, popupPicture(NamedImage::popup_body), true);
    m_topSpacer = new Control(nullptr, Align::FillWidth);
    m_bottomSpacer = new Control(nullptr, Align::FillWidth);
    GridLayout::addChild(m_outerGrid, m_topSpacer, 0, 0, 3, 1);
    GridLayout::addChild(m_outerGrid, m_header, 1, 1);
    GridLayout::addChild(m_outerGrid, m_body, 1, 2);
    GridLayout::addChild(m_outerGrid, m_bottomSpacer, 0, 3, 3, 1);
    setNavigationItems(new IconMenuItem{nextCommand, 0, popupPicture(NamedImage::pm_next), popupPicture(NamedImage::pm_next_p),
                                        popupPicture(NamedImage::pm_next), popupText(u"Next")},
                       new IconMenuItem{previousCommand, 0, popupPicture(NamedImage::pm_prev), popupPicture(NamedImage::pm_prev_p),
                                        popupPicture(NamedImage::pm_prev), popupText(u"Previous")});
}

PopupMenuPanel::~PopupMenuPanel()
{
    // The Cancel row stands in the list grid once laid out; before that it is ours.
    if (m_cancelButton && !m_cancelButton->parent())
        delete m_cancelButton;
}

void PopupMenuPanel::addItem(const os::String& caption, const ImageKey& image, const ImageKey& pressedImage,
                             const ImageKey& disabledImage, uint16_t command, uint8_t disabled)
{
    PagedIconMenu::addItem(caption, image, pressedImage, disabledImage, command, disabled);
}

ControlSize PopupMenuPanel::screenSize() const
{
    os::ScreenSize size;
    if (os::Application* application = os::Application::instance())
        application->screenSize(size);
    return {std::max(size.width, 0), std::max(size.height, 0)};
}

// Measured from picture and caption, not read from the button, so it does not depend on Cancel
// having been placed. itemsPerPage and placeButtons both use it and so reckon with the same
// height.
ControlSize PopupMenuPanel::measuredCancel() const
{
    return Button::measure(cache(), m_cancelButton->normalImage(), m_cancelButton->caption(), itemFont(), false, 0);
}

// Header, Cancel row and the body's paddings are taken off the screen height first. With a screen
// of 480, header 40, Cancel 48, paddings 12 and items of 50, the room is 380 and 7 items fit.
int32_t PopupMenuPanel::itemsPerPage()
{
    const ControlSize screen = screenSize();
    const int32_t room = screen.height - m_header->height() - measuredCancel().height - m_body->box().verticalPadding(0);
    return room / std::max(itemHeight(), 1);
}

bool PopupMenuPanel::hasPreviousPage(int32_t)
{
    return false;
}

// Compares with the count of all items, not of those left, so the answer is the same on every page
// and the last one can still lead on. With 7 places, 9 items give true and 7 give false.
bool PopupMenuPanel::hasMorePages(int32_t places, bool)
{
    return places < int32_t(itemCount());
}

void PopupMenuPanel::prepareLayout()
{
    // Noted before the page is built, which may hand the focus to Cancel while the new
    // page buttons are not yet in the tree.
    m_cancelFocused = m_cancelButton->isFocused();
}

void PopupMenuPanel::placeButtons()
{
    const bool cancelFocused = m_cancelFocused;
    const ControlSize screen = screenSize();
    // Stays 0 without a style or font, and the items alone then decide the width.
    int32_t titleWidth = 0;
    if (os::RefPtr<SkinStyle> style = SkinStyle::current()) {
        if (Font* font = style->font(titleFont())) {
            TextLayout layout;
            Size size{screen.width, m_header->height()};
            const os::String& text = title();
            layout.measure(TextSpan{text.c_str(), text.c_str() + text.length()}, *font, size, 32);
            titleWidth = size.width;
        }
    }
    // The wider of items and title sets the column, within the screen and never below 1. On a
    // screen of 320, items needing 260 and a title needing 300 give 300.
    const int32_t itemsWidth = maxItemWidth(false) + m_body->box().horizontalPadding(0);
    const int32_t titleSide = paddedWidth(cache(), popupPicture(NamedImage::popup_header), titleWidth,
                                          m_header->height(), screen.width);
    const int32_t width = std::max(std::min(std::max(itemsWidth, titleSide), screen.width), 1);
    // Summed in 64 bits so that many tall buttons cannot overflow before the clamp below.
    int64_t height = int64_t(m_body->box().verticalPadding(0)) + m_header->height() + measuredCancel().height;
    for (Button* button : buttons())
        height += Button::measure(cache(), button->normalImage(), button->caption(), itemFont(), false, 0).height;
    const int32_t columnHeight = int32_t(std::clamp<int64_t>(height, 1, INT32_MAX));

    auto* list = new GridLayout(nullptr, 0, 0, Align::FillBoth);
    // Suspended while the rows are added, so the grid is not laid out for a half-filled list.
    list->setLayoutSuspended(true);
    setSizeDirectly(screen);
    const os::Vector<Button*>& pageButtons = buttons();
    for (uint32_t i = 0; i < pageButtons.size(); ++i) {
        pageButtons[i]->setAlignment(Align::FillWidth);
        GridLayout::addChild(list, pageButtons[i], 0, i);
    }
    // Cancel has to leave the previous list grid before that grid is deleted further down, or it
    // would be destroyed with it.
    if (m_cancelButton->parent())
        Control::removeChild(m_cancelButton->parent(), m_cancelButton);
    GridLayout::addChild(list, m_cancelButton, 0, pageButtons.size());
    // Half of what the column leaves free: a screen of 480 and a column of 300 give 90 above and
    // below. A column taller than the screen gets no spacers.
    const int32_t spacer = std::max((screen.height - columnHeight) / 2, 0);
    m_topSpacer->setBounds({0, 0}, {0, spacer});
    m_bottomSpacer->setBounds({0, 0}, {0, spacer});
    list->setLayoutSuspended(false);
    // The member already points to the new grid when the old one goes. On the first layout old is
    // null and the delete does nothing.
    GridLayout* old = m_listGrid;
    m_listGrid = list;
    delete old;
    Control::addChild(m_body, m_listGrid);
    m_header->setBounds({0, 0}, {width, m_header->height()});
    // The body takes what the header leaves of the column, so both heights together make up
    // columnHeight.
    m_body->setBounds({0, 0}, {width, std::max(columnHeight - m_header->height(), 1)});
    m_columnSize = {width, columnHeight};
    setAlignment(Align::FillWidth);
    // The buttons are registered before any focus is set, with Cancel after the page's own,
    // matching its place in the last row.
    registerPageButtons();
    registerFocusable(m_cancelButton);
    if (cancelFocused)
        Control::setFocus(m_cancelButton);
    else
        focusCurrent();
}

// Cancel is not one of the page's buttons, so it is caught before the base class sees it and
// reported as itemChosen with the cancel command.
void PopupMenuPanel::onButtonCommand(Control* button, ControlEvent& event)
{
    if (button && button == m_cancelButton) {
        event.attach(new ValueNotification(itemChosen, this, cancelCommand()));
        return;
    }
    PagedIconMenu::onButtonCommand(button, event);
}

// Falls back to Cancel when the base class finds nothing to focus, for instance on a page without
// a usable item.
bool PopupMenuPanel::focusCurrent()
{
    if (PagedIconMenu::focusCurrent())
        return true;
    return Control::setFocus(m_cancelButton);
}

// The title is held twice: placeButtons measures the one in the base class, the label draws its
// own, so both have to change together.
void PopupMenuPanel::setTitle(const os::String& title)
{
    PagedIconMenu::setTitle(title);
    m_titleLabel->setText(title);
}

const ImageKey& PopupMenuPanel::buttonImage() const
{
    return popupPicture(NamedImage::sm_popup_menu_button);
}

const ImageKey& PopupMenuPanel::buttonPressedImage() const
{
    return popupPicture(NamedImage::sm_popup_menu_button_p);
}

const ImageKey& PopupMenuPanel::buttonDisabledImage() const
{
    return popupPicture(NamedImage::sm_popup_menu_button_d);
}

bool PopupMenuPanel::acceptsFocus(const Control* control) const
{
    if (control && control == m_cancelButton)
        return !m_cancelButton->isDisabled() && !m_cancelButton->isHidden();
    return PagedIconMenu::acceptsFocus(control);
}

// Darkens the whole screen area before the children are painted; the other way round the menu
// itself would be dimmed too.
void PopupMenuPanel::paint(os::Canvas& canvas)
{
    const ControlSize screen = screenSize();
    canvas.darkenRect(gfx::Rect{0, 0, screen.width, screen.height});
    paintChildren(canvas);
}

}  // namespace ui
