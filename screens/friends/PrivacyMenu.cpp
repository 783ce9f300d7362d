/*
 * Fills a popup menu from one table of choices and turns the picked row's command back into a
 * privacy mode. The constructor adds a row for each table entry; while the menu runs,
 * onMenuCommand searches the same table and stores the mode, which the caller reads once the run
 * is over.
 */
#include "screens/friends/PrivacyMenu.h"

#include "os/text/Translator.h"
#include "skin/images/ImageNameRegistry.h"

namespace friends {

namespace {

// The registry's key of a skin picture by its file name; no picture when it has none.
const ImageKey& privacyPicture(const os::Char* fileName)
{
    const ImageNameRegistry& registry = ImageNameRegistry::instance();
    const int32_t index = registry.findByName(os::String(fileName));
    return index >= 0 ? registry.at(uint32_t(index)) : noImageKey();
}

struct PrivacyItem {
    const os::Char* caption;
    const os::Char* image;
    const os::Char* pressed;
    uint16_t command;
    uint32_t mode;
};

// Rows appear in this order. The mode is stored apart from the command because the two differ: the
// last row has command 4 but mode 0.
constexpr PrivacyItem privacyItems[] = {
    {u"Share my exact location", u"pm_friends_privacy_open.png", u"pm_friends_privacy_open_p.png",
     PrivacyMenu::exactCommand, 1},
    {u"Share rough location", u"pm_friends_privacy_open_rough.png", u"pm_friends_privacy_open_rough_p.png",
     PrivacyMenu::roughCommand, 3},
    {u"Do not share my location", u"pm_friends_privacy_closed.png", u"pm_friends_privacy_closed_p.png",
     PrivacyMenu::hiddenCommand, 0},
};

}

PrivacyMenu::PrivacyMenu(const os::String& title)
    : m_menu(*this, title, 0, true)
{
    for (const PrivacyItem& item : privacyItems) {
        const ImageKey& image = privacyPicture(item.image);
        m_menu.addItem(os::Translator::instance().translate(item.caption), image, privacyPicture(item.pressed), image,
                       item.command, false);
    }
}

PrivacyMenu::~PrivacyMenu() = default;

void PrivacyMenu::onMenuCommand(uint16_t command, uint8_t& close)
{
    (void)close;
    // A command that is not in the table leaves chosen and mode as they were.
    for (const PrivacyItem& item : privacyItems) {
        if (item.command == command) {
            m_chosen = true;
            m_mode = item.mode;
        }
    }
}

}
