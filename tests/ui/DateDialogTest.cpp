// The date dialog on the built-in skin: month grids against Python's calendar module for
// every month the calendar takes, stepping, choosing by a tap, the caller's values taken
// field by field, and the refusal of future dates under a clock of the test's own.

#include "GoldenPicture.h"
#include "ScreenFixture.h"
#include "SkinFixture.h"

#include "os/sys/HostBridge.h"
#include "os/text/DateTime.h"
#include "os/text/Locale.h"
#include "ui/controls/ControlEvent.h"
#include "ui/forms/CalendarGrid.h"
#include "ui/forms/DateDialog.h"
#include "ui/forms/TextInputField.h"
#include "ui/MessageBox.h"
#include "ui/widgets/ImageButtonBase.h"
#include "ui/widgets/Label.h"
#include "ui/widgets/PanelButtonBase.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace datedialogtest {

using ui::CalendarGrid;
using ui::DateDialog;
using ui::DatePanel;

// "YEAR MONTH" to the month's weeks, Monday first, 0 for no day.
std::map<std::string, std::vector<std::vector<int>>> pythonMonthGrids()
{
    const std::string command = std::string(KESTRUN_PEER_PYTHON) +
                                " -c 'import calendar\n"
                                "for y in range(1903, 2037):\n"
                                "  for m in range(1, 13):\n"
                                "    print(y, m, \";\".join(\",\".join(map(str, w)) for w in calendar.monthcalendar(y, m)))'";
    std::map<std::string, std::vector<std::vector<int>>> grids;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return grids;
    char line[512];
    while (fgets(line, sizeof line, pipe)) {
        std::istringstream in(line);
        std::string year, month, weeks;
        in >> year >> month >> weeks;
        std::vector<std::vector<int>> grid;
        std::istringstream rows(weeks);
        std::string row;
        while (std::getline(rows, row, ';')) {
            std::vector<int> days;
            std::istringstream cells(row);
            std::string day;
            while (std::getline(cells, day, ','))
                days.push_back(std::stoi(day));
            grid.push_back(days);
        }
        grids[year + " " + month] = grid;
    }
    EXPECT_EQ(pclose(pipe), 0);
    return grids;
}

class MessageBridge : public os::HostBridge {
public:
    MessageBridge() { os::HostBridge::install(this); }
    ~MessageBridge() override { os::HostBridge::install(nullptr); }
    void showMessageBox(const os::String&, const os::String& text) override { messages.push_back(text); }
    std::vector<os::String> messages;
};

class DateDialogTest : public BuiltInSkinFixture {
protected:
    static void click(DateDialog& dialog, ui::Control* sender)
    {
        dialog.onNotify(sender, ui::ControlNotification(ui::ControlNotification::clicked, sender));
    }
};

TEST_F(DateDialogTest, MonthGridsEqualPythonsCalendarFrom1903To2036)
{
    const auto grids = pythonMonthGrids();
    ASSERT_EQ(grids.size(), 134u * 12u);
    CalendarGrid calendar(nullptr);
    calendar.setBounds({0, 0}, {350, 280});
    for (int32_t year = CalendarGrid::firstYear; year <= CalendarGrid::lastYear; ++year)
        for (int32_t month = 1; month <= 12; ++month) {
            calendar.setYear(year);
            calendar.setMonth(month);
            const auto& expected = grids.at(std::to_string(year) + " " + std::to_string(month));
            ASSERT_EQ(calendar.weeks(), expected.size()) << year << "-" << month;
            for (int32_t r = 0; r < calendar.weeks(); ++r)
                for (int32_t c = 0; c < 7; ++c) {
                    const int day = calendar.dayAt(c, r);
                    EXPECT_EQ(day == CalendarGrid::noDay ? 0 : day, expected[r][c]) << year << "-" << month;
                }
            EXPECT_EQ(calendar.cellHeight(), 280 / (calendar.weeks() + 1));
        }
    // Outside the rows and columns there are no days.
    EXPECT_EQ(calendar.dayAt(7, 0), CalendarGrid::noDay);
    EXPECT_EQ(calendar.dayAt(0, -1), CalendarGrid::noDay);
    EXPECT_EQ(calendar.dayAt(0, calendar.weeks()), CalendarGrid::noDay);
}

