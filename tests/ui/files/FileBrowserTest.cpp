// The file browser and its entry points run modally on the built-in skin through the real
// dispatcher; each step acts on the window on top (the browser or its question) by tapping
// what it shows, one step per turn of the message loop.

#include "map/ProbedFileType.h"
#include "os/io/FileSystem.h"
#include "ui/Application.h"
#include "ui/controls/ControlEvent.h"
#include "ui/MessageBox.h"
#include "ui/files/FileBrowser.h"
#include "ui/files/FileDialogs.h"
#include "ui/files/FolderListModel.h"
#include "ui/forms/ComboBox.h"
#include "ui/forms/TextInputField.h"
#include "ui/lists/ListView.h"
#include "ui/settings/Settings.h"
#include "ui/settings/SettingsRegistry.h"
#include "ui/widgets/Button.h"

#include "support/ModalPageTest.h"
#include "ui/GoldenPicture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using files::FileBrowser;
using files::FileBrowserMode;
using files::FileFilter;

using TopStep = std::function<void(ui::Screen& top)>;

// Runs a list of steps against windows that block their caller. While a modal call is running, the
// test can act only from inside the message loop, so the fixture posts topStepMessage to the
// application and its hook runs one step per message on the window then on top. The payload is the
// number of the run, which ties a message to the runWith call that posted it.
class FileBrowserTest : public test_support::ModalPageTest {
protected:
    static constexpr int32_t topStepMessage = 982;

    void SetUp() override
    {
        test_support::ModalPageTest::SetUp();
        // The hook answers 1 for the step message even when its run number is out of date, so a
        // leftover is used up without running a step.
        app->onMessageHook = [this](int32_t id, uintptr_t payload) -> int32_t {
            if (id != topStepMessage)
                return 0;
            // A step message left from an earlier run is dropped.
            if (payload == m_run)
                runTopStep();
            return 1;
        };
        // Tests that save into Routes or check that it stays empty rely on this folder being
        // there.
        std::filesystem::create_directories(root.data("Routes"));
    }

    // Runs the call (which opens windows modally) with the steps; a window still open after
    // them is cancelled and counted as stuck.
    void runWith(std::vector<TopStep> steps, const std::function<void()>& call)
    {
        // The steps, the counter and the run number must be in place before the message is posted,
        // and the message before call(), which does not return until its windows are closed.
        // Raising m_run makes a message left in the queue by the previous run fail the comparison
        // in the hook.
        m_steps = std::move(steps);
        m_next = 0;
        stuck = false;
        ++m_run;
        app->postMessage(topStepMessage, m_run);
        call();
    }
    // Taps the control that shows the caption. A failed ASSERT here leaves this helper but not the
    // step that called it, so the step goes on and the steps after it still run.
    void tapCaption(ui::Screen& top, const os::String& caption)
    {
        // The window and its tree are laid out first, so that the control has its place when its
        // centre is tapped.
        top.layout(480, 800);
        top.root()->layout();
        ui::Control* control = test_support::findControlByCaption(top.root(), caption);
        ASSERT_NE(control, nullptr) << utf8(caption);
        ASSERT_TRUE(test_support::tapCentre(app->dispatcher(), control)) << utf8(caption);
    }
    // Gives the path as the browser sees it, below the data folder and with backslashes between
    // its parts. root.data() names the same places on the host with forward slashes, so
    // device(u"Routes\\Track.gpx") and root.data("Routes/Track.gpx") mean one file.
    static os::Path device(const char16_t* relative)
    {
        return os::Path(os::FileSystem::dataFolder(), os::String(relative));
    }
    static os::Vector<FileFilter> gpxFilters()
    {
        os::Vector<FileFilter> filters;
        filters.push_back(FileFilter(os::String(u"GPX"), os::String(u"*.gpx"), os::String(u"gpx")));
        return filters;
    }
    // The steps' way to the browser under a question.
    FileBrowser* browser() { return m_browser; }
    // A step that opens a question itself (not through a tap) posts the next step first,
    // so that the question's own loop runs it.
    void nextStepFirst()
    {
        // The calling step does not return until its question is closed, so a message posted after
        // the step would come too late for the question. The flag tells runTopStep that the
        // message has already been posted.
        m_posted = true;
        app->postMessage(topStepMessage, m_run);
    }

