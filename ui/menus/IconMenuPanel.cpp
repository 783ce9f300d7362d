/*
 * Lays out a menu of icon buttons under a title bar, either in pages or as one scrolling grid.
 * itemsPerPage works out the columns, the compact mode and the content height from the skin's
 * values or the space available, and placeButtons then uses those results to fill a new grid and
 * hand it to the scroll view. Back and map or exit buttons are made on request without a parent
 * and join the title grid in prepareLayout. Focus is noted there before the page is built and
 * given back once the new buttons are in place.
 */
#include "ui/menus/IconMenuPanel.h"

#include "os/text/Translator.h"
#include "skin/SkinStyle.h"
#include "skin/box/SkinBox.h"
#include "skin/images/ImageNameRegistry.h"
#include "skin/images/SkinDrawing.h"
#include "ui/controls/ControlEvent.h"
#include "ui/controls/ValueNotification.h"
#include "ui/layout/GridLayout.h"
#include "ui/layout/MarginPanel.h"
#include "ui/lists/ScrollView.h"
#include "ui/widgets/Button.h"
#include "ui/widgets/DialogBackground.h"
#include "ui/widgets/ImagePanel.h"
#include "ui/widgets/Label.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

constexpr uint32_t titleButtonFont = 21;

const ImageKey& menuPicture(NamedImage name)
{
    return namedImage(name);
}

os::String menuText(const os::Char* text)
{
    return os::Translator::instance().translate(text);
}

}  // namespace

// Reads the current skin anew on each call, so a skin change needs no cached value reset. Zero
// columns or rows mean that the skin sets none and the count is computed from sizes.
IconMenuPanel::StyleValues IconMenuPanel::styleValues() const
{
    const bool subMenu = m_subMenu != 0;
    StyleValues values;
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    if (!style)
        return values;
    const auto& layout = style->data().layout;
    // Capped while still unsigned, since a value above INT32_MAX would turn negative in the
    // conversion.
    values.columns = int32_t(std::min<uint32_t>(subMenu ? layout.menuColumns : layout.mainMenuColumns, 1u << 16));
    const float rows = subMenu ? layout.menuRows : layout.mainMenuRows;
    // Rows may have a fraction, which itemsPerPage uses. Infinity and NaN become 0, as converting
    // them to an integer later would be undefined.
    values.rows = std::isfinite(rows) ? std::clamp(rows, 0.0f, 65536.0f) : 0.0f;
    values.horizontalMargin = int32_t(std::min<uint32_t>(layout.horizontalMargin, 1u << 16));
    values.bottomMargin = int32_t(std::min<uint32_t>(layout.bottomMargin, 1u << 16));
    return values;
}

IconMenuPanel::IconMenuPanel(ImageCache& cache, const os::String& title, bool scrolling, int32_t* pageStore,
                             bool subMenu, uint8_t opacity, uint32_t colour, uint32_t secondColour,
                             uint32_t titleFont, uint32_t itemFont, int32_t extraValue, uint32_t thirdColour)
    : PagedIconMenu(cache, title, opacity, colour, secondColour, titleFont, itemFont)
    , m_scrolling(scrolling)
    , m_extraValue(extraValue)
    , m_thirdColour(thirdColour)
    , m_subMenu(subMenu)
{
    setNavigationItems(new IconMenuItem{nextCommand, 0, menuPicture(NamedImage::sm_next), menuPicture(NamedImage::sm_next_p),
                                        menuPicture(NamedImage::sm_next), menuText(u"Next")},
                       new IconMenuItem{previousCommand, 0, menuPicture(NamedImage::sm_prev), menuPicture(NamedImage::sm_prev_p),
                                        menuPicture(NamedImage::sm_prev), menuText(u"Previous")});
    // The store needs at least two slots, because the scroll offset goes into slot 1. A store
    // passed by the caller must outlive the panel; it lets a later panel take up the same
    // position.
    setPageStore(pageStore ? pageStore : m_ownPageStore);

    new DialogBackground(this, cache, false);
    m_contentInset = new MarginPanel(this, Align::FillBoth, 0, 0, 0);
    m_scrollView = new ScrollView(m_contentInset, ScrollViewContext{cache}, false, false);
    m_scrollView->setAlignment(Align::FillBoth);
    m_mainGrid = new GridLayout(this, 0, 0, Align::FillBoth);
    m_titlePanel = new ImagePanel(nullptr, cache, menuPicture(NamedImage::dlg_title), true);
    m_titlePanel->setAlignment(Align::FillWidth);
    GridLayout::addChild(m_mainGrid, m_titlePanel, 0, 0);
    // Row 1 stays empty for the content and takes the height below the title bar.
    GridLayout::addChild(m_mainGrid, nullptr, 0, 1);
    m_titleGrid = new GridLayout(m_titlePanel, 0, 0, Align::FillWidth);
    const SkinBox& box = m_titlePanel->box();
    m_titleLabel = new Label(nullptr, cache, title, 0, box.textAlignFlags() | Align::FillWidth, titleFont,
                             box.colours[0].corner, true, nullptr, false);
    // Made without a height, the label takes the height of its line.
    m_titleLabel->setAutoHeight(true);
    // The label takes column 1 so that columns 0 and 2 stay free for the back and the map or exit
    // button.
    GridLayout::addChild(m_titleGrid, m_titleLabel, 1, 0);
}