TEST_F(DateDialogTest, YearsOutsideTheCalendarAreIgnoredButShown)
{
    struct Given {
        int32_t day, month, year;
        int32_t shownDay, shownMonth, shownYear;
        const char16_t* yearLabel;
    };
    const Given cases[] = {
        {31, 3, 2024, 31, 3, 2024, u"2024"},
        // The day is checked against March first, then clamped to February.
        {31, 2, 2010, 28, 2, 2010, u"2010"},
        // A leap day of the caller's year survives.
        {29, 2, 2012, 29, 2, 2012, u"2012"},
        {29, 2, 2011, 28, 2, 2011, u"2011"},
        {0, 13, 1902, 10, 3, 2009, u"1902"},
        {32, 0, 2037, 10, 3, 2009, u"2037"},
        {5, 7, -1, 5, 7, 2009, u"-1"},
        {5, 7, 1903, 5, 7, 1903, u"1903"},
        {5, 7, 2036, 5, 7, 2036, u"2036"},
    };
    for (const Given& g : cases) {
        SCOPED_TRACE(testing::Message() << g.day << "." << g.month << "." << g.year);
        DateDialog dialog(os::String(u"Date"), g.day, g.month, g.year, false);
        EXPECT_EQ(dialog.day(), g.shownDay);
        EXPECT_EQ(dialog.month(), g.shownMonth);
        EXPECT_EQ(dialog.year(), g.shownYear);
        EXPECT_EQ(dialog.panel()->yearLabel()->text(), os::String(g.yearLabel));
    }
    DateDialog dialog(os::String(u"Date"), 1, 9, 2020, false);
    EXPECT_EQ(dialog.panel()->monthLabel()->text(), os::String(u"September"));
}

TEST_F(DateDialogTest, TheArrowsStepMonthsAroundTheYearAndYearsWithinTheCalendar)
{
    DateDialog dialog(os::String(u"Date"), 31, 3, 2021, false);
    DatePanel& panel = *dialog.panel();
    click(dialog, panel.nextMonthButton());
    EXPECT_EQ(dialog.day(), 30);
    EXPECT_EQ(dialog.month(), 4);
    EXPECT_EQ(panel.monthLabel()->text(), os::String(u"April"));

    DateDialog december(os::String(u"Date"), 15, 12, 2021, false);
    click(december, december.panel()->nextMonthButton());
    EXPECT_EQ(december.month(), 1);
    EXPECT_EQ(december.year(), 2021);
    click(december, december.panel()->previousMonthButton());
    click(december, december.panel()->previousMonthButton());
    EXPECT_EQ(december.month(), 11);
    EXPECT_EQ(december.year(), 2021);

    DateDialog early(os::String(u"Date"), 29, 2, 1904, false);
    click(early, early.panel()->previousYearButton());
    EXPECT_EQ(early.year(), 1903);
    EXPECT_EQ(early.day(), 28);
    click(early, early.panel()->previousYearButton());
    EXPECT_EQ(early.year(), 1903);
    EXPECT_EQ(early.panel()->yearLabel()->text(), os::String(u"1903"));

    DateDialog late(os::String(u"Date"), 1, 1, 2035, false);
    click(late, late.panel()->nextYearButton());
    click(late, late.panel()->nextYearButton());
    EXPECT_EQ(late.year(), 2036);
    EXPECT_EQ(late.panel()->yearLabel()->text(), os::String(u"2036"));
    EXPECT_FALSE(late.isClosed());
}