    std::vector<std::string> shown;

private:
    // Runs the next step on the top window and posts the message for the one after. Without a
    // screen on top it posts nothing, which ends the chain.
    void runTopStep()
    {
        auto* top = dynamic_cast<ui::Screen*>(app->topWindow());
        if (!top)
            return;
        // The browser is remembered whenever it is on top, so that browser() still finds it while
        // a question covers it. The pointer is good only as long as that browser lives.
        if (auto* asBrowser = dynamic_cast<FileBrowser*>(top))
            m_browser = asBrowser;
        // The steps are used up but a window is still open. It is closed so that the modal call
        // can return, and the message is posted again because another window may lie beneath it.
        if (m_next >= m_steps.size()) {
            stuck = true;
            if (auto* dialog = dynamic_cast<ui::Dialog*>(top))
                dialog->cancel();
            else
                top->close(0);
            app->postMessage(topStepMessage, m_run);
            return;
        }
        m_posted = false;
        // The index moves on before the step is called. A step may open a question whose loop
        // enters runTopStep again, and that inner call must find the following step and not repeat
        // this one.
        m_steps[m_next++](*top);
        if (!m_posted)
            app->postMessage(topStepMessage, m_run);
    }

    std::vector<TopStep> m_steps;
    size_t m_next = 0;
    bool m_posted = false;
    uintptr_t m_run = 0;
    FileBrowser* m_browser = nullptr;
};

// Goes through the overwrite question twice, first answering No and then Yes. The file on disk is
// what makes Ok ask at all.
TEST_F(FileBrowserTest, SavingOverAnExistingFileAsksWithItsFullPathAndNoKeepsTheDialog)
{
    std::ofstream(root.data("Routes/Track.gpx")) << "old";
    // The proposed name "Track" has no folder of its own, so the browser starts in the folder
    // remembered under its key.
    Settings::instance().BrowserPaths.set(os::String(u"RteExportFormat"), device(u"Routes").text());
    const os::String question =
        os::String::format(u"'%ls' already exists.\nDo you want to replace it?", device(u"Routes\\Track.gpx").text());
    FileBrowser dialog(FileBrowserMode::SaveFile, os::String(u"RteExportFormat"), gpxFilters(), os::String(u"Track"), 0);
    ASSERT_EQ(dialog.model().currentFolder(), device(u"Routes"));
    // The proposed name with the type's extension is the current row.
    EXPECT_EQ(utf8(dialog.model().currentName()), "Track.gpx");
    bool sawQuestion = false;
    bool stayedOpen = false;
    const uint32_t writesBefore = writes();
    runWith(
        {
            [&](ui::Screen& top) { tapCaption(top, os::String(u"Ok")); },
            [&](ui::Screen& top) {
                sawQuestion = test_support::findControlByCaption(top.root(), question) != nullptr;
                tapCaption(top, os::String(u"No"));
            },
            [&](ui::Screen& top) {
                // Comparing addresses shows that No closed just the question and that the same
                // browser is on top again, neither closed nor accepted.
                stayedOpen = &top == &dialog && !dialog.isClosed() && !dialog.accepted();
                tapCaption(top, os::String(u"Ok"));
            },
            [&](ui::Screen& top) { tapCaption(top, os::String(u"Yes")); },
        },
        [&] { app->runModal(&dialog); });
    EXPECT_TRUE(sawQuestion);
    EXPECT_TRUE(stayedOpen);
    EXPECT_FALSE(stuck);
    EXPECT_TRUE(dialog.accepted());
    EXPECT_EQ(text(dialog.resultPath().text()), text(device(u"Routes\\Track.gpx").text()));
    // Counted over both rounds: the refused attempt writes no settings, and the accepted one
    // writes the folder and the type index together.
    EXPECT_EQ(writes(), writesBefore + 1);
}

