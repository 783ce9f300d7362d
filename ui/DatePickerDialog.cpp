/*
 * Keeps a day, month and year that are checked one by one, not as a calendar date: 31 February
 * passes, while month 13 alone becomes 255.
 */
#include "ui/DatePickerDialog.h"

namespace ui {

DatePickerDialog::DatePickerDialog(const os::String& title, int32_t day, int32_t month, int32_t year, bool flag)
    : PopupDialog(title, 0)
    , m_flag(flag)
{
    setDate(day, month, year);
}

void DatePickerDialog::setDate(int32_t day, int32_t month, int32_t year)
{
    m_day = day >= 1 && day <= 31 ? uint8_t(day) : noDay;
    m_month = month >= 1 && month <= 12 ? uint8_t(month) : noMonth;
    m_year = year >= 1 && year <= 9999 ? year : noYear;
}

}  // namespace ui