TEST_F(DateDialogTest, MonthShapesAndCellPlaces)
{
    CalendarGrid calendar(nullptr);
    calendar.setBounds({20, 40}, {360, 300});
    // August 2010 starts on a Sunday: six blanks before the 1st.
    calendar.setYear(2010);
    calendar.setMonth(8);
    EXPECT_EQ(calendar.firstWeekday(), 0);
    EXPECT_EQ(calendar.dayAt(5, 0), CalendarGrid::noDay);
    EXPECT_EQ(calendar.dayAt(6, 0), 1);
    EXPECT_EQ(calendar.weeks(), 6);
    // February 2010 starts on a Monday and fills exactly four rows.
    calendar.setMonth(2);
    EXPECT_EQ(calendar.weeks(), 4);
    EXPECT_EQ(calendar.dayAt(0, 0), 1);
    EXPECT_EQ(calendar.dayAt(6, 3), 28);
    // 360 / 7 = 51 with 3 pixels left over; 300 / 5 = 60 with none.
    EXPECT_EQ(calendar.cellWidth(), 51);
    EXPECT_EQ(calendar.cellRect(0, 0), (gfx::Rect{20, 40, 72, 100}));
    EXPECT_EQ(calendar.cellRect(2, 1), (gfx::Rect{124, 100, 176, 160}));
    EXPECT_EQ(calendar.cellRect(3, 4), (gfx::Rect{176, 280, 227, 340}));
    EXPECT_EQ(calendar.cellRect(6, 4).maxX, 380);

    DatePanel panel(nullptr, cache);
    panel.setScreenSize({480, 800});
    panel.setBounds({0, 0}, {100, 50});
    EXPECT_EQ(panel.width(), 360);
    EXPECT_EQ(panel.height(), 400);
    // The calendar takes what the arrow row and the spacer leave.
    EXPECT_EQ(panel.calendar()->width(), 360);
    EXPECT_GT(panel.calendar()->height(), 300);
    EXPECT_EQ(panel.calendar()->getRect().maxY, 400);
    panel.setScreenSize({800, 480});
    panel.setBounds({0, 0}, {100, 50});
    EXPECT_EQ(panel.width(), 600);
    EXPECT_EQ(panel.height(), 240);
}

TEST_F(DateDialogTest, ATapOnADayChoosesItAndAccepts)
{
    DateDialog dialog(os::String(u"Date"), 1, 2, 2010, false);
    CalendarGrid& calendar = *dialog.panel()->calendar();
    calendar.setBounds({0, 100}, {350, 250});  // cells of 50 x 50
    struct Tap {
        int32_t x, y;
        int32_t day;
        bool notified;
    };
    const Tap taps[] = {
        {10, 110, 1, false},   // the header
        {60, 160, 2, true},    // Tuesday of the first week
        {340, 340, 28, true},  // the last cell
        {-5, 160, 28, false},  // left of the grid
    };
    for (const Tap& t : taps) {
        ui::ControlEvent event(ui::ControlEvent::Click, gfx::Point{t.x, t.y});
        calendar.onClick(event);
        EXPECT_EQ(calendar.day(), t.day) << t.x << "," << t.y;
        EXPECT_EQ(event.notifications.size(), t.notified ? 1u : 0u) << t.x << "," << t.y;
    }
    // An empty cell: March 2010 starts on a Monday, so its fifth week ends on the 31st, a
    // Wednesday; the rows are 250 / 6 = 41 pixels high.
    dialog.panel()->setMonth(3);
    ui::ControlEvent empty(ui::ControlEvent::Click, gfx::Point{340, 100 + 5 * 41 + 20});
    calendar.onClick(empty);
    EXPECT_EQ(empty.notifications.size(), 0u);
    EXPECT_EQ(calendar.day(), 28);

    click(dialog, &calendar);
    EXPECT_EQ(dialog.dialogResult(), ui::Dialog::accepted);
    EXPECT_TRUE(dialog.isClosed());

    DateDialog cancelled(os::String(u"Date"), 1, 2, 2010, false);
    click(cancelled, cancelled.cancelButton());
    EXPECT_EQ(cancelled.dialogResult(), ui::Dialog::cancelled);
    EXPECT_TRUE(cancelled.isClosed());
}

