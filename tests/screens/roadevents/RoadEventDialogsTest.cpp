// The new-event and event-info dialogs with the built-in skin, driven by taps on their
// controls, over a recording client; the operations run them through a scripted host.

#include "RoadEventsRecording.h"

#include "gps/ValueFormat.h"
#include "os/text/Translator.h"
#include "screens/roadevents/RoadEventControls.h"
#include "screens/roadevents/RoadEventOperations.h"
#include "screens/roadevents/RoadEventTypes.h"
#include "support/PageContextFixture.h"
#include "support/Text.h"
#include "ui/ScreenFixture.h"
#include "ui/forms/TextEdit.h"
#include "ui/widgets/Button.h"
#include "ui/widgets/ImageControls.h"
#include "ui/widgets/Label.h"
#include "ui/widgets/PanelButtonBase.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace roadeventdialogstest {

using roadevents::RoadEventDialog;
using roadevents::RoadEventInfoDialog;
using roadevents::RoadEventReport;
using roadeventstest::eventOf;

// Taps the middle of the control through the screen's own pointer handlers, passing coordinates
// and no control, so the control is reached by its position. The dialog must be laid out first. A
// failed ASSERT leaves only this helper: the calling test records the failure and goes on with its
// next line.
void click(ui::Screen& screen, ui::Control* control)
{
    ASSERT_NE(control, nullptr);
    ASSERT_FALSE(control->isHidden());
    const gfx::Rect r = control->getRect();
    // Strictly greater, because a control that was not laid out has an empty rectangle and no
    // middle to tap.
    ASSERT_GT(r.maxX, r.minX);
    ASSERT_GT(r.maxY, r.minY);
    // Half the size is added to the near edge, which rounds towards it and stays inside: edges 10
    // and 13 give 10 + 3 / 2 = 11.
    const int32_t x = r.minX + (r.maxX - r.minX) / 2;
    const int32_t y = r.minY + (r.maxY - r.minY) / 2;
    screen.onPointerDown(x, y);
    screen.onPointerUp(x, y);
}

// The segment of a type (1 to 4).
ui::Control* segmentOf(RoadEventDialog& dialog, int type)
{
    // Segments count from 0 and types from 1, so type 3 is segment 2. Type 0 would wrap to a huge
    // unsigned index, hence the range above.
    return dialog.typeSwitch()->segment(uint32_t(type - 1));
}

std::string caption(RoadEventDialog& dialog)
{
    return utf8(dialog.typeSwitch()->titleLabel()->text());
}

// Packs the toggles into the same bits as an event's lanes: left 4, middle 2, right 1. Left and
// right together read as 5.
uint8_t checkedLanes(RoadEventDialog& dialog)
{
    return uint8_t((dialog.leftLaneToggle()->isOn() ? 4 : 0) | (dialog.middleLaneToggle()->isOn() ? 2 : 0) |
                   (dialog.rightLaneToggle()->isOn() ? 1 : 0));
}

// Repeats one UTF-16 unit, so a character that needs a surrogate pair cannot be built with it.
std::u16string repeated(char16_t c, size_t n)
{
    return std::u16string(n, c);
}

// The test framework builds a new fixture for each test, so reports, messages and scripts do not
// leak between tests. Within one test they pile up, which is why loops over cases clear what they
// count.
class RoadEventDialogsTest : public ScreenFixture {
protected:
    void SetUp() override
    {
        ScreenFixture::SetUp();
        // The host gets a plain pointer to the client. The client is declared before the host and
        // so is destroyed after it, which keeps the pointer valid for the host's whole life.
        host.source = &client;
    }

    roadeventstest::RecordingEvents client;
    roadeventstest::ScriptedHost host;
    test_support::PageContextFixture pages;
    // The dialogs shown run through the host's script.
    screens::PageContext shown()
    {
        // The callback captures the fixture, so the context must not be used after the test ends.
        // It hands each shown window to the host, whose script then plays the user.
        return pages.context([this](Window& window) { host.runModal(window); });
    }
};