IconMenuPanel::~IconMenuPanel()
{
    // Title buttons never placed (no layout ran) are still ours.
    if (m_backButton && !m_backButton->parent())
        delete m_backButton;
    if (m_mapOrExitButton && !m_mapOrExitButton->parent())
        delete m_mapOrExitButton;
}

Button* IconMenuPanel::backButton(uint16_t command)
{
    // The command is replaced on every call, though the button is made once.
    setBackCommand(command);
    if (!m_backButton) {
        m_backButton = Button::create(nullptr, cache(), menuText(u"Back"), menuPicture(NamedImage::tm_back),
                                      &menuPicture(NamedImage::tm_back_p), &menuPicture(NamedImage::tm_back_d),
                                      menuPicture(NamedImage::tm_back), &menuPicture(NamedImage::tm_back_p),
                                      &menuPicture(NamedImage::tm_back_d), titleButtonFont);
    }
    return m_backButton;
}

Button* IconMenuPanel::mapOrExitButton(uint16_t command, bool exit)
{
    // Unlike backButton, a later call changes nothing: the first command and the first choice
    // between exit and map stay.
    if (m_mapOrExitButton)
        return m_mapOrExitButton;
    setCancelCommand(command);
    const ImageKey& normal = menuPicture(exit ? NamedImage::tm_exit_program : NamedImage::tm_map);
    const ImageKey& pressed = menuPicture(exit ? NamedImage::tm_exit_program_p : NamedImage::tm_map_p);
    m_mapOrExitButton = Button::create(nullptr, cache(), menuText(exit ? u"Exit" : u"Map"), normal, &pressed, normal,
                                       &pressed, titleButtonFont);
    return m_mapOrExitButton;
}

void IconMenuPanel::saveScrollPosition()
{
    if (int32_t* store = pageStore())
        store[1] = m_scrollView->scrollOffset();
}

void IconMenuPanel::restoreScrollPosition()
{
    int32_t* store = pageStore();
    if (store && m_scrollView->scrollOffset() != store[1])
        m_scrollView->scrollTo(store[1]);
}

void IconMenuPanel::setTitle(const os::String& title)
{
    PagedIconMenu::setTitle(title);
    m_titleLabel->setText(title);
}

void IconMenuPanel::onSkinChanged()
{
    // The new picture has to be set first, because the label's alignment and colour are read from
    // the box that belongs to it.
    m_titlePanel->setImage(menuPicture(NamedImage::dlg_title), -1.0f, -1.0f);
    const SkinBox& box = m_titlePanel->box();
    m_titleLabel->setAlignment(box.textAlignFlags() | Align::FillWidth);
    m_titleLabel->setColours(Label::Colours{box.colours[0].corner, 0, 0});
    layout();
}

void IconMenuPanel::prepareLayout()
{
    // Noted before the page is built: building it may hand the focus to a title button
    // while the new page buttons are not yet in the tree.
    m_mapFocused = m_mapOrExitButton && m_mapOrExitButton->isFocused();
    m_backFocused = m_backButton && m_backButton->isFocused();
    // A count of 1 means that the title grid holds just the label. Once a button has been added
    // the count is higher, so later layouts do not add it twice.
    if (m_titleGrid->childCount() != 1)
        return;
    if (m_backButton)
        GridLayout::addChild(m_titleGrid, m_backButton, 0, 0);
    if (m_mapOrExitButton)
        GridLayout::addChild(m_titleGrid, m_mapOrExitButton, 2, 0);
    m_mainGrid->layout();
}