TEST_F(DateDialogTest, RefuseFutureRefusesTomorrowAndTakesToday)
{
    MessageBridge bridge;
    // The present: 15 June 2021, 10:30 local time.
    const auto clock = [] { return os::DateTime(2021, 6, 15, 10, 30, 0, 0, false); };
    struct Choice {
        int32_t day, month, year;
        bool refuse;
        bool accepted;
    };
    const Choice choices[] = {
        {15, 6, 2021, true, true},
        {16, 6, 2021, true, false},
        {1, 1, 2022, true, false},
        {14, 6, 2021, true, true},
        {16, 6, 2021, false, true},
        {1, 1, 2036, false, true},
    };
    for (const Choice& c : choices) {
        SCOPED_TRACE(testing::Message() << c.day << "." << c.month << "." << c.year << " refuse " << c.refuse);
        bridge.messages.clear();
        DateDialog dialog(os::String(u"Birthday"), c.day, c.month, c.year, c.refuse);
        dialog.setClock(clock);
        click(dialog, dialog.okButton());
        EXPECT_EQ(dialog.isClosed(), c.accepted);
        EXPECT_EQ(dialog.dialogResult(), c.accepted ? ui::Dialog::accepted : ui::Dialog::cancelled);
        if (c.accepted) {
            EXPECT_TRUE(bridge.messages.empty());
        } else {
            ASSERT_EQ(bridge.messages.size(), 1u);
            EXPECT_EQ(bridge.messages[0], os::String(u"Enter correct date."));
        }
    }
}

// With the application of the screen tests, which the popup's frame measures the screen by.
class DateDialogPictureTest : public ScreenFixture {};

TEST_F(DateDialogPictureTest, TheDialogEqualsTheReviewedPicture)
{
    DateDialog dialog(os::String(u"Birthday"), 17, 8, 2010, false);
    dialog.layout(480, 800);
    // The panel takes three quarters of the width and half the height of the screen.
    EXPECT_EQ(dialog.panel()->width(), 360);
    EXPECT_EQ(dialog.panel()->height(), 400);
    os::Canvas canvas(os::format32, 480, 800);
    canvas.fill(0xFF404040);
    dialog.paint(canvas);
    const std::string golden = KESTRUN_SOURCE_DIR "/tests/fixtures/ui/date_dialog_august_2010.png";
    std::string painted = goldenpicture::writeFrame(canvas, root.native("date_dialog.png"));
    if (std::getenv("KESTRUN_UPDATE_GOLDEN")) {
        std::filesystem::create_directories(std::filesystem::path(golden).parent_path());
        std::filesystem::copy_file(painted, golden, std::filesystem::copy_options::overwrite_existing);
    }
    ASSERT_TRUE(std::filesystem::exists(golden));
    EXPECT_EQ(goldenpicture::differingPixels(painted, golden), 0);
}

// The date field's real modal run: the steps tap the dialog's controls as the loop shows
// them, through the dispatcher, as a user's touches would.
class DateFieldRunTest : public ScreenFixture {
protected:
    static constexpr int32_t stepMessage = 991;

