/*
 * Cuts a list of items into pages and makes the buttons for the page that starts at m_firstShown.
 * layout() drives the work: it measures an item, lets the subclass prepare, builds the page's
 * buttons, has the subclass place them and then lays out the controls. nextPage and previousPage
 * only move m_firstShown and the focus, so the new page appears with the next layout. Clicks
 * arrive through handleEvent and leave as notifications attached to the event. m_buttons and
 * m_commands run in parallel, and both are refilled for each page.
 */
#include "ui/menus/PagedIconMenu.h"

#include "skin/box/SkinBox.h"
#include "skin/images/ImageCache.h"
#include "skin/images/SkinDrawing.h"
#include "ui/Application.h"
#include "ui/controls/ControlEvent.h"
#include "ui/controls/ValueNotification.h"
#include "ui/widgets/Button.h"

#include <algorithm>

namespace ui {

PagedIconMenu::PagedIconMenu(ImageCache& cache, const os::String& title, uint8_t opacity, uint32_t colour,
                             uint32_t secondColour, uint32_t titleFont, uint32_t itemFont)
    : Control(nullptr, Align::FillBoth)
    , m_cache(cache)
    , m_titleFont(titleFont)
    , m_itemFont(itemFont)
    , m_title(title)
    , m_opacity(opacity)
    , m_colour(colour)
    , m_secondColour(secondColour)
{
    m_buttons.reserve(10);
}

PagedIconMenu::~PagedIconMenu()
{
    // Only the first word is written here; the store must still exist when the menu is destroyed.
    if (m_pageStore)
        m_pageStore[0] = m_firstShown;
}

// Takes ownership of both items. Either may be null, and buildPage then leaves that button out.
void PagedIconMenu::setNavigationItems(IconMenuItem* next, IconMenuItem* previous)
{
    m_nextItem.reset(next);
    m_previousItem.reset(previous);
}

void PagedIconMenu::addItem(const os::String& caption, const ImageKey& image, const ImageKey& pressedImage,
                            const ImageKey& disabledImage, uint16_t command, uint8_t disabled)
{
    auto* item = new IconMenuItem{command, disabled, image, pressedImage, disabledImage, caption};
    m_items.push_back(os::OwnedPtr<IconMenuItem>(item));
}

bool PagedIconMenu::focusCurrent()
{
    // The index is -1 when the focus was not on a page button, and it can lie past the end of a
    // shorter page.
    if (m_focusIndex < 0 || uint32_t(m_focusIndex) >= m_buttons.size())
        return false;
    return Control::setFocus(m_buttons[uint32_t(m_focusIndex)]);
}

void PagedIconMenu::setTitle(const os::String& title)
{
    m_title = title;
}

uint16_t PagedIconMenu::backCommand() const
{
    return m_firstShown > 0 ? previousPageCommand : m_backCommandId;
}

uint16_t PagedIconMenu::cancelCommand() const
{
    return m_cancelCommandId;
}

void PagedIconMenu::setPageStore(int32_t* store)
{
    m_pageStore = store;
    // The remembered pages belong to the position being left. The stored index is taken unchecked,
    // and buildPage sets it to 0 if it lies outside the items.
    m_pagesBefore.resize(0);
    if (store)
        m_firstShown = store[0];
}

void PagedIconMenu::onSkinChanged() {}

void PagedIconMenu::prepareLayout() {}

void PagedIconMenu::previousPage(bool refresh)
{
    const int32_t places = std::max(itemsPerPage(), 1);
    m_focusIndex = places - 1;
    // The page Next came from, while the way back is known; else the middle pages' step.
    while (!m_pagesBefore.empty() && m_pagesBefore[m_pagesBefore.size() - 1] >= m_firstShown)
        m_pagesBefore.resize(m_pagesBefore.size() - 1);
    // With 10 items and 5 places the pages start at 0, 4 and 7. On the last one the list holds 0
    // and 4, so the first step back gives 4 and the next gives 0.
    if (!m_pagesBefore.empty()) {
        m_firstShown = m_pagesBefore[m_pagesBefore.size() - 1];
        // Without a remembered page, any start below places goes to 0. With 5 places, 4 goes to 0,
        // and 7 goes back by 3 to 4.
        m_pagesBefore.resize(m_pagesBefore.size() - 1);
    } else if (m_firstShown + 1 - places < 1) {
        m_firstShown = 0;
    } else {
        // At least one item, or a menu with one or two places would never move back.
        m_firstShown -= std::max(places - 2, 1);
    }
    // The focus is set on the old page's buttons on purpose: buildPage reads m_focusIndex back
    // from whichever button has the focus.
    focusCurrent();
    if (refresh) {
        layout();
        if (os::Application* application = os::Application::instance())
            application->requestRedraw(true);
    }
}

void PagedIconMenu::nextPage(bool refresh)
{
    const int32_t before = m_firstShown;
    // Steps by the items on the page as built, without Previous and Next: four items and Next move
    // the start from 0 to 4. The minimum of 1 covers a page not built yet.
    m_firstShown += int32_t(std::max<uint32_t>(itemButtonCount(), 1));
    // Past the last item the menu wraps round to the first page, which has no page to return to.
    if (m_firstShown >= int32_t(m_items.size())) {
        m_firstShown = 0;
        m_pagesBefore.resize(0);
    } else {
        m_pagesBefore.push_back(before);
    }
    m_focusIndex = 0;
    focusCurrent();
    if (refresh) {
        layout();
        if (os::Application* application = os::Application::instance())
            application->requestRedraw(true);
    }
}

int32_t PagedIconMenu::indexOfButton(const Control* control) const
{
    for (uint32_t i = 0; i < m_buttons.size(); ++i)
        if (control && m_buttons[i] == control)
            return int32_t(i);
    return -1;
}

void PagedIconMenu::onButtonCommand(Control* button, ControlEvent& event)
{
    const int32_t index = indexOfButton(button);
    if (index < 0)
        return;
    const uint16_t command = m_commands[uint32_t(index)];
    // Navigation is recognised by command before anything else, so an item must not share a
    // command with Next or Previous.
    if (m_nextItem && command == m_nextItem->command) {
        // Without refresh the buttons stay as they are while the click is handled; the window lays
        // out when it receives the changed notification.
        nextPage(false);
        event.attach(new ControlNotification(changed, this));
    } else if (m_previousItem && command == m_previousItem->command) {
        previousPage(false);
        event.attach(new ControlNotification(changed, this));
    } else if (!m_buttons[uint32_t(index)]->isDisabled()) {
        event.attach(new ValueNotification(itemChosen, this, command));
    }
}

void PagedIconMenu::layout()
{
    // The first item stands for all of them. The height is set before prepareLayout and
    // itemsPerPage run, so the subclass can use it there.
    if (!m_items.empty())
        m_itemHeight = measureItem(*m_items[0], false).height;
    prepareLayout();
    buildPage();
    placeButtons();
    Control::layout();
}

bool PagedIconMenu::hasPreviousPage(int32_t)
{
    return m_firstShown > 0;
}

bool PagedIconMenu::hasMorePages(int32_t places, bool withPrevious)
{
    // Previous takes a place as an item does. With 10 items and 5 places, start 4 leaves 6 items
    // plus Previous, 7 in all, so Next is needed; start 7 leaves 3 plus 1, which fit.
    return int64_t(places) < int64_t(m_items.size()) - m_firstShown + (withPrevious ? 1 : 0);
}

void PagedIconMenu::registerPageButtons()
{
    for (Button* button : m_buttons)
        registerFocusable(button);
}

// The only place that fills the two lists, which keeps m_commands[i] the command of m_buttons[i].
void PagedIconMenu::addButton(const IconMenuItem& item)
{
    m_buttons.push_back(createButton(item));
    m_commands.push_back(item.command);
}

void PagedIconMenu::buildPage()
{
    // Remembers the focused place before the old buttons are dropped, so the focus can return to
    // it below. On the first build there are none, and the index stays as it was.
    if (!m_buttons.empty()) {
        Control* focused = getFocused();
        m_focusIndex = indexOfButton(focused);
    }
    const int32_t count = int32_t(m_items.size());
    if (m_firstShown < 0 || m_firstShown >= count) {
        m_firstShown = 0;
        m_pagesBefore.resize(0);
    }
    // Fewer than one place still shows the item at the first shown index.
    const int32_t places = std::max(itemsPerPage(), 1);
    // Settled before withNext, whose count depends on whether Previous takes a place.
    bool withPrevious = hasPreviousPage(places) && m_previousItem;
    bool withNext = hasMorePages(places, withPrevious) && m_nextItem;
    // Drops only the pointers, as the buttons belong to the subclass's layout.
    m_buttons.resize(0);
    m_commands.resize(0);
    if (count == 0)
        return;
    addButton(*m_items[uint32_t(m_firstShown)]);
    int32_t left = places - 1;
    int32_t i = m_firstShown + 1;
    // The last places are kept for navigation. With 10 items, 5 places and start 4 this gives
    // items 4, 5 and 6, then Previous and Next. With two places Next takes the only spare one, and
    // going back is left to the back command.
    while (i < count && left > 0) {
        if (left == 2 && withPrevious && withNext) {
            addButton(*m_previousItem);
            withPrevious = false;
        } else if (left == 1 && withNext) {
            addButton(*m_nextItem);
            withNext = false;
        } else if (left == 1 && withPrevious) {
            addButton(*m_previousItem);
            withPrevious = false;
        } else {
            addButton(*m_items[uint32_t(i++)]);
        }
        --left;
    }
    // Reached when the items run out early: start 7 gives items 7, 8 and 9, then Previous, and the
    // fifth place stays empty.
    if (withPrevious && left > 0) {
        addButton(*m_previousItem);
        --left;
    }
    if (withNext && left > 0)
        addButton(*m_nextItem);
    focusCurrent();
}

Button* PagedIconMenu::createButton(const IconMenuItem& item)
{
    Button* button = Button::create(nullptr, m_cache, item.caption, buttonImage(), &buttonPressedImage(),
                                    &buttonDisabledImage(), item.image, &item.pressedImage, &item.disabledImage,
                                    m_itemFont);
    button->setAlignment(Align::FillBoth);
    // Read once, when the button is made; setItemDisabled therefore changes both the item and a
    // button already shown.
    button->setDisabled(item.disabled != 0);
    return button;
}

ControlSize PagedIconMenu::measureItem(const IconMenuItem& item, bool compact)
{
    // Measured over the picture its button stands on: the item's own when that stretches
    // (Button::create makes it the background), else the menu's plate with the icon in it.
    SkinBox box(ImageSize{1, 1});
    const bool ownBackground = imageKeyBox(m_cache, box, item.image, {1, 1}) && box.stretchable != 0;
    return Button::measure(m_cache, ownBackground ? item.image : buttonImage(), item.caption, m_itemFont, compact, 0);
}

bool PagedIconMenu::acceptsFocus(const Control* control) const
{
    // Buttons leave the focus to their containers: a page button takes it while it is
    // enabled and shown.
    const int32_t index = indexOfButton(control);
    if (index < 0)
        return false;
    const Button* button = m_buttons[uint32_t(index)];
    return !button->isDisabled() && !button->isHidden();
}

void PagedIconMenu::handleEvent(ControlEvent& event)
{
    // The controls get the event first. Only when they handled it and the last notification is a
    // click does the sender count as a pressed button.
    Control::handleEvent(event);
    if (event.handled) {
        ControlNotification* last = event.lastNotification();
        if (last && last->code == ControlNotification::clicked)
            onButtonCommand(last->sender, event);
        return;
    }
    if (event.type == ControlEvent::Key && event.key >= firstArrowKey && event.key <= lastArrowKey)
        event.handled = 1;
}

void PagedIconMenu::setItemDisabled(uint16_t command, uint8_t disabled)
{
    for (uint32_t i = 0; i < m_buttons.size(); ++i)
        if (m_commands[i] == command)
            m_buttons[i]->setDisabled(disabled != 0);
    // The items are updated too, or the state would be lost when the next layout makes new
    // buttons. Every item with the command changes, not just the first.
    for (os::OwnedPtr<IconMenuItem>& item : m_items)
        if (item->command == command)
            item->disabled = disabled;
}

uint32_t PagedIconMenu::itemButtonCount() const
{
    uint32_t count = 0;
    for (uint16_t command : m_commands) {
        const bool navigation = (m_nextItem && command == m_nextItem->command) ||
                                (m_previousItem && command == m_previousItem->command);
        count += navigation ? 0 : 1;
    }
    return count;
}

// Looks at the items of all pages, not just the shown ones; gives 0 for an empty menu.
int32_t PagedIconMenu::maxItemWidth(bool compact)
{
    int32_t widest = 0;
    for (os::OwnedPtr<IconMenuItem>& item : m_items)
        widest = std::max(widest, measureItem(*item, compact).width);
    return widest;
}

}  // namespace ui
