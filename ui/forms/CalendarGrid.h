#pragma once

#include "gfx/geometry/Rect.h"
#include "os/core/String.h"
#include "ui/controls/Control.h"

#include <cstdint>

namespace ui {

// One month as a grid of seven columns, Monday first: a header row of weekday names over
// the week rows, the selected day shaded. A tap on a day selects it and reports a click.
// The year stays within 1903-2036, where every fourth year is a leap year.
class CalendarGrid : public Control {
public:
    static constexpr int32_t firstYear = 1903;
    static constexpr int32_t lastYear = 2036;
    static constexpr uint8_t noDay = 255;
    static constexpr uint32_t labelFont = 4;
    // Style colours: the day cells and the numbers.
    static constexpr uint32_t dayCellColour = 43;
    static constexpr uint32_t numberColour = 1;
    static constexpr uint32_t selectedCellColour = 0xFF808080;

    explicit CalendarGrid(Control* parent);

    void layout() override;
    void paint(os::Canvas& canvas) override;
    // Takes the press, so that the release over it clicks it.
    void onPress(ControlEvent& event) override;
    void onRelease(ControlEvent& event) override;
    void onClick(ControlEvent& event) override;

    uint8_t day() const { return m_day; }
    uint8_t month() const { return m_month; }
    int32_t year() const { return m_year; }
    // Ignored for 0 and for days past the month's end.
    void setDay(int32_t day);
    // Ignored outside 1-12 and 1903-2036; both recompute the grid and clamp the day.
    void setMonth(int32_t month);
    void setYear(int32_t year);

    uint8_t firstWeekday() const { return m_firstWeekday; }
    uint8_t daysInMonth() const { return m_daysInMonth; }
    uint8_t weeks() const { return m_weeks; }
    int32_t cellWidth() const { return m_cellWidth; }
    int32_t cellHeight() const { return m_cellHeight; }
    // The day in a column (0 Monday) of a week row (0 first), or noDay.
    uint8_t dayAt(int32_t column, int32_t row) const;
    // The pixels of a column and of a pixel row (0 the header, r + 1 week row r); the
    // leftover pixels go one each to the first columns and rows.
    gfx::Rect cellRect(int32_t column, int32_t pixelRow) const;

private:
    void recompute();
    int32_t blanks() const;

    uint8_t m_day = 10;
    uint8_t m_month = 3;
    int32_t m_year = 2009;
    uint8_t m_firstWeekday = 0;
    uint8_t m_daysInMonth = 31;
    uint8_t m_weeks = 5;
    int32_t m_cellWidth = 0;
    int32_t m_cellHeight = 0;
    os::String m_weekdayNames[7];
};

}  // namespace ui
