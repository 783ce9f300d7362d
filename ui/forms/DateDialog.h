#pragma once

#include "os/core/String.h"
#include "os/text/DateTime.h"
#include "ui/layout/GridLayout.h"
#include "ui/screen/PopupDialog.h"

#include <cstdint>
#include <functional>

class ImageCache;

namespace ui {

class Button;
class CalendarGrid;
class ImageButtonBase;
class Label;

// The month and year rows of the date dialog, each stepped by arrow buttons, over the
// month's calendar. Whatever bounds it is given, it takes three quarters of the screen's
// width and half its height.
class DatePanel : public GridLayout {
public:
    static constexpr uint32_t labelFont = 4;
    // Unscaled pixels between the arrow row and the calendar.
    static constexpr int32_t spacerHeight = 6;

    DatePanel(Control* parent, ImageCache& cache);

    void setBounds(gfx::Point origin, ControlSize size) override;
    void setScreenSize(ControlSize screen) { m_screen = screen; }

    // Ignored outside 1-12; the calendar is recomputed and the month's name shown.
    void setMonth(int32_t month);
    // The calendar takes only 1903-2036; the label shows the year in any case.
    void setYear(int32_t year);
    // Steps the month or the year when sender is one of the arrows; true when it was.
    bool onButtonClicked(const Control* sender);

    CalendarGrid* calendar() const { return m_calendar; }
    Label* monthLabel() const { return m_monthLabel; }
    Label* yearLabel() const { return m_yearLabel; }
    ImageButtonBase* previousMonthButton() const { return m_previousMonth; }
    ImageButtonBase* nextMonthButton() const { return m_nextMonth; }
    ImageButtonBase* previousYearButton() const { return m_previousYear; }
    ImageButtonBase* nextYearButton() const { return m_nextYear; }

private:
    ImageButtonBase* m_previousMonth = nullptr;
    ImageButtonBase* m_nextMonth = nullptr;
    ImageButtonBase* m_previousYear = nullptr;
    ImageButtonBase* m_nextYear = nullptr;
    Label* m_monthLabel = nullptr;
    Label* m_yearLabel = nullptr;
    Control* m_spacer = nullptr;
    CalendarGrid* m_calendar = nullptr;
    os::String m_monthNames[12];
    ControlSize m_screen;
};

// The date entry popup: a month and a year to step through, the month's calendar to pick
// a day in, "Ok" and "Cancel". With refuseFuture, Ok refuses a date after the present
// moment. The calendar starts at 10 March 2009 and takes the caller's day, month and year
// field by field where they are in range. Result 1: accepted.
class DateDialog : public PopupDialog {
public:
    using Clock = std::function<os::DateTime()>;

    DateDialog(const os::String& title, int32_t day, int32_t month, int32_t year, bool refuseFuture);
    ~DateDialog() override;

    void layout(int32_t width, int32_t height) override;
    void onNotify(Control* sender, const ControlNotification& notification) override;
    void accept() override;

    // 255, 255 and -1 without a calendar.
    uint8_t day() const;
    uint8_t month() const;
    int32_t year() const;

    DatePanel* panel() const { return m_panel; }
    Button* okButton() const { return m_ok; }
    Button* cancelButton() const { return m_cancel; }
    bool refusesFuture() const { return m_refuseFuture != 0; }
    // The present local time for the refusal; the system clock unless a test sets one.
    void setClock(Clock clock) { m_clock = std::move(clock); }
    // Whether Ok would take the calendar's date now.
    bool dateAllowed() const;

private:
    DatePanel* m_panel = nullptr;
    Button* m_ok = nullptr;
    Button* m_cancel = nullptr;
    GridLayout* m_grid = nullptr;
    uint8_t m_refuseFuture;
    Clock m_clock;
};

}  // namespace ui
