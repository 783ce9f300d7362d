#include "screens/friends/FriendsProfileDialog.h"

#include "screens/friends/DevicesListModel.h"
#include "screens/friends/DevicesPage.h"

#include "os/text/DateTime.h"
#include "services/friends/FriendsService.h"
#include "services/friends/OwnAccount.h"
#include "skin/SkinPackage.h"
#include "skin/SkinStyle.h"
#include "skin/images/ImageCache.h"
#include "ui/screen/CommandButton.h"

#include "support/FriendsServiceFixture.h"
#include "support/PageContextFixture.h"
#include "support/PaintedArea.h"
#include "support/ScreenHarness.h"
#include "support/Text.h"
#include "ui/forms/ComboBox.h"
#include "ui/forms/LabeledEdit.h"
#include "ui/forms/TextInputField.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace friendsprofiletest {

// Ann logs in with a profile: her nick, a city, the avatar reference (3), entry 4 and no sex.
const char* const ownProfile = R"({"friends": {"answers": [
  {"on": 0, "send": [{"type": 1, "user": 77, "device": 6, "token": "tok-1",
                      "fields": [[0, "ann"], [2, "Kestrel"], [3, "avatars/ann-1"], [4, "four"]],
                      "devices": [[6, "Phone"]]}]}]}})";

class FriendsProfileDialogTest : public friendstest::FriendsServiceFixture {
protected:
    void SetUp() override
    {
        std::filesystem::copy_file(KESTRUN_BUILT_IN_SKIN, root.native("Kestrun.qs2"));
        SkinStyle::setVariant(true);
        package = new SkinPackage(&cache);
        ASSERT_EQ(package->load(os::Path(wide("\\Kestrun.qs2")), ScreenKey{480, 800, 254}, false),
                  SkinPackage::loaded);
        app = std::make_unique<ScreenTestApplication>(&cache);
    }
    void TearDown() override
    {
        stopRun();
        app.reset();
        delete package;
        SkinStyle::releaseCurrent();
    }
    bool logIn()
    {
        if (!startPeer(ownProfile))
            return false;
        Settings::instance().FriendsUserName.set(u"ann");
        startRun();
        service->setPassword(u"pw");
        service->turnOn();
        EXPECT_TRUE(waitForState(1));
        return true;
    }
    // The profile updates the server was sent (request 42), as their log lines.
    std::vector<std::string> updates() { return peer->lines({"\"type\": 42"}); }

    ImageCache cache;
    test_support::PageContextFixture pages {cache};
    SkinPackage* package = nullptr;
    ScreenSizeBridge bridge{480, 800};
    std::unique_ptr<ScreenTestApplication> app;
};

TEST(FriendsProfileIcq, MessengerNumbers)
{
    struct Case {
        const char* text;
        bool valid;
        int32_t number;
    } cases[] = {
        {"123456789", true, 123456789}, {"-5", true, -5},       {"12ab", true, 12},
        {"  7", true, 7},               {"1000000000", false, 0}, {"abc", false, 0},
        {"99999999999", false, 0},      {"", false, 0},
    };
    for (const Case& c : cases) {
        int32_t number = 0;
        EXPECT_EQ(friends::FriendsProfileDialog::readIcq(wide(c.text), number), c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(number, c.number) << c.text;
        }
    }
}