TEST_F(FileBrowserTest, ConfirmWritesBothMapsInOneSettingsWriteAndCancelWritesNothing)
{
    std::filesystem::create_directories(root.data("Exports"));
    // Writes out whatever is still pending, so that the text and the write count taken next are a
    // baseline that belongs to neither dialog.
    SettingsRegistry::instance()->store().writeAll();
    const std::string before = contents();
    const uint32_t writesBefore = writes();
    {
        // The block ends this dialog's life before the settings are compared again, so anything it
        // stored on destruction would show up too.
        FileBrowser dialog(FileBrowserMode::SaveFile, os::String(u"WptExportFormat"), gpxFilters(),
                           device(u"Exports\\Points").text(), 0);
        runWith({[&](ui::Screen&) { dialog.cancel(); }}, [&] { app->runModal(&dialog); });
        EXPECT_FALSE(dialog.accepted());
        EXPECT_FALSE(stuck);
    }
    EXPECT_EQ(contents(), before);
    EXPECT_EQ(writes(), writesBefore);
    // Nor does the next full write of the settings (as at the program's end) take anything
    // from the cancelled run.
    SettingsRegistry::instance()->store().writeAll();
    EXPECT_EQ(contents(), before);
    const uint32_t writesBeforeConfirm = writes();

    FileBrowser dialog(FileBrowserMode::SaveFile, os::String(u"WptExportFormat"), gpxFilters(),
                       device(u"Exports\\Points").text(), 0);
    dialog.nameField()->setText(os::String(u"Points"));
    runWith({[&](ui::Screen& top) { tapCaption(top, os::String(u"Ok")); }}, [&] { app->runModal(&dialog); });
    ASSERT_TRUE(dialog.accepted());
    EXPECT_EQ(text(dialog.resultPath().text()), text(device(u"Exports\\Points.gpx").text()));
    EXPECT_EQ(writes(), writesBeforeConfirm + 1);
    EXPECT_NE(contents(), before);
    // The settings are started again from the text just written, so the values below come from the
    // file and not from what the dialog left in memory.
    restartSettingsFile(root, contents());
    EXPECT_EQ(text(Settings::instance().BrowserPaths.get(os::String(u"WptExportFormat"), os::String())),
              text(device(u"Exports").text()));
    // The fallback of -1 differs from the expected index 0, so a missing entry cannot pass for the
    // first type.
    EXPECT_EQ(Settings::instance().BrowserFilters.get(os::String(u"WptExportFormat"), -1), 0);
}

// Shows what enables Ok: in open mode the current row must be a file, in save mode the name field
// must not be empty.
TEST_F(FileBrowserTest, OkFollowsTheModeAndTheRow)
{
    std::filesystem::create_directories(root.data("Mixed/Folder"));
    std::ofstream(root.data("Mixed/file.gpx")) << "x";
    const os::String start = device(u"Mixed\\file.gpx").text();
    FileBrowser open(FileBrowserMode::OpenFile, os::String(u"Test"), gpxFilters(), start, 0);
    ASSERT_EQ(open.model().itemCount(), 2);
    // Folders come before files, so row 0 is "Folder" and row 1 is "file.gpx".
    open.model().setSelectedIndex(0);
    open.updateButtons(false);
    EXPECT_TRUE(open.okButton()->isDisabled());
    // Calling confirm() directly goes past the disabled button, so confirm() has to refuse a
    // folder by itself.
    open.confirm();
    EXPECT_FALSE(open.accepted());
    open.model().setSelectedIndex(1);
    open.updateButtons(false);
    EXPECT_FALSE(open.okButton()->isDisabled());

    FileBrowser save(FileBrowserMode::SaveFile, os::String(u"Test"), gpxFilters(), start, 0);
    save.nameField()->setText(os::String());
    save.updateButtons(false);
    EXPECT_TRUE(save.okButton()->isDisabled());
    save.nameField()->setText(os::String(u"x"));
    save.updateButtons(false);
    EXPECT_FALSE(save.okButton()->isDisabled());

    // Entering a folder and going up brings the folder left back as the current row.
    open.model().setSelectedIndex(0);
    open.enterCurrentFolder();
    EXPECT_EQ(open.model().currentFolder(), device(u"Mixed\\Folder"));
    // Entering a folder from its row puts one scroll offset on the stack and goUp() takes it off
    // again. The starting folder was not entered this way, so the depth began at 0.
    EXPECT_EQ(open.scrollDepth(), 1u);
    // The box lists the way down from the top: the data folder, Mixed and Folder.
    EXPECT_EQ(open.folderBox()->itemCount(), 3);
    open.goUp();
    EXPECT_EQ(open.model().currentFolder(), device(u"Mixed"));
    EXPECT_EQ(utf8(open.model().currentName()), "Folder");
    EXPECT_EQ(open.scrollDepth(), 0u);
    // Up at the data folder is disabled and stays there.
    open.goUp();
    // The first step led from Mixed to the data folder, and this one has nowhere left to go. The
    // scroll stack was empty for both, so goUp() must work without a saved offset.
    open.goUp();
    EXPECT_EQ(open.model().currentFolder(), os::FileSystem::dataFolder());
    EXPECT_TRUE(open.upButton()->isDisabled());
}