TEST_F(RoadEventDialogsTest, TypeNamesAndPicturesCoverTypesOneToFourOnly)
{
    struct Case {
        int64_t type;
        const char* name;
        const char* shortName;
        bool pictures;
    } cases[] = {
        {1, "Road accident", "Accident", true}, {2, "Speed Cam", "Speed Cam", true},
        {3, "Roadworks", "Works", true},        {4, "Other warnings", "Other", true},
        {0, "<invalid>", "<invalid>", false},   {5, "<invalid>", "<invalid>", false},
        {9, "<invalid>", "<invalid>", false},   {-1, "<invalid>", "<invalid>", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(utf8(roadevents::roadEventTypeName(c.type)), c.name);
        EXPECT_EQ(utf8(roadevents::roadEventTypeShortName(c.type)), c.shortName);
        // The skin has pictures up to event_12: types 5 and 9 must not reach them.
        EXPECT_EQ(bool(cache.get(roadevents::roadEventMarkerPicture(c.type))), c.pictures);
        EXPECT_EQ(bool(cache.get(roadevents::roadEventMenuPicture(c.type))), c.pictures);
    }
}

TEST_F(RoadEventDialogsTest, TheVerdictButtonsSendTheirActionAndCloseWithTheirResult)
{
    // Reject, Back and Map all close with 0, so the result alone cannot tell a rejection from
    // leaving the dialog; the recorded reports make the difference.
    struct Case {
        const char* button;
        int32_t result;
        bool sends;
        uint32_t action;
    } cases[] = {
        {"Confirm", 1, true, RoadEventReport::confirm},
        {"Reject", 0, true, RoadEventReport::reject},
        {"Back", 0, false, 0},
        {"Map", 0, false, 0},
    };
    const gfx::Point at{123456, -654321};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        client.reports.clear();
        // The shown event differs from the expected report in kind, lanes, text and time, so a
        // verdict that merely copied it would fail the checks below.
        RoadEventInfoDialog dialog(host, at, eventOf(3, 5, "Baustelle", host.clock - 600));
        dialog.onCreate();
        dialog.layout(480, 800);
        EXPECT_EQ(utf8(dialog.title()), "Event info");
        EXPECT_EQ(utf8(dialog.typeLabel()->text()), "Roadworks");
        const std::string name = c.button;
        // The casts give the branches one common pointer type, which the conditional operator
        // needs. Whatever is not named before falls to the right button, so a misspelt name in the
        // table would tap Map.
        ui::Control* button = name == "Confirm"  ? static_cast<ui::Control*>(dialog.confirmButton())
                              : name == "Reject" ? static_cast<ui::Control*>(dialog.rejectButton())
                              : name == "Back"   ? static_cast<ui::Control*>(dialog.leftButton())
                                                 : static_cast<ui::Control*>(dialog.rightButton());
        click(dialog, button);
        EXPECT_TRUE(dialog.isClosed());
        EXPECT_EQ(dialog.dialogResult(), c.result);
        // Has to stop the test on a wrong count, since the first report is read by index below.
        ASSERT_EQ(client.reports.size(), c.sends ? 1u : 0u);
        if (!c.sends)
            continue;
        // The verdict names the event by its point and carries a fresh record.
        const RoadEventReport& sent = client.reports[0];
        EXPECT_EQ(sent.type, c.action);
        EXPECT_EQ(sent.x, at.x);
        EXPECT_EQ(sent.y, at.y);
        EXPECT_EQ(sent.event.kind, 1);
        EXPECT_EQ(sent.event.lanes, 0);
        EXPECT_TRUE(sent.event.description.isEmpty());
        EXPECT_EQ(sent.event.time, host.clock);
    }
}