TEST_F(FriendsProfileDialogTest, RowsFromTheOwnProfileAndTheEditedCopySent)
{
    if (!logIn())
        GTEST_SKIP() << "openssl could not make the test certificates";
    friends::FriendsProfileDialog dialog(*service);
    EXPECT_EQ(utf8(dialog.textField(0)->text()), "ann");
    EXPECT_EQ(utf8(dialog.textField(2)->text()), "Kestrel");
    // No entry 5: no sex chosen.
    EXPECT_LT(dialog.sexBox()->selectedIndex(), 0);
    EXPECT_EQ(dialog.row(3), nullptr);
    EXPECT_EQ(dialog.row(4), nullptr);
    // Every row's caption starts its field at the same x.
    const int32_t width = dialog.row(0)->labelWidth();
    for (const auto& row : friends::FriendsProfileDialog::rows)
        EXPECT_EQ(dialog.row(row.field)->labelWidth(), width) << row.field;

    // (A refused nick or number shows its message box and keeps the dialog open; the
    // number's reading is the table above.)
    dialog.textField(8)->setText(u"12ab");
    // Then: a nick of blanks, 1990-12-31, the city emptied, a phone and the number 12.
    dialog.textField(0)->setText(u"  ");
    dialog.birthdateField()->setDate(31, 12, 1990);
    dialog.textField(2)->setText(os::String());
    dialog.textField(10)->setText(u"+100");
    dialog.accept();
    EXPECT_EQ(dialog.dialogResult(), ui::Dialog::accepted);
    const friends::ProfileFieldTable& fields = dialog.fields();
    EXPECT_EQ(utf8(fields.field(0).text), "  ");
    EXPECT_EQ(fields.field(18).number, 662601600);  // 1990-12-31 00:00:00 UTC
    EXPECT_FALSE(fields.isSet(2));
    EXPECT_FALSE(fields.isSet(5));
    EXPECT_EQ(fields.field(8).number, 12);
    EXPECT_EQ(utf8(fields.field(3).text), "avatars/ann-1");
    EXPECT_EQ(utf8(fields.field(4).text), "four");

    // The server hears the changed entries, never the avatar.
    ASSERT_TRUE(peer->waitFor({"\"type\": 42"}));
    const std::string sent = updates().at(0);
    EXPECT_NE(sent.find("\"field\": 2, \"clear\": 1"), std::string::npos) << sent;
    EXPECT_NE(sent.find("\"field\": 18, \"clear\": 0, \"value\": 662601600"), std::string::npos) << sent;
    EXPECT_NE(sent.find("\"field\": 8, \"clear\": 0, \"value\": 12"), std::string::npos) << sent;
    EXPECT_EQ(sent.find("\"field\": 3,"), std::string::npos) << sent;
    EXPECT_EQ(sent.find("\"field\": 4,"), std::string::npos) << sent;

    // Opened again, the stored date shows as the same calendar day.
    friends::FriendsProfileDialog again(*service);
    EXPECT_EQ(again.birthdateField()->day(), 31);
    EXPECT_EQ(again.birthdateField()->month(), 12);
    EXPECT_EQ(again.birthdateField()->year(), 1990);
}

// Painted as a whole window, the "Save" soft button shows below the scrolling rows.
TEST_F(FriendsProfileDialogTest, TheSaveSoftButtonShowsInTheWholeWindow)
{
    if (!logIn())
        GTEST_SKIP() << "openssl could not make the test certificates";
    friends::FriendsProfileDialog dialog(*service);
    dialog.layout(480, 800);
    ui::CommandButton* button = dialog.saveButton();
    ASSERT_NE(button, nullptr);
    const gfx::Rect r = button->getRect();
    const std::string path = paintedarea::pathOf(*button);
    EXPECT_GT(r.maxX - r.minX, 40) << path;
    EXPECT_GT(r.maxY - r.minY, 20) << path;
    EXPECT_TRUE(r.minX >= 0 && r.minY >= 0 && r.maxX <= 480 && r.maxY <= 800) << path;
    EXPECT_NE(paintedarea::paintedArea(dialog, *button, false, r), paintedarea::paintedArea(dialog, *button, true, r))
        << "the button's rectangle paints the same without it\n" << path;
}

// The own devices page and the profile dialog run through the caller's modal loop.
TEST_F(FriendsProfileDialogTest, EntryPointsRunTheirPages)
{
    if (!logIn())
        GTEST_SKIP() << "openssl could not make the test certificates";
    std::vector<std::string> titles;
    pages.modal.shows = [&](Window& window) {
        auto* page = dynamic_cast<ui::Dialog*>(&window);
        ASSERT_NE(page, nullptr);
        titles.push_back(utf8(page->title()));
    };
    friends::showOwnDevices(pages.context(), *service, nullptr);
    friends::showFriendsProfile(pages.context(), *service);
    EXPECT_EQ(titles, (std::vector<std::string>{"Your devices", "Profile"}));
}

}  // namespace friendsprofiletest