int32_t IconMenuPanel::availableHeight() const
{
    // Before the first layout the parent's height stands in for the panel's.
    int32_t height = width() > 0 ? this->height() : (parent() ? parent()->height() : 0);
    // With a height of 480, a title of 60 and a bottom margin of 20, 400 is left. A panel smaller
    // than its title gives 0, not a negative height.
    return std::max(height - m_titlePanel->height() - styleValues().bottomMargin, 0);
}

bool IconMenuPanel::stretchesBothWays() const
{
    // Each item's button stands on its own picture when that stretches (Button::create),
    // else on the menu's plate.
    auto stretchOf = [this](const ImageKey& key) {
        SkinBox box(ImageSize{1, 1});
        imageKeyBox(cache(), box, key, {1, 1});
        return box.stretchable;
    };
    const uint32_t plate = stretchOf(buttonImage());
    bool wide = false, tall = false;
    for (uint32_t i = 0; i < itemCount(); ++i) {
        const uint32_t own = stretchOf(item(i).image);
        // Bit 1 stands for stretching in width and bit 2 for height. The two may come from
        // different items: one wide and one tall picture together are enough. A menu without items
        // gives false.
        const uint32_t bits = own ? own : plate;
        wide = wide || (bits & 1);
        tall = tall || (bits & 2);
    }
    return wide && tall;
}

// A count from the skin wins outright. Otherwise as many columns as fit the widest item are taken
// and then cut down, so that few items are not spread too thinly.
int32_t IconMenuPanel::columnCount(int32_t maxWidth, int32_t available)
{
    const StyleValues style = styleValues();
    if (style.columns > 0)
        return style.columns;
    int32_t columns = std::max(width(), 0) / std::max(maxWidth, 1);
    const int32_t rows = available / std::max(itemHeight(), 1);
    const bool both = stretchesBothWays();
    // Halves the columns, rounding up, when over half the cells would be empty. With 8 columns, 4
    // rows and 10 items, 32 is more than 20, so 4 columns remain. The product is taken in 64 bits
    // so that it cannot overflow.
    if (both && int64_t(columns) * rows > 2 * int64_t(itemCount()))
        columns = (columns + 1) / 2;
    columns = std::max(columns, 1);
    if (columns > 4 && !both)
        columns = 4;
    return columns;
}

// Adds nothing here. Rows put into the grid at this point stand above the items, since
// placeButtons starts at the grid's row count after this call.
void IconMenuPanel::addLeadingRows(GridLayout&) {}

int32_t IconMenuPanel::itemsPerPage()
{
    m_compact = 0;
    const StyleValues style = styleValues();
    const int32_t available = availableHeight();
    // A fractional row count is cut to whole rows, 3.5 to 3, and at least one row is kept so the
    // divisions below are defined.
    const int32_t rows = std::max(style.rows > 0.0f ? int32_t(style.rows) : available / std::max(itemHeight(), 1), 1);
    m_columns = columnCount(maxItemWidth(false), available);
    // The items do not fit at full width, so the columns are counted again with the compact item
    // width. m_compact carries the choice to placeButtons.
    if (int64_t(m_columns) * rows < int64_t(itemCount())) {
        m_compact = 1;
        m_columns = columnCount(maxItemWidth(true), available);
    }
    m_columns = std::max(m_columns, 1);
    if (!m_scrolling)
        return int32_t(std::min<int64_t>(int64_t(m_columns) * rows, INT32_MAX));
    const int32_t count = int32_t(itemCount());
    // Rounds up without a floating step: 10 items in 4 columns need (10 - 1) / 4 + 1 = 3 rows.
    const int32_t needed = count == 0 ? 0 : (count - 1) / m_columns + 1;
    if (needed > rows) {
        // The fraction makes part of the next row show at the lower edge. With 400 available, 3.5
        // rows in the skin and 5 needed, the content is 400 * 5 / 3.5 = 571 high, so three and a
        // half rows fill the view.
        const float fraction = style.rows > 0.0f ? style.rows - std::floor(style.rows) : 0.0f;
        m_contentHeight = int32_t(float(available) * float(needed) / (float(rows) + fraction));
    } else {
        // Rows keep their normal height when they all fit: 2 needed out of 4 in a height of 400
        // give 200.
        m_contentHeight = int32_t(int64_t(available) * needed / rows);
    }
    // When scrolling, all items form a single page; an empty menu still reports 1, so the page
    // size is not zero.
    return std::max(count, 1);
}

