/*
 * Stores the items of an icon menu and makes its title-bar buttons on demand. The button calls may
 * be repeated: each one records the new command, then returns the button that is already there or
 * makes it.
 */
#include "ui/IconMenuPanel.h"

#include "os/text/Translator.h"
#include "skin/images/ImageNameRegistry.h"
#include "ui/layout/GridLayout.h"
#include "ui/widgets/Button.h"

namespace ui {

namespace {

constexpr uint32_t iconMenuButtonFont = 21;

}  // namespace

IconMenuPanel::IconMenuPanel(const os::String& title)
    : Screen(title, true, true, true)
{
}

void IconMenuPanel::addItem(const os::String& caption, const ImageKey& normal, const ImageKey& pressed,
                            const ImageKey& disabledImage, uint16_t command, bool disabled)
{
    m_items.push_back(os::OwnedPtr<Item>(new Item{command, uint8_t(disabled), normal, pressed, disabledImage, caption}));
}

void IconMenuPanel::setItemDisabled(uint16_t command, bool disabled)
{
    // Goes on after a match, because several items may share one command.
    for (os::OwnedPtr<Item>& item : m_items)
        if (item->command == command)
            item->disabled = disabled;
}

Button* IconMenuPanel::backButton(uint16_t command)
{
    m_backCommand = command;
    if (!leftButton())
        addBackOrCancelButton(true);
    return leftButton();
}

Button* IconMenuPanel::mapOrExitButton(uint16_t command, bool exit)
{
    m_rightCommand = command;
    // A button that already exists is returned whatever exit says, so the flag matters only on the
    // first call.
    if (rightButton())
        return rightButton();
    if (m_exitButton)
        return m_exitButton;
    if (!exit)
        return addMapOrOkButton(true);
    auto* button = m_exitButton = new Button(nullptr, cache(), os::Translator::instance().translate(u"Exit"),
                              namedImage(NamedImage::tm_exit_program), &namedImage(NamedImage::tm_exit_program_p),
                              nullptr, iconMenuButtonFont);
    // The Exit button is placed in the title grid by hand, at column 2 of row 0, so the page has
    // to be laid out again for it to get its place.
    GridLayout::addChild(titleGrid(), button, 2, 0);
    root()->layout();
    return button;
}

void IconMenuPanel::addControlsAboveIcons() {}

}  // namespace ui
