// The GPS page over a hub of its own (the operating system's source and simulated ones),
// run modally and tapped by caption; the GPS switching and the autodetection are recorded.

#include "screens/settings/GpsSettingsPage.h"

#include "gps/GpsHub.h"
#include "ui/settings/Settings.h"
#include "ui/widgets/Button.h"

#include "support/GpsRecording.h"
#include "support/ModalPageTest.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace gpssettingspagetest {

// Pages here never reach a real receiver: the callbacks from recording() note each request in
// calls and keep a plain on/off flag, so a test can check both which requests were made and their
// order.
class GpsSettingsPageTest : public test_support::ModalPageTest {
protected:
    void SetUp() override
    {
        test_support::ModalPageTest::SetUp();
        hub = std::make_unique<GpsHub>();
        // The hub already holds the system source, so the full order is system, demo, keyboard,
        // with kinds 2, 3 and 4.
        for (gpstest::ScriptedSource* source : {&demo, &keyboard}) {
            providers.push_back(std::make_unique<gpstest::FixedProvider>(*source));
            hub->addProvider(providers.back().get());
        }
    }
    void TearDown() override
    {
        // The hub keeps plain pointers to the providers and is declared before them, so it has to
        // be released here, before they are destroyed.
        hub.reset();
        test_support::ModalPageTest::TearDown();
    }
    // Call this after SetUp, since it takes the hub's address. The callbacks capture the fixture,
    // and the page sees their effect through gpsRunning: after turnOff it reads false.
    settings::GpsPageContext recording()
    {
        settings::GpsPageContext context;
        context.hub = hub.get();
        context.gpsRunning = [this] { return running; };
        context.turnOn = [this] {
            calls.push_back("on");
            running = true;
        };
        context.turnOff = [this] {
            calls.push_back("off");
            running = false;
        };
        context.toggle = [this] {
            calls.push_back("toggle");
            running = !running;
        };
        context.autodetect = [this] {
            // Plays a finished search by writing detected into the setting the page reads
            // afterwards. An empty detected stands for a search that stored nothing and leaves the
            // setting alone.
            calls.push_back("autodetect");
            if (!detected.empty())
                Settings::instance().GpsDetectedSources.set(os::String(detected.c_str()));
        };
        context.tracksFolder = [] { return os::String(u"\\Tracks"); };
        return context;
    }
    // Returns the options' values, which are source kinds, as decimal text and not their captions:
    // "2" is the system source.
    static std::vector<std::string> optionTexts(settings::GroupSettingItem& list)
    {
        std::vector<std::string> texts;
        for (int32_t i = 0; i < list.count(); ++i)
            texts.push_back(std::to_string(list.valueAt(i)));
        return texts;
    }

    std::unique_ptr<GpsHub> hub;
    std::vector<std::unique_ptr<gpstest::FixedProvider>> providers;
    gpstest::ScriptedSource demo {u"Demo track", false};
    gpstest::ScriptedSource keyboard {u"Simulation by keyboard", false};
    bool running = false;
    std::vector<std::string> calls;
    std::u16string detected;
};

TEST_F(GpsSettingsPageTest, TheDetectedSourcesStopAtAnEmptyEntryAndSkipUnknownNames)
{
    struct Case {
        std::string text;
        std::vector<uint32_t> kinds;
    } cases[] = {{"Demo track;;Operating system (GPS API)", {3}},
                 {";Demo track", {}},
                 {";;;", {}},
                 {"Unknown;Demo track", {3}},
                 {"Demo track:speed=2;Simulation by keyboard;Operating system (GPS API)", {3, 4, 2}},
                 {"Demo track;", {3}},
                 {std::string(1 << 20, 'x'), {}},
                 {"", {}}};
    for (const Case& c : cases) {
        // Cut to 60 characters so that a failure does not print the megabyte-long case.
        SCOPED_TRACE(c.text.substr(0, 60));
        const os::Vector<GpsReceiverRecord> records = settings::parseDetectedSources(*hub, wide(c.text));
        std::vector<uint32_t> kinds;
        for (const GpsReceiverRecord& record : records)
            kinds.push_back(record.kind);
        EXPECT_EQ(kinds, c.kinds);
    }
}