TEST_F(FileBrowserTest, TheTypeBoxTakesTheRememberedIndexOnlyWhenItIsAnItem)
{
    os::Vector<FileFilter> filters = gpxFilters();
    filters.push_back(FileFilter(os::String(u"Garmin"), os::String(u"*.gdb"), os::String(u"gdb")));
    // With two types the valid indexes are 0 and 1. A remembered index takes precedence over the
    // initial one even when it is out of range: 7 with an initial 1 gives 0, not 1. An initial
    // index of 2 also falls back to 0.
    struct Case {
        const char* name;
        int32_t remembered;  // -1: nothing remembered
        int32_t initial;
        int32_t selected;
    };
    const Case cases[] = {
        {"initial index", -1, 1, 1},
        {"initial beyond the box", -1, 2, 0},
        {"remembered wins", 0, 1, 0},
        {"remembered beyond the box", 7, 1, 0},
        {"negative remembered", -5, 1, 0},
    };
    for (const Case& c : cases) {
        // The settings outlive the dialogs, so the index remembered in one case would otherwise
        // decide the next.
        Settings::instance().BrowserFilters.reset();
        if (c.remembered != -1)
            Settings::instance().BrowserFilters.set(os::String(u"Types"), c.remembered);
        FileBrowser dialog(FileBrowserMode::SaveFile, os::String(u"Types"), filters, os::String(u"a"), c.initial);
        EXPECT_EQ(dialog.typeBox()->selectedIndex(), c.selected) << c.name;
    }
    // Without types the box holds "*" alone.
    FileBrowser bare(FileBrowserMode::OpenFile, os::String(u"Bare"), os::Vector<FileFilter>(), os::String(), 0);
    ASSERT_EQ(bare.typeBox()->itemCount(), 1);
    EXPECT_EQ(utf8(bare.typeBox()->item(0)->text), "*");
}

TEST_F(FileBrowserTest, TheFolderBoxJumpsAndTheProposedNameMayMatchNoRow)
{
    std::filesystem::create_directories(root.data("One/Two/Three"));
    std::ofstream(root.data("One/Two/Three/OTHER.GPX")) << "x";
    // The path holds the starting folder and the proposed name in one text: everything up to Three
    // is the folder, and Track is the name.
    FileBrowser dialog(FileBrowserMode::SaveFile, os::String(u"Jump"), gpxFilters(),
                       device(u"One\\Two\\Three\\Track").text(), 0);
    // A proposed name that no file has leaves no row current; the case-less one does.
    EXPECT_EQ(dialog.model().selectedIndex(), -1);
    FileBrowser other(FileBrowserMode::SaveFile, os::String(u"Jump"), gpxFilters(),
                      device(u"One\\Two\\Three\\other").text(), 0);
    EXPECT_EQ(utf8(other.model().currentName()), "OTHER.GPX");

    // Going up to One and entering the two folders again through their rows is what fills the
    // scroll stack. A browser that starts deep down has no offsets to give back.
    dialog.goUp();
    dialog.goUp();
    ASSERT_EQ(dialog.model().currentFolder(), device(u"One"));
    dialog.model().selectByName(os::String(u"Two"));
    dialog.enterCurrentFolder();
    dialog.model().selectByName(os::String(u"Three"));
    dialog.enterCurrentFolder();
    ASSERT_EQ(dialog.scrollDepth(), 2u);
    // The items are the data folder, One, Two and Three at indexes 0 to 3, so index 2 below is the
    // parent of the current folder.
    ASSERT_EQ(dialog.folderBox()->itemCount(), 4);
    // The parent's item is a step up: one offset off the stack and the folder left current.
    dialog.folderBox()->setSelectedIndex(2);
    // The selection is set in code and the notification handed over by hand, in place of a user
    // picking the item.
    dialog.onNotify(dialog.folderBox(), ui::ControlNotification(ui::ComboBox::selectionChangedNotification,
                                                                 dialog.folderBox()));
    EXPECT_EQ(dialog.model().currentFolder(), device(u"One\\Two"));
    EXPECT_EQ(utf8(dialog.model().currentName()), "Three");
    EXPECT_EQ(dialog.scrollDepth(), 1u);
    // Entering Three once more brings the depth back to 2, so the jump to the top has offsets to
    // drop.
    dialog.model().selectByName(os::String(u"Three"));
    dialog.enterCurrentFolder();
    // "My device" is two levels further: the stack empties.
    dialog.folderBox()->setSelectedIndex(0);
    dialog.onNotify(dialog.folderBox(), ui::ControlNotification(ui::ComboBox::selectionChangedNotification,
                                                                 dialog.folderBox()));
    EXPECT_EQ(dialog.model().currentFolder(), os::FileSystem::dataFolder());
    EXPECT_EQ(dialog.scrollDepth(), 0u);
    EXPECT_EQ(dialog.folderBox()->itemCount(), 1);
}

