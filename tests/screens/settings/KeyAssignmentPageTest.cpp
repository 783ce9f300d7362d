// The key assignment page over the real binding table and the KeyBinds setting on a fresh
// device root, on the built-in skin. Keys come through the dispatcher in modal runs; the
// popup menus are answered by the test through the page's own command entry. What the
// page saved is read back by a fresh binding table after the settings file was read again.

#include "screens/settings/KeyAssignmentPage.h"

#include "screens/map/KeyBindings.h"

#include "gfx/Canvas.h"
#include "ui/controls/ControlEvent.h"
#include "ui/lists/ListView.h"
#include "os/core/ByteBuffer.h"
#include "os/formats/SettingsFile.h"
#include "ui/menus/PopupMenu.h"
#include "ui/settings/Settings.h"
#include "ui/settings/SettingsRegistry.h"
#include "ui/widgets/Button.h"

#include "support/ModalPageTest.h"
#include "support/Text.h"
#include "support/Tools.h"
#include "tests/ui/GoldenPicture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

namespace keyassignmentpagetest {

using settings::KeyCommand;
using settings::KeyMenuItem;

constexpr int32_t upKey = 5;
constexpr int32_t tabKey = 7;
constexpr uint32_t upCode = 38;
constexpr uint32_t tabCode = 9;

class KeyAssignmentPageTest : public test_support::ModalPageTest {
protected:
    void SetUp() override
    {
        test_support::ModalPageTest::SetUp();
        // The setting outlives a test; each starts from the default table.
        Settings::instance().KeyBinds.set(os::ByteBuffer());
        bindings = std::make_unique<KeyBindings>(&Settings::instance().KeyBinds);
        bindings->initKeyNames();
    }
    void TearDown() override
    {
        bindings.reset();
        test_support::ModalPageTest::TearDown();
    }
    settings::KeyAssignmentContext context()
    {
        settings::KeyAssignmentContext c;
        c.bindings = bindings.get();
        c.askYesNo = [this](const os::String& question) {
            questions.push_back(utf8(question));
            if (answers.empty())
                return false;
            const bool answer = answers.front();
            answers.pop_front();
            return answer;
        };
        c.runMenu = [this](ui::PopupMenu&) { ++menus; };
        return c;
    }
    // The bindings as the settings file holds them: the KeyBinds line read by crudini,
    // parsed by the store and decoded by a fresh table.
    std::vector<KeyBinding> storedBindings()
    {
        const std::string text = crudini("KeyBinds");
        os::ByteBuffer value;
        EXPECT_TRUE(SettingsRegistry::instance()->store().parseBinary(os::String(u"KeyBinds"), value,
                                                                      wide(text), nullptr))
            << text;
        KeyBindings fresh(nullptr);
        fresh.initKeyNames();
        std::vector<KeyBinding> out;
        EXPECT_TRUE(fresh.decode(value, out)) << text;
        return out;
    }
    void choose(settings::KeyAssignmentPage& page, int32_t row)
    {
        page.model().setSelectedIndex(row);
        page.onNotify(page.list(), ui::ControlNotification(ui::ListView::itemChosen, page.list()));
    }
    void press(uint32_t code)
    {
        app->dispatcher().keyDown(code);
        app->dispatcher().keyUp(code);
    }

    std::unique_ptr<KeyBindings> bindings;
    std::deque<bool> answers;
    std::vector<std::string> questions;
    int menus = 0;
};

TEST_F(KeyAssignmentPageTest, TheOverviewListsOnlyBoundActionsAndEditsNothing)
{
    bindings->keyBindings()[12].key = upKey + 1;  // "Left" moved onto a plain action as well
    settings::KeyAssignmentPage page(cache, context(), false);
    EXPECT_EQ(page.model().actions(), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 12, 33}));
    EXPECT_EQ(page.menuButton(), nullptr);
    EXPECT_NE(page.mapButton(), nullptr);
    const std::vector<KeyBinding> before = bindings->keyBindings();
    for (int32_t row = 0; row < page.model().itemCount(); ++row) {
        choose(page, row);
        EXPECT_TRUE(page.actionMenuItems().empty());
    }
    EXPECT_EQ(menus, 0);
    for (KeyCommand command : {KeyCommand::Assign, KeyCommand::Restore, KeyCommand::Delete, KeyCommand::RestoreAll})
        EXPECT_FALSE(page.runCommand(command));
    page.showPageMenu();
    EXPECT_EQ(menus, 0);
    EXPECT_FALSE(page.isCapturing());
    EXPECT_EQ(bindings->keyBindings(), before);
}

