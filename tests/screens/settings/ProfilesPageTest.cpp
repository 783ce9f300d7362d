// The profiles page over the real settings store on a fresh device root, run modally on
// the built-in skin and tapped by caption; the questions and names are answered by the
// test, once by the real name dialog. Each profile file is compared with the working
// settings file (cmp) and read back with crudini.

#include "screens/settings/ProfilesPage.h"

#include "os/formats/SettingsFile.h"
#include "ui/keyboard/Keyboard.h"
#include "ui/keyboard/KeyboardLayout.h"
#include "ui/lists/ListView.h"
#include "ui/settings/Settings.h"
#include "ui/settings/SettingsRegistry.h"
#include "ui/widgets/Button.h"

#include "support/ModalPageTest.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace profilespagetest {

class ProfilesPageTest : public test_support::ModalPageTest {
protected:
    settings::ProfilesContext context()
    {
        settings::ProfilesContext c;
        c.store = &SettingsRegistry::instance()->store();
        c.askName = [this](const os::String& title, os::String& name) {
            titles.push_back(utf8(title));
            proposed.push_back(utf8(name));
            if (names.empty())
                return false;
            name = wide(names.front());
            names.pop_front();
            return true;
        };
        c.askYesNo = [this](const os::String& question) {
            questions.push_back(utf8(question));
            if (answers.empty())
                return false;
            const bool answer = answers.front();
            answers.pop_front();
            return answer;
        };
        c.showMessage = [this](const os::String& text) { messages.push_back(utf8(text)); };
        c.confirmReset = [this] {
            ++resets;
            return false;
        };
        c.quit = [this] { ++quits; };
        return c;
    }
    std::string folder() const { return root.data("Software/Brask/Kestrun Navigator"); }
    std::string profileFile(const std::string& name) const { return folder() + "/" + name + ".001.opt"; }
    std::string workingFile() const { return folder() + "/settings.001.ini"; }
    // Whether the profile file holds the working file's bytes.
    bool sameAsWorking(const std::string& name) const
    {
        return std::system(("cmp -s '" + profileFile(name) + "' '" + workingFile() + "'").c_str()) == 0;
    }
    std::vector<std::string> listed(settings::ProfilesPage& page) const
    {
        std::vector<std::string> out;
        for (const os::String& name : page.model().names())
            out.push_back(utf8(name));
        return out;
    }
    std::vector<std::string> filesInFolder() const
    {
        std::vector<std::string> out;
        for (const auto& entry : std::filesystem::directory_iterator(folder()))
            out.push_back(entry.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    std::deque<std::string> names;
    std::deque<bool> answers;
    std::vector<std::string> titles;
    std::vector<std::string> proposed;
    std::vector<std::string> questions;
    std::vector<std::string> messages;
    int resets = 0;
    int quits = 0;
};

TEST_F(ProfilesPageTest, TheFirstOpeningMakesTheDefaultProfileCurrentAndSavesIt)
{
    settings::ProfilesPage page(pages.context(), context());
    EXPECT_EQ(listed(page), std::vector<std::string>{"By car"});
    EXPECT_EQ(crudini("CurrentProfile"), "By car");
    EXPECT_EQ(page.model().currentProfileRow(), 0);
    EXPECT_TRUE(sameAsWorking("By car"));
    // Profiles hold the login token: owner only.
    struct stat info {};
    ASSERT_EQ(::stat(profileFile("By car").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_FALSE(page.editButton()->isDisabled());
}

TEST_F(ProfilesPageTest, SaveAsRenameDeleteAndLoadRoundTripTheSettingsFile)
{
    settings::ProfilesPage page(pages.context(), context());
    // Saved under a new name with blanks, taken as typed; the old profile keeps the
    // settings of the moment too.
    Settings::instance().MapZoom.set(7);
    names = {" Winter  "};
    page.saveProfileAs();
    EXPECT_EQ(titles.back(), "Save profile as");
    EXPECT_EQ(proposed.back(), "By car");
    EXPECT_EQ(listed(page), (std::vector<std::string>{" Winter  ", "By car"}));
    EXPECT_EQ(utf8(Settings::instance().CurrentProfile.get()), " Winter  ");
    EXPECT_TRUE(sameAsWorking(" Winter  "));
    EXPECT_NE(TempDeviceRoot::readFile(profileFile("By car")).find("MapZoom = 7"), std::string::npos);

    // Renaming the other profile; the current one keeps its name.
    names = {"Summer"};
    page.renameProfile(1);
    EXPECT_EQ(listed(page), (std::vector<std::string>{" Winter  ", "Summer"}));
    EXPECT_FALSE(std::filesystem::exists(profileFile("By car")));
    EXPECT_EQ(utf8(Settings::instance().CurrentProfile.get()), " Winter  ");

    // Loading asks first; No leaves everything as it was.
    Settings::instance().MapZoom.set(3);
    page.model().setSelectedIndex(1);
    answers = {false};
    page.loadProfile();
    EXPECT_EQ(questions.back(),
              "Profile load will require application restart, do you really want to load profile \"Summer\"?");
    EXPECT_EQ(quits, 0);
    EXPECT_EQ(Settings::instance().MapZoom.get(), 3);
    EXPECT_EQ(utf8(Settings::instance().CurrentProfile.get()), " Winter  ");
    // Yes keeps the present settings under the current profile, copies the chosen one over
    // the working file and ends the program.
    page.model().setSelectedIndex(1);
    answers = {true};
    page.loadProfile();
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(crudini("MapZoom"), "7");
    EXPECT_EQ(Settings::instance().MapZoom.get(), 7);
    EXPECT_EQ(crudini("CurrentProfile"), "Summer");
    EXPECT_NE(TempDeviceRoot::readFile(profileFile(" Winter  ")).find("MapZoom = 3"), std::string::npos);

    // Deleting a profile that is not current.
    EXPECT_TRUE(page.deleteProfile(0));
    EXPECT_EQ(listed(page), std::vector<std::string>{"Summer"});
    EXPECT_FALSE(std::filesystem::exists(profileFile(" Winter  ")));
    EXPECT_TRUE(messages.empty());
}

TEST_F(ProfilesPageTest, ATakenNameAsksBeforeItIsOverwrittenAndNoAsksForTheNameAgain)
{
    settings::ProfilesPage page(pages.context(), context());
    Settings::instance().MapZoom.set(5);
    // The current profile's own name: asked, answered No, the dialog comes again with the
    // typed name; then Yes replaces the file, and the profile stays current.
    names = {"By car", "By car"};
    answers = {false, true};
    page.saveProfileAs();
    EXPECT_EQ(questions, (std::vector<std::string>{
                             "Profile \"By car\" already exists. Do you really want to overwrite it?",
                             "Profile \"By car\" already exists. Do you really want to overwrite it?"}));
    EXPECT_EQ(proposed, (std::vector<std::string>{"By car", "By car"}));
    EXPECT_EQ(listed(page), std::vector<std::string>{"By car"});
    EXPECT_EQ(crudini("CurrentProfile"), "By car");
    EXPECT_TRUE(sameAsWorking("By car"));
    EXPECT_NE(TempDeviceRoot::readFile(profileFile("By car")).find("MapZoom = 5"), std::string::npos);

    // A cancelled name dialog changes nothing.
    const std::vector<std::string> before = filesInFolder();
    page.saveProfileAs();
    EXPECT_EQ(filesInFolder(), before);
}

TEST_F(ProfilesPageTest, NamesOutsideOneFileNameAreRefusedAndNothingIsWrittenElsewhere)
{
    settings::ProfilesPage page(pages.context(), context());
    const std::vector<std::string> before = filesInFolder();
    const std::string parent = root.data("Software/Brask");
    std::vector<std::string> besideBefore;
    for (const auto& entry : std::filesystem::directory_iterator(parent))
        besideBefore.push_back(entry.path().filename().string());
    for (const std::string& pasted : {std::string("..\\x"), std::string("a/b"), std::string(".."),
                                      std::string("c:x"), std::string(10000, 'n')}) {
        SCOPED_TRACE(pasted.substr(0, 20));
        messages.clear();
        names = {pasted};
        page.saveProfileAs();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0], "Can not save profile \"" + pasted + "\"");
        // The current profile goes back to the one before.
        EXPECT_EQ(crudini("CurrentProfile"), "By car");
        EXPECT_EQ(listed(page), std::vector<std::string>{"By car"});
    }
    EXPECT_EQ(filesInFolder(), before);
    std::vector<std::string> besideAfter;
    for (const auto& entry : std::filesystem::directory_iterator(parent))
        besideAfter.push_back(entry.path().filename().string());
    EXPECT_EQ(besideAfter, besideBefore);
}

TEST_F(ProfilesPageTest, AReadOnlySettingsFolderRefusesSaveAsAndKeepsTheWorkingFile)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders";
    settings::ProfilesPage page(pages.context(), context());
    const std::string working = TempDeviceRoot::readFile(workingFile());
    std::filesystem::permissions(folder(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    names = {"Winter"};
    page.saveProfileAs();
    std::filesystem::permissions(folder(), std::filesystem::perms::owner_all);
    EXPECT_FALSE(messages.empty());
    EXPECT_EQ(TempDeviceRoot::readFile(workingFile()), working);
    EXPECT_FALSE(std::filesystem::exists(profileFile("Winter")));
}

// A profile file that cannot be written (a folder stands where it must go): the message,
// the previous profile current again, the working file untouched.
TEST_F(ProfilesPageTest, AProfileThatCannotBeWrittenIsReportedAndTheCurrentOneStays)
{
    settings::ProfilesPage page(pages.context(), context());
    const std::string working = TempDeviceRoot::readFile(workingFile());
    std::filesystem::create_directories(profileFile("Winter") + "/x");
    names = {"Winter"};
    page.saveProfileAs();
    EXPECT_EQ(messages, std::vector<std::string>{"Can not save profile \"Winter\""});
    EXPECT_EQ(crudini("CurrentProfile"), "By car");
    EXPECT_EQ(TempDeviceRoot::readFile(workingFile()).find("CurrentProfile = Winter"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_directory(profileFile("Winter")));
}

// Through the page's own dialogs: Add opens the name dialog, whose keys for the
// characters a file name cannot hold are off and whose Ok waits for more than blanks;
// the current profile's row has no edit buttons, the others do.
TEST_F(ProfilesPageTest, TheRealNameDialogAndTheEditModeThroughTaps)
{
    settings::ProfilesContext c = context();
    c.askName = nullptr;
    settings::ProfilesPage page(pages.context([this](Window& window) { app->runModal(&window); }), std::move(c));
    bool okDisabledForBlanks = false;
    std::vector<std::string> enabledForbidden;
    run(page, {
                  [&](ui::Dialog& dialog) {
                      ASSERT_NE(page.addButton(), nullptr);
                      tap(dialog, u"Add");
                  },
                  // The name dialog opens on the turn after the tap.
                  [&](ui::Dialog&) {},
                  [&](ui::Dialog&) {
                      auto* name = dynamic_cast<settings::ProfileNameDialog*>(app->topWindow());
                      ASSERT_NE(name, nullptr);
                      name->setText(os::String(u"   "));
                      okDisabledForBlanks = name->rightButton()->isDisabled();
                      ui::Keyboard* keyboard = name->keyboard();
                      ASSERT_NE(keyboard, nullptr);
                      for (const char16_t* c = settings::ProfileNameDialog::forbiddenCharacters; *c; ++c) {
                          ui::KeyboardLayout* layout = keyboard->currentLayout();
                          const int32_t key = layout ? layout->findKeyForChar(*c) : -1;
                          if (key >= 0 && keyboard->isKeyEnabled(uint32_t(key)))
                              enabledForbidden.push_back(std::string(1, char(*c)));
                      }
                      name->setText(os::String(u"Bike"));
                      ASSERT_FALSE(name->rightButton()->isDisabled());
                      ASSERT_TRUE(test_support::tapCentre(app->dispatcher(), name->rightButton()));
                  },
                  [&](ui::Dialog& dialog) { tap(dialog, u"Edit"); },
                  [&](ui::Dialog& dialog) { dialog.cancel(); },
              });
    EXPECT_FALSE(stuck);
    EXPECT_TRUE(okDisabledForBlanks);
    EXPECT_TRUE(enabledForbidden.empty()) << enabledForbidden.front();
    EXPECT_EQ(listed(page), (std::vector<std::string>{"Bike", "By car"}));
    EXPECT_EQ(crudini("CurrentProfile"), "Bike");
    EXPECT_TRUE(sameAsWorking("Bike"));
    EXPECT_TRUE(page.editMode());
    EXPECT_EQ(utf8(page.editButton()->caption()), "Done");
    // Measured in edit mode: the other row has its Edit button and state marker, the
    // current row neither.
    auto* painter = dynamic_cast<settings::ProfileRowPainter*>(page.list()->painter());
    ASSERT_NE(painter, nullptr);
    for (int32_t row : {0, 1}) {
        page.model().beginRows(row);
        gfx::Rect rect {0, 0, 480, 60};
        painter->paintBeforeBackground(page.model(), nullptr, rect, true);
        painter->paintAfterBackground(page.model(), nullptr, rect, true);
        page.model().endRows();
        const ui::EditableRowPainter::RowRecord* record = painter->record(row);
        ASSERT_NE(record, nullptr);
        const bool current = row == page.model().currentProfileRow();
        EXPECT_EQ(record->buttonRect.isEmpty(), current) << row;
        EXPECT_EQ(record->stateRect.isEmpty(), current) << row;
    }
}

}
