/*
 * Drives the privacy menu without showing it: a test closes it or hands it a command number, then
 * reads whether something was chosen and which mode results. A new menu is built for each case, so
 * no choice carries over.
 */
#include "screens/friends/PrivacyMenu.h"

#include "TestApplication.h"
#include "support/Text.h"
#include "ui/SkinFixture.h"
#include "ui/menus/IconMenuPanel.h"

#include <gtest/gtest.h>

#include <string>

namespace privacymenutest {

class PrivacyMenuTest : public BuiltInSkinFixture {
protected:
    FakeHost host;
    HostScope scope {host};
};

TEST_F(PrivacyMenuTest, ItemsAndTheModeEachChooses)
{
    {
        friends::PrivacyMenu menu(os::String(u"Privacy"));
        std::string captions;
        for (uint32_t i = 0; i < menu.menu().panel().itemCount(); ++i)
            captions += utf8(menu.menu().panel().item(i).caption) + ";";
        EXPECT_EQ(captions, "Share my exact location;Share rough location;Do not share my location;");
        // Closed without a choice: nothing chosen, the mode not defined.
        menu.menu().close();
        EXPECT_FALSE(menu.chosen());
        EXPECT_EQ(menu.mode(), 2u);
    }
    // Commands 2, 3 and 4 give modes 1, 3 and 0, so no fixed offset links them. Commands 5 and 1,
    // just outside that range, count as no choice and leave mode 2.
    struct Case {
        uint16_t command;
        bool chosen;
        uint32_t mode;
    } cases[] = {{2, true, 1}, {3, true, 3}, {4, true, 0}, {5, false, 2}, {1, false, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        friends::PrivacyMenu menu(os::String(u"Privacy"));
        menu.menu().choose(c.command);
        EXPECT_EQ(menu.chosen(), c.chosen);
        EXPECT_EQ(menu.mode(), c.mode);
    }
}

}