void IconMenuPanel::placeButtons()
{
    const StyleValues style = styleValues();
    m_contentInset->setMargins(style.horizontalMargin, 0, 0);
    // Copied first, as the flags are needed after the focus has moved further down.
    const bool mapFocused = m_mapFocused;
    const bool backFocused = m_backFocused;
    const ControlSize panel{std::max(width(), 1), std::max(height(), 1)};
    const int32_t available = availableHeight();

    auto* grid = new GridLayout(nullptr, 0, 0, Align::FillBoth);
    // Held back while the grid is filled, so that it is not laid out half full.
    grid->setLayoutSuspended(true);
    // Repeats the count with the width mode chosen by itemsPerPage, which must have run before for
    // m_compact and m_contentHeight to be current.
    m_columns = std::max(columnCount(maxItemWidth(m_compact != 0), available), 1);
    addLeadingRows(*grid);
    const uint32_t leading = grid->rowCount();
    const os::Vector<Button*>& pageButtons = buttons();
    for (uint32_t i = 0; i < pageButtons.size(); ++i) {
        pageButtons[i]->setAlignment(Align::FillBoth);
        // Fills row by row: with 4 columns and 1 leading row, button 6 lands in column 2 of row 2.
        GridLayout::addChild(grid, pageButtons[i], i % uint32_t(m_columns), leading + i / uint32_t(m_columns));
    }
    setSizeDirectly(panel);
    grid->setLayoutSuspended(false);
    m_buttonGrid = grid;
    m_scrollView->setContent(grid);
    registerPageButtons();
    if (m_backButton)
        registerFocusable(m_backButton);
    if (m_mapOrExitButton)
        registerFocusable(m_mapOrExitButton);
    focusCurrent();
    // focusCurrent prefers a page item, so a title button that had the focus before the rebuild
    // gets it back here.
    if (mapFocused)
        Control::setFocus(m_mapOrExitButton);
    else if (backFocused)
        Control::setFocus(m_backButton);
    // When scrolling, the grid may be taller than the view, which leaves something to scroll;
    // otherwise it takes exactly the available height.
    grid->setBounds({0, 0}, {panel.width, m_scrolling ? m_contentHeight : available});
}

void IconMenuPanel::onButtonCommand(Control* button, ControlEvent& event)
{
    // The null test matters: a title button that was never made is null too and would match a null
    // sender.
    if (button && button == m_backButton) {
        event.attach(new ValueNotification(itemChosen, this, backCommand()));
        return;
    }
    if (button && button == m_mapOrExitButton) {
        event.attach(new ValueNotification(itemChosen, this, cancelCommand()));
        return;
    }
    PagedIconMenu::onButtonCommand(button, event);
}

bool IconMenuPanel::focusCurrent()
{
    // A page item comes first, then map or exit, then back; false means that none of them could be
    // tried or took the focus.
    if (PagedIconMenu::focusCurrent())
        return true;
    if (m_mapOrExitButton)
        return Control::setFocus(m_mapOrExitButton);
    if (m_backButton)
        return Control::setFocus(m_backButton);
    return false;
}

bool IconMenuPanel::acceptsFocus(const Control* control) const
{
    // Title buttons are judged by their own state and not passed to the base class; a null control
    // does go there.
    if (control && (control == m_backButton || control == m_mapOrExitButton))
        return !control->isDisabled() && !control->isHidden();
    return PagedIconMenu::acceptsFocus(control);
}

const ImageKey& IconMenuPanel::buttonImage() const
{
    return menuPicture(NamedImage::sm_menu_button);
}

const ImageKey& IconMenuPanel::buttonPressedImage() const
{
    return menuPicture(NamedImage::sm_menu_button_p);
}

const ImageKey& IconMenuPanel::buttonDisabledImage() const
{
    return menuPicture(NamedImage::sm_menu_button_d);
}

}  // namespace ui