// The same itemChosen notification has two outcomes, depending on the model's current row. No
// message loop is needed, as onNotify() is called directly and accepted() can be read at once.
TEST_F(FileBrowserTest, ChoosingARowEntersAFolderAndConfirmsAFile)
{
    std::filesystem::create_directories(root.data("Choose/Sub"));
    std::ofstream(root.data("Choose/pick.gpx")) << "x";
    FileBrowser dialog(FileBrowserMode::OpenFile, os::String(u"Choose"), gpxFilters(), device(u"Choose").text(), 0);
    const ui::ControlNotification chosen(ui::ListView::itemChosen, dialog.list());
    dialog.model().selectByName(os::String(u"Sub"));
    dialog.onNotify(dialog.list(), chosen);
    EXPECT_EQ(dialog.model().currentFolder(), device(u"Choose\\Sub"));
    EXPECT_FALSE(dialog.accepted());
    // The browser is now inside Sub, which has no pick.gpx, so it must go back up before the file
    // can be made current.
    dialog.goUp();
    dialog.model().selectByName(os::String(u"pick.gpx"));
    dialog.onNotify(dialog.list(), chosen);
    EXPECT_TRUE(dialog.accepted());
    EXPECT_EQ(text(dialog.resultPath().text()), text(device(u"Choose\\pick.gpx").text()));
}

TEST_F(FileBrowserTest, WritableFolderModeRefusesAReadOnlyFolder)
{
    std::filesystem::create_directories(root.data("Base/Locked"));
    std::filesystem::create_directories(root.data("Base/Open"));
    // Mode 0555 takes the write permission away but still lets the folder be listed and entered.
    // It is put back after the run.
    ASSERT_EQ(::chmod(root.data("Base/Locked").c_str(), 0555), 0);
    // selectFolder() is given no starting folder, so Base reaches it through this settings key.
    Settings::instance().BrowserPaths.set(os::String(u"folderBrowser"), device(u"Base").text());
    bool refused = false;
    os::String chosen;
    bool answer = false;
    runWith(
        {
            [&](ui::Screen&) {
                browser()->model().selectByName(os::String(u"Locked"));
                // confirm() opens the refusal from within this step, so the next step must already
                // be in the queue.
                nextStepFirst();
                browser()->confirm();
            },
            [&](ui::Screen& top) {
                refused = test_support::findControlByCaption(
                              top.root(), os::String(u"Can't write to selected folder. Please choose another one.")) !=
                          nullptr;
                // This closes the refusal. The browser beneath stays open, and the last step
                // chooses the other folder in it.
                top.close(0);
            },
            [&](ui::Screen&) {
                browser()->model().selectByName(os::String(u"Open"));
                browser()->confirm();
            },
        },
        [&] { answer = files::selectFolder(os::Vector<FileFilter>(), chosen, true); });
    ::chmod(root.data("Base/Locked").c_str(), 0755);
    EXPECT_TRUE(refused);
    EXPECT_TRUE(answer);
    EXPECT_EQ(text(chosen), text(device(u"Base\\Open").text()));
}