TEST_F(KeyAssignmentPageTest, RowsNameTheActionAndTheKeyCap)
{
    settings::KeyAssignmentPage page(cache, context(), true);
    ASSERT_EQ(page.model().itemCount(), KeyBindings::actionCount);
    EXPECT_NE(page.menuButton(), nullptr);
    EXPECT_EQ(utf8(page.model().keyCapText(KeyBindings::LeftSoftButton)), "Soft\nLeft");
    EXPECT_EQ(utf8(page.model().keyCapText(KeyBindings::NextPage)), "Tab");
    EXPECT_EQ(utf8(page.model().keyCapText(7)), "");
    EXPECT_EQ(utf8(settings::KeyAssignmentListModel::actionTitle(49)), "Turn on/off traffic jams");
    EXPECT_EQ(utf8(settings::KeyAssignmentListModel::actionTitle(KeyBindings::actionCount)),
              "<Description is not defined>");
    EXPECT_TRUE(page.capturePanel()->isHidden());
    EXPECT_TRUE(page.capturePanel()->isDisabled());
}

TEST_F(KeyAssignmentPageTest, TheActionMenuOffersWhatTheBindingAllows)
{
    bindings->keyBindings()[20].key = tabKey;
    bindings->keyBindings()[KeyBindings::NextPage].key = -1;
    settings::KeyAssignmentPage page(cache, context(), true);
    struct Case {
        int32_t action;
        std::vector<KeyMenuItem> items;
    };
    const auto item = [](KeyCommand command, bool disabled) { return KeyMenuItem{command, disabled}; };
    const Case cases[] = {
        // Fixed: no menu at all.
        {KeyBindings::Up, {}},
        {KeyBindings::RightSoftButton, {}},
        // Tab taken away from its default: Restore offered, nothing to delete.
        {KeyBindings::NextPage,
         {item(KeyCommand::Assign, false), item(KeyCommand::Restore, false), item(KeyCommand::Delete, true)}},
        // A key that is not its default: both.
        {20, {item(KeyCommand::Assign, false), item(KeyCommand::Restore, false), item(KeyCommand::Delete, false)}},
        // No key and none by default: only Assign.
        {7, {item(KeyCommand::Assign, false), item(KeyCommand::Restore, true), item(KeyCommand::Delete, true)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        menus = 0;
        choose(page, c.action);
        const std::vector<KeyMenuItem> items = page.actionMenuItems();
        ASSERT_EQ(items.size(), c.items.size());
        for (size_t i = 0; i < items.size(); ++i) {
            EXPECT_EQ(items[i].command, c.items[i].command);
            EXPECT_EQ(items[i].disabled, c.items[i].disabled);
        }
        EXPECT_EQ(menus, c.items.empty() ? 0 : 1);
    }
}

TEST_F(KeyAssignmentPageTest, RestoreTakesTheDefaultKeyFromItsHolderAndRestoreAllBringsBackTheTable)
{
    // Tab on "Main menu", nothing on "Go to the next page".
    bindings->keyBindings()[20].key = tabKey;
    bindings->keyBindings()[KeyBindings::NextPage].key = -1;
    bindings->keyBindings()[30].key = upKey - 1;  // a second holder of "Right"
    settings::KeyAssignmentPage page(cache, context(), true);
    page.model().setSelectedIndex(KeyBindings::NextPage);
    EXPECT_TRUE(page.runCommand(KeyCommand::Restore));
    std::vector<KeyBinding> stored = storedBindings();
    EXPECT_EQ(stored[KeyBindings::NextPage].key, tabKey);
    EXPECT_EQ(stored[20].key, -1);
    EXPECT_EQ(stored[30].key, upKey - 1);

    // Delete clears the row's key and nothing else.
    page.model().setSelectedIndex(30);
    EXPECT_TRUE(page.runCommand(KeyCommand::Delete));
    stored = storedBindings();
    EXPECT_EQ(stored[30].key, -1);
    EXPECT_EQ(stored[KeyBindings::ToTheRight].key, upKey - 1);

    // Restore all: the seven fixed defaults and Tab, every other action without a key.
    bindings->keyBindings()[40].key = tabKey;
    bindings->keyBindings()[KeyBindings::NextPage] = KeyBinding{-1, 1};
    uint8_t close = 0;
    page.onMenuCommand(uint16_t(KeyCommand::RestoreAll), close);
    EXPECT_EQ(close, 1);
    EXPECT_EQ(bindings->keyBindings(), bindings->defaultKeyBindings());
    stored = storedBindings();
    for (int32_t action = 0; action < KeyBindings::actionCount; ++action) {
        SCOPED_TRACE(action);
        const bool bound = action <= KeyBindings::RightSoftButton || action == KeyBindings::NextPage;
        EXPECT_EQ(stored[size_t(action)].key >= 0, bound);
        // An action stored without a key reads back as never set: changeable.
        EXPECT_EQ(stored[size_t(action)].changeable != 0, action > KeyBindings::RightSoftButton);
    }
}

TEST_F(KeyAssignmentPageTest, CapturingTakesNamedKeysOnlyAndAsksBeforeTakingAnothersKey)
{
    settings::KeyAssignmentPage page(cache, context(), true);
    std::vector<std::string> trace;
    auto state = [&](const char* what) {
        trace.push_back(std::string(what) + (page.isCapturing() ? " capturing" : " browsing"));
    };
    answers = {false, true};
    run(page, {
                  [&](ui::Dialog&) {
                      page.model().setSelectedIndex(7);
                      page.runCommand(KeyCommand::Assign);
                      state("assign");
                      EXPECT_FALSE(page.capturePanel()->isHidden());
                      EXPECT_EQ(page.focusedControl(), page.capturePanel()->cancelButton());
                      // "Up" belongs to a fixed action: refused without a question.
                      press(upCode);
                  },
                  [&](ui::Dialog&) {
                      state("up");
                      // Not a named key, then Enter: neither is taken.
                      press(65);
                      press(13);
                  },
                  [&](ui::Dialog&) {
                      state("unnamed and enter");
                      // Tab is held by a changeable action: asked; No keeps capturing.
                      press(tabCode);
                  },
                  [&](ui::Dialog&) {
                      state("tab, no");
                      press(tabCode);
                  },
                  [&](ui::Dialog&) {
                      state("tab, yes");
                      EXPECT_EQ(page.focusedControl(), page.list());
                      EXPECT_TRUE(page.capturePanel()->isHidden());
                      page.close(0);
                  },
              });
    EXPECT_FALSE(stuck);
    EXPECT_EQ(trace, (std::vector<std::string>{"assign capturing", "up capturing", "unnamed and enter capturing",
                                               "tab, no capturing", "tab, yes browsing"}));
    EXPECT_EQ(questions, (std::vector<std::string>{"This key is already responsible for another action. Continue?",
                                                   "This key is already responsible for another action. Continue?"}));
    const std::vector<KeyBinding> stored = storedBindings();
    EXPECT_EQ(stored[7].key, tabKey);
    EXPECT_EQ(stored[KeyBindings::NextPage].key, -1);
    EXPECT_EQ(stored[KeyBindings::Up].key, upKey);
}

TEST_F(KeyAssignmentPageTest, CancelEndsCapturingAndFixedRowsCannotBeAssigned)
{
    settings::KeyAssignmentPage page(cache, context(), true);
    run(page, {
                  [&](ui::Dialog&) {
                      page.model().setSelectedIndex(KeyBindings::CloseMenu);
                      page.runCommand(KeyCommand::Assign);
                      EXPECT_FALSE(page.isCapturing());
                      page.model().setSelectedIndex(50);
                      page.runCommand(KeyCommand::Assign);
                      ASSERT_TRUE(page.isCapturing());
                  },
                  [&](ui::Dialog& dialog) { tap(dialog, u"Cancel"); },
                  [&](ui::Dialog&) {
                      EXPECT_FALSE(page.isCapturing());
                      EXPECT_EQ(page.focusedControl(), page.list());
                      // Keys go their normal way again.
                      press(tabCode);
                  },
                  [&](ui::Dialog&) { page.close(0); },
              });
    EXPECT_FALSE(stuck);
    EXPECT_EQ(bindings->keyBindings()[50].key, -1);
    EXPECT_TRUE(questions.empty());
}

TEST_F(KeyAssignmentPageTest, TheRunTellsWhetherThePageClosedByItsMapButton)
{
    for (const char16_t* caption : {u"Map", u"Back"}) {
        SCOPED_TRACE(utf8(os::String(caption)));
        restartApplication();
        bool closedByMap = false;
        settings::KeyAssignmentContext c = context();
        closedByMap = settings::runKeyAssignmentPage(pages.context([&](Window& window) {
            run(static_cast<ui::Dialog&>(window), {[&](ui::Dialog& dialog) { tap(dialog, caption); }});
        }), c, true);
        EXPECT_FALSE(stuck);
        EXPECT_EQ(closedByMap, caption == std::u16string(u"Map"));
    }
}

// The editing page no menu opens: every action in its row with its key cap or none, the
// fixed rows among them, and the page menu button in the title bar. A key moved onto a
// plain action shows on that row.
TEST_F(KeyAssignmentPageTest, TheEditingPageLooksAsReviewed)
{
    if (!onPath("compare"))
        GTEST_SKIP() << "ImageMagick is not installed";
    bindings->keyBindings()[8].key = tabKey;  // "Decrease"
    settings::KeyAssignmentPage page(cache, context(), true);
    page.onCreate();
    page.layout(480, 800);
    os::Canvas canvas(os::format32, 480, 800);
    page.paint(canvas);
    const std::string name = "key_editing_page.png";
    const std::string painted = goldenpicture::writeFrame(canvas, root.native(name));
    const std::string golden = std::string(KESTRUN_SOURCE_DIR "/tests/fixtures/screens/settings/") + name;
    if (std::getenv("KESTRUN_UPDATE_GOLDEN"))
        std::filesystem::copy_file(painted, golden, std::filesystem::copy_options::overwrite_existing);
    ASSERT_TRUE(std::filesystem::exists(golden)) << golden;
    EXPECT_EQ(goldenpicture::differingPixels(painted, golden), 0) << name;
}

// A stored table of every key code 0-255 up and down, each on action code % 68: all 68
// actions at once, the fixed ones included. Each action holds what its last record
// names (a named key or none); both pages open on it and draw every row; a delete saves the
// whole table, which reads back key for key.
TEST_F(KeyAssignmentPageTest, AStoredRecordForEveryCodeOnEveryActionLoadsDrawsAndSavesWhole)
{
    std::vector<uint8_t> bytes;
    for (uint32_t code = 256; code-- > 0;)
        for (uint32_t pressed : {0u, 1u})
            for (uint32_t word : {code % uint32_t(KeyBindings::actionCount), 1u, code, pressed, 0u})
                for (int shift = 0; shift < 32; shift += 8)
                    bytes.push_back(uint8_t(word >> shift));
    Settings::instance().KeyBinds.set(os::ByteBuffer(uint32_t(bytes.size()), bytes.data()));
    bindings = std::make_unique<KeyBindings>(&Settings::instance().KeyBinds);
    bindings->initKeyNames();
    int32_t named = 0;
    for (int32_t action = 0; action < KeyBindings::actionCount; ++action) {
        // Written from code 255 down, key up before key down: an action's last record is its
        // lowest code, pressed.
        const uint32_t last = uint32_t(action);
        EXPECT_EQ(bindings->keyBindings()[size_t(action)].key, bindings->findNamedKey(last, 1, 0))
            << action;
        named += bindings->keyBindings()[size_t(action)].key >= 0;
    }
    EXPECT_GT(named, 0);
    for (bool showAll : {false, true}) {
        SCOPED_TRACE(showAll);
        settings::KeyAssignmentPage page(cache, context(), showAll);
        EXPECT_EQ(int32_t(page.model().actions().size()), showAll ? KeyBindings::actionCount : named);
        page.onCreate();
        page.layout(480, 800);
        os::Canvas canvas(os::format32, 480, 800);
        for (int32_t row = 0; row < page.model().itemCount(); row += 8) {
            page.model().setSelectedIndex(row);
            page.paint(canvas);
        }
    }
    int32_t plain = KeyBindings::RightSoftButton + 1;
    while (plain < KeyBindings::actionCount && bindings->keyBindings()[size_t(plain)].key < 0)
        ++plain;
    ASSERT_LT(plain, KeyBindings::actionCount);
    settings::KeyAssignmentPage page(cache, context(), true);
    page.model().setSelectedIndex(plain);
    ASSERT_TRUE(page.runCommand(KeyCommand::Delete));
    EXPECT_EQ(bindings->keyBindings()[size_t(plain)].key, -1);
    const std::vector<KeyBinding> stored = storedBindings();
    ASSERT_EQ(stored.size(), bindings->keyBindings().size());
    for (size_t action = 0; action < stored.size(); ++action)
        EXPECT_EQ(stored[action].key, bindings->keyBindings()[action].key) << action;
}

}  // namespace keyassignmentpagetest