TEST_F(GpsSettingsPageTest, NothingUsableStoredRunsTheAutodetectionWhenThePageOpens)
{
    struct Case {
        const char* stored;
        // ";Demo track" counts as nothing usable although it names a known source, because the
        // parser stops at its empty first entry.
        bool autodetects;
    } cases[] = {{"", true}, {";Demo track", true}, {"Unknown", true}, {"Demo track", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        restartSettingsFile(root, std::string("GpsDetectedSources=") + c.stored + "\n");
        calls.clear();
        detected = u"Operating system (GPS API);Demo track";
        // Building the page is enough to start the autodetection; nothing is run or tapped here.
        settings::GpsSettingsPage page(pages.context(), recording());
        EXPECT_EQ(!calls.empty() && calls.front() == "autodetect", c.autodetects);
        // Two sources come from detected after a search; the stored "Demo track" alone gives one.
        EXPECT_EQ(page.panel()->sources().size(), c.autodetects ? 2u : 1u);
    }
}

TEST_F(GpsSettingsPageTest, OneSourceHidesTheListAndShowsItsOptions)
{
    restartSettingsFile(root, "GpsDetectedSources=Demo track\nGpsDemoTrack=\n");
    settings::GpsSettingsPage page(pages.context(), recording());
    settings::GpsSettingsPanel& panel = *page.panel();
    // A single source leaves nothing to choose, so the list is hidden and its options show
    // straight away.
    EXPECT_TRUE(panel.sourceList()->isHidden());
    EXPECT_FALSE(panel.optionsHolder()->isHidden());
    ASSERT_NE(panel.trackFileItem(), nullptr);
    // An empty demo track shows the tracks folder and stores nothing.
    EXPECT_EQ(utf8(panel.trackFileItem()->text()), "\\Tracks");
    EXPECT_EQ(crudini("GpsDemoTrack"), "");
}

TEST_F(GpsSettingsPageTest, AnUnlistedSourceShowsTheFirstOptionAndWritesNothing)
{
    restartSettingsFile(root, "GpsDetectedSources=Operating system (GPS API);Demo track\nGpsSource=-1\n");
    settings::GpsSettingsPage page(pages.context(), recording());
    settings::GpsSettingsPanel& panel = *page.panel();
    EXPECT_FALSE(panel.sourceList()->isHidden());
    EXPECT_EQ(optionTexts(*panel.sourceList()), (std::vector<std::string> {"2", "3"}));
    // The stored -1 matches neither 2 nor 3, so the first option is shown as selected, but that is
    // display only: the file must keep -1.
    EXPECT_EQ(panel.sourceList()->selectedIndex(), 0);
    // The receiver's option: the GPS log, no track field.
    EXPECT_EQ(panel.trackFileItem(), nullptr);
    EXPECT_FALSE(panel.optionsHolder()->isHidden());
    EXPECT_EQ(crudini("GpsSource"), "-1");
    EXPECT_TRUE(calls.empty());
}

TEST_F(GpsSettingsPageTest, ChoosingASourceStoresItAndRestartsTheGpsOnlyWhenItRuns)
{
    struct Case {
        bool on;
        std::vector<std::string> calls;
    } cases[] = {{false, {}}, {true, {"off", "on"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.on ? "on" : "off");
        restartApplication();
        restartSettingsFile(root, "GpsDetectedSources=Operating system (GPS API);Demo track\nGpsSource=2\n");
        // Set before the page is built, because the on/off item takes its state from gpsRunning at
        // that point.
        running = c.on;
        calls.clear();
        settings::GpsSettingsPage page(pages.context(), recording());
        settings::GpsSettingsPanel& panel = *page.panel();
        EXPECT_EQ(panel.onOffItem()->checked(), c.on);
        run(page, {[&](ui::Dialog& d) { tap(d, u"Demo track", page.scrollView()); },
                   [&](ui::Dialog& d) { tap(d, u"Back"); }});
        EXPECT_FALSE(stuck);
        EXPECT_EQ(crudini("GpsSource"), "3");
        EXPECT_EQ(calls, c.calls);
        // The options were rebuilt for the demo track, which has a file field that the system
        // source shown before does not have.
        EXPECT_NE(panel.trackFileItem(), nullptr);
    }
}

TEST_F(GpsSettingsPageTest, TheOnOffItemSwitchesTheGpsAndTheSameStateWritesNothing)
{
    restartSettingsFile(root, "GpsDetectedSources=Demo track\n");
    settings::GpsSettingsPage page(pages.context(), recording());
    settings::GpsSettingsPanel& panel = *page.panel();
    run(page, {[&](ui::Dialog& d) { tap(d, u"Gps On/Off", page.scrollView()); },
               [&](ui::Dialog& d) { tap(d, u"Back"); }});
    EXPECT_FALSE(stuck);
    // A tap goes out as one toggle, not as turnOn or turnOff.
    EXPECT_EQ(calls, std::vector<std::string> {"toggle"});
    EXPECT_TRUE(running);
    // The hub changed elsewhere: the item's state equals it and nothing is switched.
    running = false;
    // The item was still checked from the tap. Unchecking it only brings it in line with running,
    // so no second toggle may follow.
    panel.onOffItem()->setChecked(false);
    EXPECT_EQ(calls, std::vector<std::string> {"toggle"});
}

TEST_F(GpsSettingsPageTest, TheAutodetectButtonTurnsTheGpsOffAroundTheSearchAndRebuildsTheList)
{
    restartSettingsFile(root, "GpsDetectedSources=Demo track\n");
    running = true;
    detected = u"Operating system (GPS API);Demo track;Simulation by keyboard";
    // The stored "Demo track" is usable, so opening the page starts no search and the one recorded
    // later comes from the tap.
    settings::GpsSettingsPage page(pages.context(), recording());
    settings::GpsSettingsPanel& panel = *page.panel();
    EXPECT_TRUE(panel.sourceList()->isHidden());
    run(page, {[&](ui::Dialog& d) { tap(d, u"Autodetect settings", page.scrollView()); },
               [&](ui::Dialog& d) { tap(d, u"Back"); }});
    EXPECT_FALSE(stuck);
    // The order matters: the GPS is released before the search and comes back on after it because
    // it was running before.
    EXPECT_EQ(calls, (std::vector<std::string> {"off", "autodetect", "on"}));
    EXPECT_FALSE(panel.sourceList()->isHidden());
    // The list is read from the setting again after the search, which is why it now has three
    // options and is no longer hidden.
    EXPECT_EQ(optionTexts(*panel.sourceList()), (std::vector<std::string> {"2", "3", "4"}));
}

}
