// The alerts and tracks pages run modally on the built-in skin, tapped by caption; the
// recorded tracks are real files read back with gpsbabel.

#include "screens/settings/AlertsPage.h"
#include "screens/settings/TracksPage.h"

#include "exchange/TrackRecorder.h"
#include "exchange/mapsource/MapSourceFiles.h"
#include "gps/GpsFix.h"
#include "os/io/FileSystem.h"
#include "os/io/MemoryInputStream.h"
#include "ui/DataFolders.h"
#include "support/NullDataFolders.h"
#include "ui/settings/Settings.h"

#include "support/ModalPageTest.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace alertstrackspagetest {

using test_support::Step;

class AlertsTracksTest : public test_support::ModalPageTest {};

// The top of the control in the dialog's coordinates after a layout.
int32_t topOf(ui::Dialog& dialog, ui::Control* control)
{
    // The layout has to come first, or the rectangle could still be the one from before rows were
    // shown or hidden.
    dialog.root()->layout();
    return control->getRect().minY;
}

TEST_F(AlertsTracksTest, SwitchingASoundAlertOffHidesOnlyItsPanelsRowsAndOnAgainShowsThem)
{
    settings::AlertsPage page(pages.context());
    settings::AlertSettingsPanel& limits = *page.speedLimits();
    settings::AlertSettingsPanel& cams = *page.speedCams();
    // Both tops are taken inside the steps, while the dialog is open, and compared after the page
    // has closed.
    int32_t camsTop = 0;
    int32_t camsTopHidden = 0;
    // The first "Enable sound alert" is the speed limits' one.
    run(page, {[&](ui::Dialog& d) {
                   camsTop = topOf(d, &cams);
                   tap(d, u"Enable sound alert", page.scrollView());
               },
               [&](ui::Dialog& d) {
                   // The key has the opposite sense of the item: switching "Enable sound alert"
                   // off stores 1, and switching it on again stores 0.
                   EXPECT_EQ(crudini("SpeedLimitsSoundMute"), "1");
                   EXPECT_TRUE(limits.soundType()->isHidden());
                   EXPECT_TRUE(limits.soundThreshold()->isHidden());
                   // The visual threshold belongs to the same panel but does not depend on the
                   // sound switch, so it has to stay visible.
                   EXPECT_FALSE(limits.visualThreshold()->isHidden());
                   EXPECT_FALSE(cams.soundType()->isHidden());
                   EXPECT_FALSE(cams.soundThreshold()->isHidden());
                   // The rows below moved up into the room the hidden ones left.
                   camsTopHidden = cams.getRect().minY;
                   tap(d, u"Enable sound alert", page.scrollView());
               },
               [&](ui::Dialog& d) { tap(d, u"Back"); }});
    EXPECT_FALSE(stuck);
    EXPECT_LT(camsTopHidden, camsTop);
    EXPECT_EQ(crudini("SpeedLimitsSoundMute"), "0");
    EXPECT_FALSE(limits.soundType()->isHidden());
    // The other panel has a switch with the same caption, so its key is read as well to show that
    // it was not left muted.
    EXPECT_EQ(crudini("WarnsSoundMute"), "0");
}

TEST_F(AlertsTracksTest, EachAlertItemTappedStoresItsSetting)
{
    struct Case {
        const char16_t* tapped;
        const char* key;
        const char* stored;
    } cases[] = {{u"Enable visual alert", "SpeedLimitsVisualAlert", "0"},
                 {u"Voice alert", "SpeedLimitsSoundType", "0"},
                 {u"Show traffic lanes", "ShowLanesGauge", "0"}};
    // Each case gets a restart and a page of its own, so that one tap alone leads to the value
    // that is read once the page has closed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        restartApplication();
        settings::AlertsPage page(pages.context());
        run(page, {[&](ui::Dialog& d) { tap(d, c.tapped, page.scrollView()); },
                   [&](ui::Dialog& d) { tap(d, u"Back"); }});
        EXPECT_FALSE(stuck);
        EXPECT_EQ(crudini(c.key), c.stored);
    }
}