// Saves and then opens under one settings key. The first dialog leaves its folder and type index
// behind, and the second must start from them even though its list of types is a different one.
TEST_F(FileBrowserTest, RouteImportAndExportShareTheirFolderAndTypeIndex)
{
    std::filesystem::create_directories(root.data("Trips"));
    FileTypeList types;
    types.append(new FileType(u"Garmin", os::String(u"*.gdb"), os::String(u"gdb")));
    // The pointer is kept because it is used twice: as the type to preselect and as the value the
    // save dialog should return.
    FileType* gpx = new FileType(u"GPX", os::String(u"*.gpx"), os::String(u"gpx"));
    types.append(gpx);
    Settings::instance().BrowserPaths.set(os::String(u"RteExportFormat"), device(u"Trips").text());

    os::String path(u"Way");
    FileType* chosen = nullptr;
    // Trips has no Way.gpx yet, so confirming raises no overwrite question and one step is enough.
    // The extension in the returned path comes from the chosen type.
    runWith({[&](ui::Screen&) {
                shown.push_back(utf8(*browser()->typeBox()->selectedText()));
                browser()->confirm();
            }},
            [&] { chosen = files::showSaveFileDialog(os::String(u"RteExportFormat"), path, types, gpx); });
    EXPECT_EQ(chosen, gpx);
    EXPECT_EQ(text(path), text(device(u"Trips\\Way.gpx").text()));
    std::ofstream(root.data("Trips/Way.gpx")) << "x";

    os::String opened;
    std::vector<std::string> openTypes;
    int32_t openIndex = -1;
    os::Path openFolder;
    runWith({[&](ui::Screen&) {
                // The browser is opened by the call under test, so what it shows is copied out
                // while the call is still running.
                for (int32_t i = 0; i < browser()->typeBox()->itemCount(); ++i)
                    openTypes.push_back(utf8(browser()->typeBox()->item(i)->text));
                openIndex = browser()->typeBox()->selectedIndex();
                openFolder = browser()->model().currentFolder();
                browser()->cancel();
            }},
            [&] { files::showOpenFileDialog(os::String(u"RteExportFormat"), opened, types); });
    EXPECT_EQ(shown, std::vector<std::string>{"*.gpx"});
    // The open dialog puts "All formats" in front. GPX was index 1 when saving, and the same index
    // 1 here stands for "*.gdb".
    EXPECT_EQ(openTypes, (std::vector<std::string>{"All formats", "*.gdb", "*.gpx"}));
    // The index counts in each dialog's own list.
    EXPECT_EQ(openIndex, 1);
    EXPECT_EQ(openFolder, device(u"Trips"));
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(FileBrowserTest, EmptyTypeListsShowNoDialog)
{
    FileTypeList none;
    os::String path(u"x");
    // With no steps given, the first message to meet an open window would cancel it and set stuck.
    // Both calls must therefore return without opening one, and leave the path as it was.
    runWith({}, [&] {
        EXPECT_FALSE(files::showOpenFileDialog(os::String(u"MapFormat"), path, none));
        EXPECT_EQ(files::showSaveFileDialog(os::String(u"MapFormat"), path, none, nullptr), nullptr);
    });
    EXPECT_FALSE(stuck);
    EXPECT_EQ(utf8(path), "x");
}

TEST_F(FileBrowserTest, TypedNamesThatBypassTheKeyboardAreRefused)
{
    // The parent folder, a separator of either kind, a control character and a colon. Setting the
    // text directly gets such names into the field without any typing.
    const char16_t* names[] = {u"..", u"a/b", u"a\\b", u"a\u0007b", u"x:y"};
    for (const char16_t* name : names) {
        FileBrowser dialog(FileBrowserMode::SaveFile, os::String(u"Test"), gpxFilters(), os::String(), 0);
        dialog.nameField()->setText(os::String(name));
        bool told = false;
        runWith({[&](ui::Screen&) {
                     nextStepFirst();
                     dialog.confirm();
                 },
                 [&](ui::Screen& top) {
                     // The window on top is not the browser, so confirm() has raised a message and
                     // did not just do nothing.
                     told = &top != &dialog;
                     top.close(0);
                 },
                 [&](ui::Screen&) { dialog.cancel(); }},
                [&] { app->runModal(&dialog); });
        EXPECT_TRUE(told) << utf8(name);
        EXPECT_FALSE(dialog.accepted()) << utf8(name);
    }
    // SetUp left this folder empty, so a file found here would have come from one of the refused
    // names.
    EXPECT_TRUE(std::filesystem::is_empty(root.data("Routes")));
}

// A browser whose folder-name question takes its answers from a list (empty: cancelled).
class AnsweredBrowser : public FileBrowser {
public:
    using FileBrowser::FileBrowser;
    std::vector<std::u16string> answers;
    std::vector<std::u16string> asked;

protected:
    // Stands in for the question about the name. It notes the proposed name, then hands out the
    // answers in order. The note comes first, so a question that ends as cancelled is recorded as
    // well.
    os::String askFolderName(const os::String& proposed) override
    {
        asked.push_back(text(proposed));
        if (answers.empty())
            return os::String();
        // The answer must be a copy, since erasing the first element would leave a reference to it
        // invalid.
        const std::u16string answer = answers.front();
        answers.erase(answers.begin());
        return os::String(answer.c_str());
    }
};

// One call of createFolder() works through three answers: "Taken" exists already, "a.b" is not
// accepted, and "Fresh" is made. The two refusals each show a warning, which the steps close.
TEST_F(FileBrowserTest, NewFolderAsksAgainForATakenOrInvalidNameAndOpensTheFolderMade)
{
    std::filesystem::create_directories(root.data("Made/Taken"));
    AnsweredBrowser dialog(FileBrowserMode::OpenFolder, os::String(u"Test"), os::Vector<FileFilter>(),
                           device(u"Made\\Taken").text(), 0);
    // In folder mode the given path is itself the starting folder, so one step up leads to Made.
    dialog.goUp();
    ASSERT_EQ(dialog.model().currentFolder(), device(u"Made"));
    EXPECT_FALSE(dialog.newFolderButton()->isDisabled());
    dialog.answers = {u"Taken", u"a.b", u"Fresh"};
    std::vector<bool> warned;
    runWith({[&](ui::Screen&) {
                 // createFolder() does not return until a name is accepted or the question is
                 // cancelled, so the step for the first warning is posted before the call.
                 nextStepFirst();
                 dialog.createFolder();
             },
             [&](ui::Screen& top) {
                 warned.push_back(&top != &dialog);
                 nextStepFirst();
                 top.close(0);
             },
             [&](ui::Screen& top) {
                 warned.push_back(&top != &dialog);
                 top.close(0);
             },
             [&](ui::Screen&) { dialog.cancel(); }},
            [&] { app->runModal(&dialog); });
    EXPECT_EQ(warned, (std::vector<bool>{true, true}));
    // A refused name is offered again as the next proposal, which is why "Taken" and "a.b" follow
    // the default name.
    EXPECT_EQ(dialog.asked, (std::vector<std::u16string>{u"New Folder", u"Taken", u"a.b"}));
    EXPECT_TRUE(std::filesystem::is_directory(root.data("Made/Fresh")));
    EXPECT_FALSE(std::filesystem::exists(root.data("Made/a.b")));
    EXPECT_EQ(dialog.model().currentFolder(), device(u"Made"));
    // The two rows are Taken and Fresh, so the list was read again after the folder was made.
    EXPECT_EQ(dialog.model().itemCount(), 2);

    // No new folder in a read-only or a vanished folder.
    ASSERT_EQ(::chmod(root.data("Made").c_str(), 0555), 0);
    // The permission was changed behind the browser's back, so the list is reloaded to bring the
    // button up to date.
    dialog.reloadList();
    EXPECT_TRUE(dialog.newFolderButton()->isDisabled());
    ::chmod(root.data("Made").c_str(), 0755);
    // The write permission had to be restored first, because entries cannot be removed from a
    // folder that lacks it.
    std::filesystem::remove_all(root.data("Made"));
    dialog.reloadList();
    EXPECT_TRUE(dialog.newFolderButton()->isDisabled());
    EXPECT_EQ(dialog.model().itemCount(), 0);
}

// Compares a painted browser with a stored picture. Whatever shows on screen must be the same on
// each run, so the time zone, the file sizes and the dates are all fixed beforehand.
TEST_F(FileBrowserTest, TheSaveBrowserPaintsFoldersThenFilesWithDateAndSize)
{
    // Times shown in the device's zone: UTC for a picture that holds everywhere.
    setenv("TZ", "UTC", 1);
    // Makes the C library take up the changed TZ for its local time conversions.
    tzset();
    std::filesystem::create_directories(root.data("Paint/Archive"));
    std::filesystem::create_directories(root.data("Paint/Older/Inner"));
    std::ofstream(root.data("Paint/Older/x.gpx")) << "x";
    // The sizes of 2048, 300 and 0 bytes put a large, a small and an empty file into the size
    // column.
    std::ofstream(root.data("Paint/Route one.gpx")) << std::string(2048, 'r');
    std::ofstream(root.data("Paint/route two.gpx")) << std::string(300, 'r');
    std::ofstream(root.data("Paint/empty.gpx")).close();
    // 2026-03-14 09:26 UTC.
    const struct timespec when[2] = {{1773480360, 0}, {1773480360, 0}};
    // The times are set after all the files exist, because making an entry renews the modification
    // time of its folder. Setting Older before x.gpx was written in it would lose the fixed date.
    for (const char* name : {"Route one.gpx", "route two.gpx", "empty.gpx", "Archive", "Older"})
        ASSERT_EQ(::utimensat(AT_FDCWD, root.data(std::string("Paint/") + name).c_str(), when, 0), 0) << name;
    FileBrowser dialog(FileBrowserMode::SaveFile, os::String(u"Paint"), gpxFilters(),
                       device(u"Paint\\route two").text(), 0);
    EXPECT_EQ(utf8(dialog.model().currentName()), "route two.gpx");
    // The dialog is painted without being run, so it has to be laid out by hand first.
    dialog.layout(480, 800);
    dialog.root()->layout();
    os::Canvas canvas(os::format32, 480, 800);
    // Gives the canvas a known colour, so that places the dialog leaves unpainted compare equal as
    // well.
    canvas.fill(0xFF000000);
    dialog.paint(canvas);
    const std::string painted = goldenpicture::writeFrame(canvas, root.native("browser.png"));
    const std::string golden = KESTRUN_SOURCE_DIR "/tests/fixtures/ui/file_browser_save.png";
    // With this variable set, the new picture replaces the stored one and the comparison below
    // then has the same picture on both sides. It is meant for accepting an intended change in
    // appearance.
    if (std::getenv("KESTRUN_UPDATE_GOLDEN"))
        std::filesystem::copy_file(painted, golden, std::filesystem::copy_options::overwrite_existing);
    ASSERT_TRUE(std::filesystem::exists(golden));
    EXPECT_EQ(goldenpicture::differingPixels(painted, golden), 0);
}

// The Ok button depends here on what the chosen folder contains: Maps holds a file of the map type
// and enables it, while Plain is empty and does not.
TEST_F(FileBrowserTest, AtlasDialogOpensAtTheDataFolderAndCancelLeavesTheFolderEmpty)
{
    std::filesystem::create_directories(root.data("Maps/Europe"));
    std::ofstream(root.data("Maps/a.qm2")) << "x";
    os::Vector<FileFilter> maps;
    maps.push_back(FileFilter(os::String(u"Map"), os::String(u"*.qm2"), os::String(u"qm2")));
    os::Vector<FileFilter> atlases;
    atlases.push_back(FileFilter(os::String(u"Atlas"), os::String(u"*.qm3"), os::String(u"qm3")));
    std::filesystem::create_directories(root.data("Plain"));
    // Starts with text in it, so that finding it empty at the end shows that the cancelled call
    // cleared it.
    os::String folder(u"stale");
    os::Path start;
    // Both flags start as the opposite of what is expected, so the test fails if the step never
    // runs.
    bool okOnMaps = false;
    bool okOnPlain = true;
    runWith({[&](ui::Screen&) {
                start = browser()->model().currentFolder();
                browser()->model().selectByName(os::String(u"Maps"));
                // The buttons are brought up to date after each change of row, before the state of
                // Ok is read.
                browser()->updateButtons(false);
                okOnMaps = !browser()->okButton()->isDisabled();
                browser()->model().selectByName(os::String(u"Plain"));
                browser()->updateButtons(false);
                okOnPlain = !browser()->okButton()->isDisabled();
                browser()->cancel();
            }},
            [&] { EXPECT_FALSE(files::showCreateAtlasDialog(maps, atlases, folder)); });
    EXPECT_EQ(start, os::FileSystem::dataFolder());
    EXPECT_TRUE(okOnMaps);
    EXPECT_FALSE(okOnPlain);
    EXPECT_TRUE(folder.isEmpty());
}

}  // namespace
