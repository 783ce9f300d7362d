#pragma once

#include "os/core/String.h"
#include "ui/screen/PopupDialog.h"

#include <cstdint>

namespace ui {

// The date-entry popup. This form keeps the date it was given; the day, month and year
// wheels are the input pages' own work. A part left unpicked reads 255 (day, month) or -1
// (year). Its answer is 1 when the user accepted.
class DatePickerDialog : public PopupDialog {
public:
    static constexpr uint8_t noDay = 255;
    static constexpr uint8_t noMonth = 255;
    static constexpr int32_t noYear = -1;

    // Days outside 1-31, months outside 1-12 and years outside 1-9999 count as unpicked.
    DatePickerDialog(const os::String& title, int32_t day, int32_t month, int32_t year, bool flag);

    uint8_t day() const { return m_day; }
    uint8_t month() const { return m_month; }
    int32_t year() const { return m_year; }
    void setDate(int32_t day, int32_t month, int32_t year);

private:
    uint8_t m_day = noDay;
    uint8_t m_month = noMonth;
    int32_t m_year = noYear;
    uint8_t m_flag;
};

}  // namespace ui