TEST_F(AlertsTracksTest, AThresholdOutsideTheEntriesSelectsNothingAndWritesNothing)
{
    // Entry 0 stands for -1, and the overspeeds follow in tens from entry 1, so a value v sits at
    // v / 10 + 1: 20 is entry 3 and 100 is entry 11. 15 falls between two entries, -2 lies below
    // them, and 2147483648 is one more than a signed 32-bit integer can hold.
    struct Case {
        const char* stored;
        int32_t selected;
        const char* text;
    } cases[] = {{"15", -1, ""},
                 {"-1", 0, "Always alert"},
                 {"0", 1, "Overspeed is 0 km/h"},
                 {"100", 11, "Overspeed is 100 km/h"},
                 {"-2", -1, ""},
                 {"2147483648", -1, ""},
                 // Not a number: the default.
                 {"ten", 3, "Overspeed is 20 km/h"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        // The file is replaced before the panel is built, because the selection is checked
        // straight after construction, with no page run in between.
        restartSettingsFile(root, std::string("SpeedLimitsSoundBroadcast=") + c.stored + "\n");
        settings::AlertSettingsPanel panel(nullptr, pages.context(), false);
        settings::OverspeedSoundItem& combo = *panel.soundThreshold();
        // Twelve entries are "Always alert" and the eleven overspeeds from 0 to 100 km/h.
        ASSERT_EQ(combo.itemCount(), 12);
        EXPECT_EQ(combo.selectedIndex(), c.selected);
        EXPECT_EQ(utf8(combo.valueLabel()->text()), c.text);
        // The file must still hold the very text it started with, even "ten", whose default is
        // shown but not written back.
        EXPECT_EQ(crudini("SpeedLimitsSoundBroadcast"), c.stored);
        // An actual choice does write: entry 4 stands for (4 - 1) * 10, so 30 replaces whatever
        // was stored, including the values that matched no entry.
        combo.setSelectedIndex(4);
        EXPECT_EQ(crudini("SpeedLimitsSoundBroadcast"), "30");
    }
}

// The tracks folder of the device root, as the application gives it.
class TracksFolders : public NullDataFolders {
public:
    os::Path gpsDataFolder() override { return os::FileSystem::dataFolder(); }
    // The recording test empties and lists the "Tracks" folder under the device root's data, so
    // this has to name the same folder, or the recorded file would not be found there.
    os::Path tracksFolder() override { return os::Path(os::FileSystem::dataFolder(), os::String(u"Tracks")); }
};

// The flags mark both position and time as valid. Callers vary the second, so fixes made with 9
// and 10 lie one second apart.
GpsFix fixAt(float latitude, float longitude, int second)
{
    GpsFix fix(GpsFix::PositionValid | GpsFix::TimeValid);
    fix.latitude = latitude;
    fix.longitude = longitude;
    fix.time = os::DateTime(2012, 7, 5, 8, 3, second, 0, true);
    return fix;
}

// Returns what the command wrote to its standard output, read in blocks until fread gives 0. The
// result is empty if the pipe can't be opened, and the exit status is not looked at, so callers
// have to judge by the text.
std::string runCommand(const std::string& command)
{
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        while (size_t n = fread(buffer, 1, sizeof buffer, pipe))
            out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

TEST_F(AlertsTracksTest, TrackRecordStartsAFileInTheChosenFormatAndUncheckingClosesIt)
{
    // Each case holds the caption to tap, the TracksFormat value it stores, the extension of the
    // recorded file and the gpsbabel input format, which is null where the program's own reader is
    // used.
    struct Case {
        const char16_t* format;
        const char* stored;
        const char* extension;
        const char* reader;
    } cases[] = {{u"Format MapSource (*.mps)", "0", ".mps", nullptr}, {u"Format GPX (*.gpx)", "1", ".gpx", "gpx"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extension);
        restartApplication();
        const std::string folder = root.data("Tracks");
        // Emptying the folder makes the later count of exactly one file speak for this case alone,
        // not for tracks left by the case before.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        // The other format is stored before, so that only the tap decides.
        Settings::instance().TracksFormat.set(c.stored[0] == '0' ? 1 : 0);
        // The recorder keeps a pointer to the folders and the page's context one to the recorder,
        // so they are declared in this order and destroyed in the reverse one.
        TracksFolders folders;
        TrackRecorder recorder;
        recorder.setFolders(&folders);
        std::vector<std::string> reports;
        recorder.setReporter([&](const os::String& text) { reports.push_back(utf8(text)); });
        settings::TracksContext context;
        context.recorder = &recorder;
        settings::TracksPage page(pages.context(), std::move(context));
        bool recordingWhileOn = false;
        // The format is tapped before "Track record", since the file is started when recording is
        // switched on.
        run(page, {[&](ui::Dialog& d) { tap(d, c.format, page.scrollView()); },
                   [&](ui::Dialog& d) { tap(d, u"Track record", page.scrollView()); },
                   [&](ui::Dialog& d) {
                       // The state is noted here because the next tap in this step ends the
                       // recording, long before the checks after the run.
                       recordingWhileOn = recorder.isRecording();
                       EXPECT_EQ(crudini("RecordTrack"), "1");
                       // The fixes go straight to the recorder's listener, so no GPS source is
                       // needed. They must come between the two taps on "Track record" to land in
                       // the file.
                       recorder.listener().positionChanged(fixAt(59.93f, 30.31f, 9));
                       recorder.listener().positionChanged(fixAt(59.94f, 30.32f, 10));
                       tap(d, u"Track record", page.scrollView());
                   },
                   [&](ui::Dialog& d) { tap(d, u"Back"); }});
        EXPECT_FALSE(stuck);
        // The message after the check is evaluated only when the check fails, which means the list
        // has an entry, so front() is not called on an empty list.
        EXPECT_TRUE(reports.empty()) << reports.front();
        EXPECT_EQ(crudini("TracksFormat"), c.stored);
        EXPECT_TRUE(recordingWhileOn);
        EXPECT_FALSE(recorder.isRecording());
        EXPECT_EQ(crudini("RecordTrack"), "0");
        std::vector<std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            files.push_back(entry.path().string());
        // An assertion rather than an expectation, because files[0] is used from here on.
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(std::filesystem::path(files[0]).extension().string(), c.extension);
        // Closed: a reader takes the whole file (gpsbabel has no MapSource reader: the
        // program's own reads it).
        if (c.reader) {
            // The track is written to standard output as text, and 2>&1 adds gpsbabel's error
            // messages, so a failed read shows its reason in the failure output.
            const std::string points = runCommand(std::string("gpsbabel -t -i ") + c.reader + " -f '" + files[0] +
                                                  "' -o unicsv,utc=0 -F - 2>&1");
            // The latitude is that of the first fix and the longitude that of the second, so both
            // points have to be in the file for the two checks to pass.
            EXPECT_NE(points.find("59.93"), std::string::npos) << points;
            EXPECT_NE(points.find("30.32"), std::string::npos) << points;
        } else {
            const std::string bytes = TempDeviceRoot::readFile(files[0]);
            exchange::MapSourceTrackReader reader(os::OwnedPtr<os::InputStream>(
                new os::MemoryInputStream(bytes.data(), uint32_t(bytes.size()))));
            std::vector<GpsFix> points;
            GpsFix fix;
            // The bound ends the loop even if the reader never reports the end, and it is above
            // the expected two, so surplus points still fail the count.
            while (points.size() < 10 && reader.readPoint(fix))
                points.push_back(fix);
            ASSERT_EQ(points.size(), 2u);
            // fixAt takes floats, and 59.93f is not exactly 59.93, so the coordinates are compared
            // with a tolerance.
            EXPECT_NEAR(points[0].latitude, 59.93, 1e-4);
            EXPECT_NEAR(points[1].longitude, 30.32, 1e-4);
        }
    }
}

TEST_F(AlertsTracksTest, TheFolderFieldShowsTheFolderInUseAndOnlyAPickedFolderIsStored)
{
    struct Case {
        const char* name;
        bool pick;
        const char* stored;
    } cases[] = {{"cancelled", false, ""}, {"picked", true, "\\Storage Card\\Tracks"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restartApplication();
        // The stored folder differs from the one the context reports as in use, so the field's
        // text tells which of the two it shows.
        restartSettingsFile(root, "TracksFolder=\\Missing\\Folder\n");
        std::vector<std::string> asked;
        settings::TracksContext context;
        context.tracksFolder = [] { return os::String(u"\\My Documents\\Tracks"); };
        // The folder argument goes both ways: it arrives holding the folder in use and leaves
        // holding the picked one. The returned flag tells whether anything was picked.
        context.chooseFolder = [&](const std::vector<os::String>& patterns, os::String& folder) {
            for (const os::String& pattern : patterns)
                asked.push_back(utf8(pattern));
            asked.push_back(utf8(folder));
            if (c.pick)
                folder = os::String(u"\\Storage Card\\Tracks");
            return c.pick;
        };
        settings::TracksPage page(pages.context(), std::move(context));
        EXPECT_EQ(utf8(page.folderItem()->text()), "\\My Documents\\Tracks");
        run(page, {[&](ui::Dialog& d) {
                       d.root()->layout();
                       // The field is tapped as a control, after a layout has given it its place,
                       // because its text is a path and not a fixed caption.
                       ASSERT_TRUE(test_support::tapCentre(app->dispatcher(), page.folderItem()));
                   },
                   [&](ui::Dialog& d) { tap(d, u"Back"); }});
        EXPECT_FALSE(stuck);
        // The list also proves that the chooser was opened once, as a second call would append
        // three more entries.
        EXPECT_EQ(asked, (std::vector<std::string> {"*.mps", "*.gpx", "\\My Documents\\Tracks"}));
        // Cancelling must leave the old stored folder alone, even though the field shows a
        // different one, so the folder in use is not written back.
        EXPECT_EQ(crudini("TracksFolder"), c.pick ? c.stored : "\\Missing\\Folder");
        EXPECT_EQ(utf8(page.folderItem()->text()), c.pick ? c.stored : "\\My Documents\\Tracks");
    }
}

TEST_F(AlertsTracksTest, ShowTrackIsStoredAndAFormatOutsideTheOptionsShowsTheFirstWithoutWriting)
{
    restartSettingsFile(root, "TracksFormat=7\n");
    settings::TracksPage page(pages.context(), {});
    EXPECT_EQ(page.formatItem()->selectedIndex(), 0);
    run(page, {[&](ui::Dialog& d) { tap(d, u"Show latest 10 000 track points", page.scrollView()); },
               [&](ui::Dialog& d) { tap(d, u"Back"); }});
    EXPECT_FALSE(stuck);
    EXPECT_EQ(crudini("ShowTrack"), "0");
    // The page showed option 0 in place of 7, was used and was closed, and the file still holds 7:
    // the fallback is for display.
    EXPECT_EQ(crudini("TracksFormat"), "7");
    // Without a recorder the switch is only stored.
    settings::TracksPage second(pages.context(), {});
    second.recordItem()->setChecked(true);
    EXPECT_EQ(crudini("RecordTrack"), "1");
}

}