    void SetUp() override
    {
        ScreenFixture::SetUp();
        extraMessages = [this](int32_t id, uintptr_t) {
            if (id != stepMessage)
                return false;
            Window* top = app->topWindow();
            if (top && m_next < m_steps.size()) {
                m_steps[m_next++](*top);
            } else if (top) {
                // A window still open after the last step would hold the run forever.
                m_stuck = true;
                top->close(0);
            }
            return true;
        };
    }
    // A touch down and up at the point, then the next step (or, after the last, the check
    // that the run has ended).
    void tap(gfx::Point point)
    {
        host().touchDown(point.x, point.y);
        host().touchUp(point.x, point.y);
        app->postMessage(stepMessage, 0);
    }
    static gfx::Point centreOf(const ui::Control& control)
    {
        const gfx::Rect r = control.getRect();
        return {(r.minX + r.maxX) / 2, (r.minY + r.maxY) / 2};
    }
    // Runs the field's dialog with the steps, each run when the loop reaches it.
    void runField(ui::DateField& field, std::vector<std::function<void(Window&)>> steps)
    {
        m_steps = std::move(steps);
        m_next = 0;
        m_stuck = false;
        app->postMessage(stepMessage, 0);
        ui::ControlEvent click(ui::ControlEvent::Click, gfx::Point{10, 10});
        field.onClick(click);
        EXPECT_EQ(m_next, m_steps.size());
        EXPECT_FALSE(m_stuck);
    }

    std::vector<std::function<void(Window&)>> m_steps;
    size_t m_next = 0;
    bool m_stuck = false;
};

TEST_F(DateFieldRunTest, ATappedDayAfterTheNextMonthArrowBecomesTheFieldsDate)
{
    os::Locale::instance()->setLanguage(1033);
    ui::Control top(nullptr, 0);
    auto* field = new ui::DateField(&top, cache, os::String(u"Birthday"), 10, &namedImage(NamedImage::np_editbox), false);
    field->setDate(31, 3, 2021);
    runField(*field, {
        [&](Window& window) {
            auto* dialog = dynamic_cast<DateDialog*>(&window);
            ASSERT_TRUE(dialog);
            EXPECT_EQ(dialog->day(), 31);
            tap(centreOf(*dialog->panel()->nextMonthButton()));
        },
        [&](Window& window) {
            auto& dialog = static_cast<DateDialog&>(window);
            // 31 March and the next month: 30 April.
            EXPECT_EQ(dialog.month(), 4);
            EXPECT_EQ(dialog.day(), 30);
            // April 2021 starts on a Thursday: the 15th is in week row 2, column 3.
            CalendarGrid& calendar = *dialog.panel()->calendar();
            ASSERT_EQ(calendar.dayAt(3, 2), 15);
            const gfx::Rect cell = calendar.cellRect(3, 3);
            // The tap chooses the day and accepts: the loop ends.
            tap({(cell.minX + cell.maxX) / 2, (cell.minY + cell.maxY) / 2});
        },
    });
    EXPECT_EQ(field->day(), 15);
    EXPECT_EQ(field->month(), 4);
    EXPECT_EQ(field->year(), 2021);
    EXPECT_EQ(field->text(), os::String(u"4/15/2021"));
}

TEST_F(DateFieldRunTest, AFutureDayIsRefusedWithAMessageAndTheDialogStays)
{
    os::Locale::instance()->setLanguage(1033);
    ui::Control top(nullptr, 0);
    // The field refuses future dates; the last year the calendar takes lies ahead.
    auto* field = new ui::DateField(&top, cache, os::String(u"Birthday"), 10, &namedImage(NamedImage::np_editbox), true);
    field->setDate(1, 1, 2036);
    runField(*field, {
        [&](Window& window) {
            auto* dialog = dynamic_cast<DateDialog*>(&window);
            ASSERT_TRUE(dialog);
            tap(centreOf(*dialog->okButton()));
        },
        [&](Window& window) {
            auto* box = dynamic_cast<ui::MessageBox*>(&window);
            ASSERT_TRUE(box);
            EXPECT_EQ(box->text(), os::String(u"Enter correct date."));
            box->close(0);
            app->postMessage(stepMessage, 0);
        },
        [&](Window& window) {
            auto* dialog = dynamic_cast<DateDialog*>(&window);
            ASSERT_TRUE(dialog);
            EXPECT_FALSE(dialog->isClosed());
            tap(centreOf(*dialog->cancelButton()));
        },
    });
    EXPECT_EQ(field->year(), 2036);
    EXPECT_EQ(field->text(), os::String(u"1/1/2036"));
}

}  // namespace datedialogtest
