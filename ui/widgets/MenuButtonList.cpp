/*
 * Pairs each button pointer with a command word and turns a click on that button into a command
 * notification. addButton enters a button both here and among the control's children, and
 * onChildRemoved drops the entry again, so that layout and the command lookups do not use a
 * removed child. layout measures the visible buttons first, then places them in cells of one size
 * and sets the control's own size from the result.
 */
#include "ui/widgets/MenuButtonList.h"

#include "skin/images/ImageNameRegistry.h"
#include "ui/Dispatcher.h"
#include "ui/widgets/Button.h"

#include <algorithm>

namespace ui {

namespace {

constexpr uint32_t menuButtonFont = 10;

}  // namespace

MenuButtonList::MenuButtonList(Control* parent, ImageCache& cache, uint32_t alignment)
    : Control(parent, alignment)
    , m_cache(cache)
{
    m_buttons.reserve(10);
}

MenuButtonList::~MenuButtonList()
{
    m_buttons.resize(0);
}

Button* MenuButtonList::addMenuButton(const os::String& caption, const ImageKey& icon, const ImageKey* pressedIcon,
                                      uint16_t command)
{
    // Created without a parent, because addButton attaches it.
    Button* button = Button::create(nullptr, m_cache, caption, namedImage(NamedImage::sm_menu_button),
                                    &namedImage(NamedImage::sm_menu_button_p), icon, pressedIcon, menuButtonFont);
    addButton(button, command);
    return button;
}

void MenuButtonList::addButton(Button* button, uint16_t command)
{
    if (!button)
        return;
    button->setAlignment(Align::FillWidth);
    m_buttons.push_back(Entry{button, command});
    Control::addChild(this, button);
}

bool MenuButtonList::commandOf(const Control* button, uint16_t& command) const
{
    for (const Entry& entry : m_buttons) {
        if (entry.button == button) {
            command = entry.command;
            return true;
        }
    }
    return false;
}

void MenuButtonList::onChildRemoved(Control* child)
{
    // Runs backwards so that an erase shifts only entries already visited; testing before the
    // decrement keeps an empty list from entering the loop with a wrapped index.
    for (uint32_t i = m_buttons.size(); i-- > 0;)
        if (m_buttons[i].button == child)
            m_buttons.erase(i);
}

void MenuButtonList::layout()
{
    const os::ScreenSize screen = os::Dispatcher::screenSize();
    const int32_t x = origin().x;
    const int32_t y = origin().y;
    const int32_t w = width();
    bool twoColumns = screen.width > screen.height;
    os::Vector<ControlSize> sizes;
    for (const Entry& entry : m_buttons) {
        ControlSize size;
        if (!entry.button->isHidden()) {
            size = Button::measure(m_cache, entry.button->normalImage(), entry.button->caption(),
                                   entry.button->fontIndex(), false, 0);
            // One visible button wider than half is enough to force a single column. The half is
            // rounded down: at w = 401 it is 200, so a width of 201 is too much.
            if (size.width > w / 2)
                twoColumns = false;
        }
        // Hidden buttons get a default size too, so that sizes and m_buttons share their indexes.
        sizes.push_back(size);
    }
    int32_t cellWidth = twoColumns ? w / 2 : w;
    int32_t cellHeight = 0;
    for (uint32_t i = 0; i < m_buttons.size(); ++i) {
        if (m_buttons[i].button->isHidden())
            continue;
        cellWidth = std::max(cellWidth, sizes[i].width);
        cellHeight = std::max(cellHeight, sizes[i].height);
    }
    // k counts the visible buttons and so picks the column; with two columns, row moves on only
    // after a right-hand cell is filled.
    int32_t k = 0;
    int32_t row = 0;
    for (uint32_t i = 0; i < m_buttons.size(); ++i) {
        Button* button = m_buttons[i].button;
        if (button->isHidden())
            continue;
        const int32_t top = int32_t(int64_t(y) + int64_t(row) * cellHeight);
        if (!twoColumns) {
            button->setBounds({x, top}, {cellWidth, cellHeight});
            ++row;
        } else if (k % 2 == 0) {
            const bool last = i + 1 == m_buttons.size();
            button->setBounds({x, top}, {last ? 2 * cellWidth : cellWidth, cellHeight});
        } else {
            button->setBounds({x + cellWidth, top}, {cellWidth, cellHeight});
            ++row;
        }
        ++k;
    }
    // Five visible buttons in two columns give 5 / 2 + 5 % 2 = 3 rows.
    const int32_t rows = twoColumns ? k / 2 + k % 2 : k;
    setSizeDirectly({twoColumns ? 2 * cellWidth : cellWidth, int32_t(int64_t(cellHeight) * rows)});
}

void MenuButtonList::handleEvent(ControlEvent& event)
{
    Control::handleEvent(event);
    // Handling the event may have removed this list, so the check comes before any member is used.
    if (event.wasRemoved(this) || !event.handled)
        return;
    ControlNotification* last = event.lastNotification();
    if (!last || last->code != ControlNotification::clicked)
        return;
    uint16_t command = noCommand;
    bool found = false;
    // With no break, the last matching entry wins if a button was added twice, while commandOf
    // answers the first.
    for (const Entry& entry : m_buttons) {
        if (entry.button == last->sender) {
            command = entry.command;
            found = true;
        }
    }
    if (!found)
        return;
    // attach runs the press-feedback hook unless the event already has.
    event.attach(new MenuCommandNotification(commandNotification, this, command));
}

void MenuButtonList::onClick(ControlEvent& event)
{
    event.handled = 1;
}

void MenuButtonList::onPress(ControlEvent& event)
{
    event.handled = 1;
}

void MenuButtonList::onRelease(ControlEvent& event)
{
    event.handled = 1;
}

}  // namespace ui
