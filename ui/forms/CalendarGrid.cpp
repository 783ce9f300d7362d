/*
 * Lays out one month as cells, paints it and turns a click into a chosen day. Changes of month,
 * year or size go through recompute(), which derives the weekday of the 1st, the month's length,
 * the number of weeks and the cell size together; painting and clicking read those stored results.
 * A new width or height therefore counts only after layout().
 */
#include "ui/forms/CalendarGrid.h"

#include "gfx/Canvas.h"
#include "os/text/Calendar.h"
#include "os/text/Translator.h"
#include "skin/SkinStyle.h"
#include "skin/text/Font.h"
#include "skin/text/TextPainter.h"
#include "ui/controls/ControlEvent.h"

#include <algorithm>

namespace ui {

namespace {

const char16_t* const weekdayShortNames[7] = {u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat", u"Sun"};

Font* calendarFont()
{
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    return style && style->fontCount() != 0 ? style->font(CalendarGrid::labelFont) : nullptr;
}

uint32_t calendarColour(uint32_t index)
{
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    // Forces the top byte to 0xFF, so 0x00336699 becomes 0xFF336699; without a style the result is
    // 0xFF000000.
    return style ? uint32_t(style->colour(index)) | 0xFF000000u : 0xFF000000u;
}

void drawCalendarText(os::Canvas& canvas, const gfx::Rect& box, Font& font, uint32_t colour, const os::String& text)
{
    TextPainter painter;
    drawTextDefault(painter, canvas, box, font, colour, {text.c_str(), text.c_str() + text.length()},
                    TextFlags::centreX | TextFlags::centreY | TextFlags::oneLine);
}

}  // namespace

CalendarGrid::CalendarGrid(Control* parent)
    : Control(parent, 0)
{
    // Translated once, so a later change of language does not reach an existing grid.
    for (int i = 0; i < 7; ++i)
        m_weekdayNames[i] = os::Translator::instance().translate(weekdayShortNames[i]);
    recompute();
}

// The empty cells before the 1st in a row that starts on Monday: weekday 1 needs none, weekday 0
// fills the last column and needs 6.
int32_t CalendarGrid::blanks() const
{
    return m_firstWeekday == 0 ? 6 : m_firstWeekday - 1;
}

// The order counts: the weeks need the weekday and the month's length, the cell height needs the
// weeks. March 2009 starts on a Sunday, so (6 + 31 + 6) / 7 gives 6 weeks, and the height is
// shared by 7 rows with the header.
void CalendarGrid::recompute()
{
    m_firstWeekday = uint8_t(std::max(os::dayOfWeek(1, m_month, m_year), 0));
    m_daysInMonth = uint8_t(os::daysInMonth(m_year, m_month));
    m_weeks = uint8_t((blanks() + m_daysInMonth + 6) / 7);
    m_cellWidth = width() / 7;
    m_cellHeight = height() / (m_weeks + 1);
    // The clamp is not undone: day 31 becomes 30 in April and stays 30 when the month goes on to
    // May.
    m_day = std::min(m_day, m_daysInMonth);
}

void CalendarGrid::layout()
{
    recompute();
}

void CalendarGrid::setDay(int32_t day)
{
    if (day <= 0 || day > m_daysInMonth)
        return;
    m_day = uint8_t(day);
}

void CalendarGrid::setMonth(int32_t month)
{
    if (month < 1 || month > 12)
        return;
    m_month = uint8_t(month);
    recompute();
}

void CalendarGrid::setYear(int32_t year)
{
    if (year < firstYear || year > lastYear)
        return;
    m_year = year;
    recompute();
}

uint8_t CalendarGrid::dayAt(int32_t column, int32_t row) const
{
    if (column < 0 || column > 6 || row < 0 || row >= m_weeks)
        return noDay;
    // With 6 blanks, column 6 of row 0 gives 0 + 6 - 6 + 1 = 1, and column 0 of row 1 gives 2.
    int32_t day = row * 7 + column - blanks() + 1;
    return day >= 1 && day <= m_daysInMonth ? uint8_t(day) : noDay;
}

gfx::Rect CalendarGrid::cellRect(int32_t column, int32_t pixelRow) const
{
    // For a width of 100 the cells are 14 wide with 2 pixels spare: columns 0 and 1 get 15 pixels,
    // column 2 starts at 30, and column 6 ends exactly at 100.
    const int32_t spareWidth = width() - 7 * m_cellWidth;
    const int32_t spareHeight = height() - (m_weeks + 1) * m_cellHeight;
    const int32_t x = origin().x + column * m_cellWidth + std::min(column, spareWidth);
    const int32_t y = origin().y + pixelRow * m_cellHeight + std::min(pixelRow, spareHeight);
    return {x, y, x + m_cellWidth + (column < spareWidth ? 1 : 0), y + m_cellHeight + (pixelRow < spareHeight ? 1 : 0)};
}

void CalendarGrid::paint(os::Canvas& canvas)
{
    Font* font = calendarFont();
    if (!font || m_cellWidth <= 0 || m_cellHeight <= 0)
        return;
    const uint32_t text = calendarColour(numberColour);
    for (int32_t c = 0; c < 7; ++c)
        drawCalendarText(canvas, cellRect(c, 0), *font, text, m_weekdayNames[c]);
    for (int32_t r = 0; r < m_weeks; ++r)
        for (int32_t c = 0; c < 7; ++c) {
            uint8_t day = dayAt(c, r);
            if (day == noDay)
                continue;
            const gfx::Rect cell = cellRect(c, r + 1);
            canvas.fillRect(cell, day == m_day ? selectedCellColour : calendarColour(dayCellColour));
            drawCalendarText(canvas, cell, *font, text, os::String::fromInt(day));
        }
    // The lines between all columns and rows, the header row's included.
    const gfx::Point o = origin();
    // Drawn after the cells, whose fills would otherwise cover the lines.
    for (int32_t c = 1; c < 7; ++c) {
        const int32_t x = cellRect(c, 0).minX;
        canvas.fillRect({x, o.y, x + 1, o.y + height()}, text);
    }
    for (int32_t r = 1; r <= m_weeks; ++r) {
        const int32_t y = cellRect(0, r).minY;
        canvas.fillRect({o.x, y, o.x + width(), y + 1}, text);
    }
}

void CalendarGrid::onPress(ControlEvent& event)
{
    event.handled = 1;
}

void CalendarGrid::onRelease(ControlEvent& event)
{
    event.handled = 1;
}

void CalendarGrid::onClick(ControlEvent& event)
{
    if (m_cellWidth <= 0 || m_cellHeight <= 0)
        return;
    const int32_t dx = event.point.x - origin().x;
    const int32_t dy = event.point.y - origin().y;
    // Division rounds towards zero, so a point just left of the grid would otherwise count as
    // column 0.
    if (dx < 0 || dy < 0)
        return;
    // The header and the empty cells choose nothing.
    const uint8_t day = dayAt(dx / m_cellWidth, dy / m_cellHeight - 1);
    if (day == noDay)
        return;
    m_day = day;
    event.handled = 1;
    event.notify(ControlNotification::clicked, this);
}

}  // namespace ui