TEST_F(RoadEventDialogsTest, AVerdictTheClientCannotTakeIsToldAndClosesAsCancelled)
{
    // Covers both ways a verdict can fail: a client that refuses the report, and a host with no
    // client at all. Both must look the same to the user.
    for (bool withClient : {true, false}) {
        SCOPED_TRACE(withClient);
        host.messages.clear();
        client.accepting = false;
        host.source = withClient ? &client : nullptr;
        RoadEventInfoDialog dialog(host, gfx::Point{0, 0}, eventOf(1));
        dialog.onCreate();
        dialog.layout(480, 800);
        click(dialog, dialog.confirmButton());
        EXPECT_TRUE(dialog.isClosed());
        // Confirm was tapped, yet the result is 0 and not its usual 1, so a caller does not take
        // the unsent verdict for a sent one.
        EXPECT_EQ(dialog.dialogResult(), 0);
        // Comparing the whole list also proves that the message is shown exactly once per tap.
        EXPECT_EQ(host.messages, (std::vector<std::string>{"We can send no more event infos until offline."}));
        EXPECT_TRUE(client.reports.empty());
    }
}

TEST_F(RoadEventDialogsTest, TheAgeAndDetailsLinesFollowTheEvent)
{
    // Read once, so that the event times and the expected ages are measured from the same moment.
    const uint32_t now = host.clock;
    // Uses the same duration formatter as a source for the number, so the test fixes the sentence
    // around it and not the format of the duration.
    auto age = [](uint32_t seconds) { return "Add " + utf8(formatDuration(seconds, false)) + " ago"; };
    const std::string lanes = utf8(eventOf(1, 5).lanesText(os::Translator::instance()));
    // An empty lanes text would turn the row with lanes alone into one that expects no details
    // label.
    ASSERT_FALSE(lanes.empty());
    struct Case {
        const char* name;
        roadevents::RoadEventInfo info;
        // A time ahead of the clock is expected to read as age 0. Plain unsigned subtraction, now
        // - (now + 3600), would wrap to 4294963696 seconds instead.
        std::string age;
        std::string details;  // empty: no details line at all
    } cases[] = {
        {"90 seconds ago, left and right lanes and a text", eventOf(1, 5, "x", now - 90), age(90), lanes + " x"},
        {"created in the future", eventOf(1, 0, "x", now + 3600), age(0), "x"},
        {"created now, neither lanes nor text", eventOf(2, 0, "", now), age(0), ""},
        {"lanes alone", eventOf(3, 5, "", now - 7200), age(7200), lanes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RoadEventInfoDialog dialog(host, gfx::Point{0, 0}, c.info);
        dialog.onCreate();
        dialog.layout(480, 800);
        EXPECT_EQ(utf8(dialog.ageLabel()->text()), c.age);
        if (c.details.empty()) {
            // With neither lanes nor text the label must not exist; an existing label with empty
            // text would fail here.
            EXPECT_EQ(dialog.detailsLabel(), nullptr);
        } else {
            ASSERT_NE(dialog.detailsLabel(), nullptr);
            EXPECT_EQ(utf8(dialog.detailsLabel()->text()), c.details);
        }
    }
    // Guards the cases above: if the formatter gave the same text for 90 and 0 seconds, the age
    // checks could not tell a right age from a wrong one.
    EXPECT_NE(age(90), age(0));
}

TEST_F(RoadEventDialogsTest, TheNewEventDialogStartsFromTheInfo)
{
    // Lanes 6 is 4 + 2, so left and middle start checked and right does not; kind 3 selects index
    // 2.
    RoadEventDialog dialog(eventOf(3, 6, "Baustelle"), true);
    dialog.onCreate();
    dialog.layout(480, 800);
    EXPECT_EQ(utf8(dialog.title()), "New event");
    EXPECT_EQ(dialog.typeSwitch()->segmentCount(), 4u);
    EXPECT_EQ(dialog.typeSwitch()->selectedIndex(), 2);
    EXPECT_EQ(caption(dialog), "Type: Roadworks");
    EXPECT_FALSE(dialog.lanesRow()->isHidden());
    EXPECT_EQ(checkedLanes(dialog), 6);
    EXPECT_EQ(utf8(dialog.descriptionEdit()->text()), "Baustelle");
    // The three toggles sit in one row, left to right.
    const gfx::Rect left = dialog.leftLaneToggle()->getRect();
    const gfx::Rect middle = dialog.middleLaneToggle()->getRect();
    const gfx::Rect right = dialog.rightLaneToggle()->getRect();
    EXPECT_EQ(left.minY, middle.minY);
    // Touching edges are allowed, overlapping ones are not.
    EXPECT_LE(left.maxX, middle.minX);
    EXPECT_LE(middle.maxX, right.minX);

    // The flag alone picks the title, which can be read before the dialog is created or laid out.
    RoadEventDialog edit(eventOf(2), false);
    EXPECT_EQ(utf8(edit.title()), "Edit event");
}

// Each type pad holds its picture inside its padding, the pads stay inside the switch and
// the lanes row starts below them: no picture reaches over a pad's edge or the next row.
TEST_F(RoadEventDialogsTest, TheTypePicturesLieInsideTheirPads)
{
    RoadEventDialog dialog(eventOf(1), true);
    dialog.onCreate();
    dialog.layout(480, 800);
    const gfx::Rect frame = dialog.typeSwitch()->getRect();
    // Type 1 is used for the dialog because it shows the lanes row, so the toggle has a real
    // position to compare with.
    const int32_t lanesTop = dialog.leftLaneToggle()->getRect().minY;
    for (int64_t type = 1; type <= 4; ++type) {
        SCOPED_TRACE(type);
        ui::SegmentButton* pad = dialog.typeSwitch()->segment(uint32_t(type - 1));
        ASSERT_NE(pad, nullptr);
        const gfx::Rect r = pad->getRect();
        const ui::ControlSize picture = ui::pictureSize(cache, roadevents::roadEventMenuPicture(type));
        // A missing picture would have no height, and the size checks below would then pass
        // without proving anything.
        ASSERT_GT(picture.height, 0);
        // State 1 exists only in a box with several states; a box with a single state is measured
        // by its state 0.
        const uint32_t state = pad->box().stateCount > 1 ? 1 : 0;
        // The padding counts on top of the picture: a picture 40 high with 12 of vertical padding
        // needs a pad of at least 52.
        EXPECT_GE(r.maxY - r.minY, picture.height + pad->box().verticalPadding(state));
        EXPECT_GE(r.maxX - r.minX, picture.width + pad->box().horizontalPadding(state));
        EXPECT_GE(r.minY, frame.minY);
        EXPECT_LE(r.maxY, frame.maxY);
        EXPECT_LE(r.maxY, lanesTop);
    }
}

TEST_F(RoadEventDialogsTest, TypesWithoutLanesUncheckAndHideTheLanes)
{
    RoadEventDialog dialog(eventOf(1), true);
    dialog.onCreate();
    dialog.layout(480, 800);
    click(dialog, dialog.leftLaneToggle());
    click(dialog, dialog.rightLaneToggle());
    EXPECT_EQ(checkedLanes(dialog), 5);
    // A toggle's own tap changes only that toggle.
    click(dialog, dialog.rightLaneToggle());
    EXPECT_EQ(checkedLanes(dialog), 4);
    // Checks the right lane again, so both outer lanes are on when the type changes and the 0
    // below comes from that change.
    click(dialog, dialog.rightLaneToggle());

    click(dialog, segmentOf(dialog, 2));
    EXPECT_EQ(dialog.typeSwitch()->selectedIndex(), 1);
    EXPECT_EQ(caption(dialog), "Type: Speed Cam");
    EXPECT_TRUE(dialog.lanesRow()->isHidden());
    // Hiding the row is not enough: toggles left on out of sight would still count as lanes.
    EXPECT_EQ(checkedLanes(dialog), 0);

    click(dialog, segmentOf(dialog, 4));
    EXPECT_TRUE(dialog.lanesRow()->isHidden());
    click(dialog, segmentOf(dialog, 3));
    EXPECT_EQ(caption(dialog), "Type: Roadworks");
    EXPECT_FALSE(dialog.lanesRow()->isHidden());
    // Going back to a type with lanes shows the row again but does not bring back the 5 checked
    // earlier.
    EXPECT_EQ(checkedLanes(dialog), 0);
    // Only one segment is chosen at a time.
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(dialog.typeSwitch()->segment(i)->isChosen(), i == 2) << i;
}

TEST_F(RoadEventDialogsTest, AcceptedDialogsReportTypeLanesAndText)
{
    struct Case {
        const char* name;
        roadevents::RoadEventInfo start;
        // May be empty, for a dialog that is accepted untouched. Calling an empty std::function
        // throws, so the loop tests it first.
        std::function<void(RoadEventDialog&)> script;
        bool sent;
        int32_t kind;
        uint8_t lanes;
        std::u16string text;
    } cases[] = {
        {"an accident on the middle lane",
         eventOf(1),
         [](RoadEventDialog& d) {
             click(d, d.middleLaneToggle());
             d.descriptionEdit()->setText(u"Unfall");
         },
         true, 1, 2, u"Unfall"},
        {"two lanes, then a speed camera",
         eventOf(1),
         [](RoadEventDialog& d) {
             // Left and middle make 6 before the switch to type 2, and the report must still carry
             // lanes 0.
             click(d, d.leftLaneToggle());
             click(d, d.middleLaneToggle());
             click(d, segmentOf(d, 2));
         },
         true, 2, 0, u""},
        {"a speed camera that came with lane bits", eventOf(2, 7, "cam"), nullptr, true, 2, 0, u"cam"},
        {"roadworks on every lane",
         eventOf(4),
         [](RoadEventDialog& d) {
             click(d, segmentOf(d, 3));
             click(d, d.leftLaneToggle());
             click(d, d.middleLaneToggle());
             click(d, d.rightLaneToggle());
         },
         true, 3, 7, u""},
        {"type 0: nothing selected, nothing sent", eventOf(0), nullptr, false, 0, 0, u""},
        {"type 9: nothing selected, nothing sent", eventOf(9), nullptr, false, 0, 0, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        client.reports.clear();
        // Must be set before the dialog is opened, because the host runs it while the dialog is
        // shown. The final tap on the right button accepts the edit.
        host.editScript = [&](RoadEventDialog& dialog) {
            if (c.script)
                c.script(dialog);
            click(dialog, dialog.rightButton());
        };
        roadevents::RoadEventInfo info = c.start;
        // Accepting succeeds even with no type selected. The refusal comes later, from
        // submitNewRoadEvent, which gets kind 0.
        ASSERT_TRUE(roadevents::editRoadEvent(shown(), info, true));
        const gfx::Point at{-5000, 7000};
        EXPECT_EQ(roadevents::submitNewRoadEvent(host, at, info), c.sent);
        ASSERT_EQ(client.reports.size(), c.sent ? 1u : 0u);
        if (!c.sent) {
            // Type 9 comes back as 0 too: the accepted dialog writes its selection into the info,
            // and an unknown type selects nothing.
            EXPECT_EQ(info.kind, 0);
            continue;
        }
        const RoadEventReport& report = client.reports[0];
        EXPECT_EQ(report.type, RoadEventReport::newEvent);
        EXPECT_EQ(report.x, at.x);
        EXPECT_EQ(report.y, at.y);
        EXPECT_EQ(report.event.kind, c.kind);
        EXPECT_EQ(report.event.lanes, c.lanes);
        EXPECT_EQ(text(report.event.description), c.text);
        EXPECT_EQ(report.event.time, host.clock);
    }
}

TEST_F(RoadEventDialogsTest, BackLeavesTheInfoAsItWas)
{
    // Changes the type and the text before leaving, so a dialog that wrote into the caller's info
    // while being edited would be caught.
    host.editScript = [](RoadEventDialog& dialog) {
        click(dialog, segmentOf(dialog, 4));
        dialog.descriptionEdit()->setText(u"changed");
        click(dialog, dialog.leftButton());
    };
    roadevents::RoadEventInfo info = eventOf(1, 4, "kept", 42);
    EXPECT_FALSE(roadevents::editRoadEvent(shown(), info, false));
    EXPECT_EQ(info.kind, 1);
    // Type 4 has no lanes and was chosen in the dialog, yet the caller's lane bit must survive.
    EXPECT_EQ(info.lanes, 4);
    EXPECT_EQ(utf8(info.description), "kept");
    EXPECT_EQ(info.time, 42u);
}

TEST_F(RoadEventDialogsTest, DescriptionsStopAt512Characters)
{
    // A text of 10^5 characters comes in cut to 512, typing stops there, and what is sent
    // holds 512; a surrogate pair counts once and is never split.
    const std::u16string longText = repeated(u'a', 100000);
    RoadEventDialog dialog(eventOf(1, 0, ""), true);
    dialog.descriptionEdit()->setText(os::String(longText.c_str(), uint32_t(longText.size())));
    roadevents::RoadEventInfo info = eventOf(1);
    info.description = os::String(longText.c_str(), uint32_t(longText.size()));
    RoadEventDialog loaded(info, true);
    // The limit applies to text that arrives through the constructor as well, before the dialog is
    // created.
    EXPECT_EQ(loaded.descriptionEdit()->text().length(), 512u);
    EXPECT_FALSE(loaded.descriptionEdit()->insertChar(u'b'));

    // This is 511 + 4 = 515 UTF-16 units but 513 characters. The cut keeps 512 characters, which
    // is 513 units, so a limit counted in units would split the first pair.
    const std::u16string pairs = repeated(u'x', 511) + u"\U0001F697\U0001F697";
    const os::String cut = roadevents::limitedDescription(os::String(pairs.c_str(), uint32_t(pairs.size())));
    EXPECT_EQ(text(cut), repeated(u'x', 511) + u"\U0001F697");

    // The info goes to sending without an accepted dialog in between, so the limit has to hold
    // here on its own.
    EXPECT_TRUE(roadevents::submitNewRoadEvent(host, gfx::Point{0, 0}, info));
    ASSERT_EQ(client.reports.size(), 1u);
    EXPECT_EQ(text(client.reports[0].event.description), repeated(u'a', 512));
}

TEST_F(RoadEventDialogsTest, ARefusedNewEventIsToldAndTheInfoPageMakesTheJamsServiceFirst)
{
    client.accepting = false;
    // A refusal shows in the return value as well as in the message, so the caller can tell that
    // nothing was sent.
    EXPECT_FALSE(roadevents::submitNewRoadEvent(host, gfx::Point{0, 0}, eventOf(4)));
    EXPECT_EQ(host.messages, (std::vector<std::string>{"We can send no more event infos until offline."}));

    client.accepting = true;
    host.infoScript = [](RoadEventInfoDialog& dialog) { click(dialog, dialog.confirmButton()); };
    // Returns the dialog's own result, which is 1 for a confirmation that was sent.
    EXPECT_EQ(roadevents::showRoadEventInfo(shown(), host, gfx::Point{10, 20}, eventOf(2)), 1);
    // The order matters: the jams entry has to come before the dialog is shown.
    EXPECT_EQ(host.log, (std::vector<std::string>{"jams", "info dialog"}));
    // The refused event above left no record, so the confirmation is the only report although the
    // list was not cleared.
    ASSERT_EQ(client.reports.size(), 1u);
    EXPECT_EQ(client.reports[0].x, 10);
    EXPECT_EQ(client.reports[0].y, 20);
}

}  // namespace roadeventdialogstest
