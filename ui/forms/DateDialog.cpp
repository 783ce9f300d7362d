/*
 * Lets the user pick a date by stepping month and year with arrows over a calendar. The calendar
 * holds the date itself; the panel changes it through setMonth() and setYear(), which renew the
 * labels alongside, and the dialog reads it back from there. Clicks arrive in
 * DateDialog::onNotify(), which accepts, cancels or passes the sender to the panel's arrows.
 * Accepting goes through dateAllowed(), which can turn down a future date and leave the popup
 * open.
 */
#include "ui/forms/DateDialog.h"

#include "os/sys/ApplicationLink.h"
#include "os/text/Translator.h"
#include "skin/SkinStyle.h"
#include "skin/images/ImageNameRegistry.h"
#include "ui/MessageBox.h"
#include "ui/controls/ControlEvent.h"
#include "ui/forms/CalendarGrid.h"
#include "ui/widgets/ImageButtonBase.h"
#include "ui/widgets/Label.h"
#include "ui/widgets/Button.h"

#include <algorithm>

namespace ui {

namespace {

const char16_t* const dateMonthNames[12] = {u"January", u"February", u"March",     u"April",   u"May",      u"June",
                                        u"July",    u"August",   u"September", u"October", u"November", u"December"};

os::String dateText(const char16_t* text)
{
    return os::Translator::instance().translate(text);
}

uint32_t dateLabelColour()
{
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    // The top byte is forced to FF whatever the skin gives: 0x00336699 becomes 0xFF336699. Without
    // a skin the text is opaque black.
    return style ? uint32_t(style->colour(CalendarGrid::numberColour)) | 0xFF000000u : 0xFF000000u;
}

Label* makeDateLabel(ImageCache& cache)
{
    auto* label = new Label(nullptr, cache, os::String(), 0, Align::FillWidth, DatePanel::labelFont, dateLabelColour(),
                            true, nullptr, false);
    label->setAutoHeight(true);
    return label;
}

// The month and year arrows share these pictures; only the sender's pointer tells them apart
// later.
ImageButtonBase* makeDateArrow(ImageCache& cache, bool next)
{
    return new ImageButtonBase(nullptr, cache, namedImage(next ? NamedImage::ds_calendar_next : NamedImage::ds_calendar_prev),
                               &namedImage(next ? NamedImage::ds_calendar_next_p : NamedImage::ds_calendar_prev_p));
}

}  // namespace

// DatePanel ------------------------------------------------------------------------------

DatePanel::DatePanel(Control* parent, ImageCache& cache)
    : GridLayout(parent, 0, 0, Align::FillBoth)
{
    // The names are translated once, here, and must be in place before the setMonth() call below
    // reads them.
    for (int i = 0; i < 12; ++i)
        m_monthNames[i] = dateText(dateMonthNames[i]);
    m_previousMonth = makeDateArrow(cache, false);
    m_nextMonth = makeDateArrow(cache, true);
    m_previousYear = makeDateArrow(cache, false);
    m_nextYear = makeDateArrow(cache, true);
    m_monthLabel = makeDateLabel(cache);
    m_yearLabel = makeDateLabel(cache);
    // The row has seven columns: the month's arrows in 0 and 3 around a label two columns wide,
    // and the year's in 4 and 6 around column 5. The spacer and the calendar span all seven.
    GridLayout::addChild(this, m_previousMonth, 0, 0);
    GridLayout::addChild(this, m_monthLabel, 1, 0, 2);
    GridLayout::addChild(this, m_nextMonth, 3, 0);
    GridLayout::addChild(this, m_previousYear, 4, 0);
    GridLayout::addChild(this, m_yearLabel, 5, 0);
    GridLayout::addChild(this, m_nextYear, 6, 0);
    // The spacer is a control of its own height: the grid would give an empty row all the
    // spare height, which belongs to the calendar.
    m_spacer = new Control(nullptr, Align::FillWidth);
    GridLayout::addChild(this, m_spacer, 0, 1, 7);
    m_calendar = new CalendarGrid(nullptr);
    m_calendar->setAlignment(Align::FillWidth);
    GridLayout::addChild(this, m_calendar, 0, 2, 7);
    // Writes the calendar's own starting date back through the setters so that the labels show it
    // from the start.
    setMonth(m_calendar->month());
    setYear(m_calendar->year());
}

void DatePanel::setBounds(gfx::Point origin, ControlSize size)
{
    // A 480 by 800 screen gives a panel of 360 by 400. Until a screen size has been set, the size
    // passed in is used.
    if (m_screen.width > 0 && m_screen.height > 0)
        size = {m_screen.width * 3 / 4, m_screen.height / 2};
    // The calendar takes the height that the arrow row and the spacer leave.
    int32_t rowHeight = 0;
    // The row is as high as its tallest arrow or label.
    for (const Control* control : {static_cast<const Control*>(m_previousMonth), static_cast<const Control*>(m_nextMonth),
                                   static_cast<const Control*>(m_previousYear), static_cast<const Control*>(m_nextYear),
                                   static_cast<const Control*>(m_monthLabel), static_cast<const Control*>(m_yearLabel)})
        rowHeight = std::max(rowHeight, control->height());
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    // At a pixel scale of 2 the gap is 12 pixels. A missing skin or a scale below 1 counts as 1.
    const int32_t gap = spacerHeight * (style ? std::max<int32_t>(style->pixelScale(), 1) : 1);
    m_spacer->setBounds(origin, {0, gap});
    // With a height of 400, a row of 40 and a gap of 12 the calendar gets 348. On a very low
    // screen the difference could go negative, so it stops at 0.
    m_calendar->setBounds(origin, {size.width, std::max(size.height - rowHeight - gap, 0)});
    GridLayout::setBounds(origin, size);
}

void DatePanel::setMonth(int32_t month)
{
    // The check also protects the name lookup below, where month 0 would index -1.
    if (month < 1 || month > 12)
        return;
    m_calendar->setMonth(month);
    m_monthLabel->setText(m_monthNames[month - 1]);
}

void DatePanel::setYear(int32_t year)
{
    m_calendar->setYear(year);
    m_yearLabel->setText(os::String::format(u"%d", year));
}

bool DatePanel::onButtonClicked(const Control* sender)
{
    const int32_t month = m_calendar->month();
    const int32_t year = m_calendar->year();
    // Months wrap within the same year: a step on from December shows January without touching the
    // year.
    if (sender == m_previousMonth)
        setMonth(month == 1 ? 12 : month - 1);
    else if (sender == m_nextMonth)
        setMonth(month == 12 ? 1 : month + 1);
    else if (sender == m_previousYear)
        setYear(year - 1 < CalendarGrid::firstYear ? year : year - 1);
    else if (sender == m_nextYear)
        setYear(year + 1 > CalendarGrid::lastYear ? year : year + 1);
    else
        return false;
    // True means that the sender was an arrow, even if the year was already at its limit.
    return true;
}

// DateDialog -----------------------------------------------------------------------------

DateDialog::DateDialog(const os::String& title, int32_t day, int32_t month, int32_t year, bool refuseFuture)
    : PopupDialog(title, 0)
    , m_refuseFuture(refuseFuture ? 1 : 0)
    , m_clock([] { return os::DateTime::now(false); })
{
    ImageCache& images = cache();
    m_grid = new GridLayout(rootControl(), 0, 0, Align::FillBoth);
    m_panel = new DatePanel(nullptr, images);
    // The panel spans both columns, above Ok and Cancel side by side.
    GridLayout::addChild(m_grid, m_panel, 0, 0, 2);
    m_ok = makePopupOkButton(images, dateText(u"Ok"));
    m_ok->setAlignment(Align::FillWidth);
    m_cancel = makePopupCancelButton(images, dateText(u"Cancel"));
    m_cancel->setAlignment(Align::FillWidth);
    GridLayout::addChild(m_grid, m_ok, 0, 1);
    GridLayout::addChild(m_grid, m_cancel, 1, 1);
    registerFocusable(m_ok, 0);
    registerFocusable(m_cancel, 1);
    setFocus(m_ok);

    // The day is checked against the month the calendar starts with (March: any day), then
    // the year and the month clamp it to theirs. The year goes first: with the month first,
    // 29 February of a leap year would be clamped against February of the start year.
    m_panel->calendar()->setDay(day);
    m_panel->setYear(year);
    m_panel->setMonth(month);
}

DateDialog::~DateDialog() = default;

void DateDialog::layout(int32_t width, int32_t height)
{
    // The panel needs the screen size before the layout below, because DatePanel::setBounds()
    // works from it. An empty size is not passed on, so the last good one stays.
    if (m_panel && width > 0 && height > 0)
        m_panel->setScreenSize({width, height});
    PopupDialog::layout(width, height);
}

uint8_t DateDialog::day() const
{
    return m_panel ? m_panel->calendar()->day() : CalendarGrid::noDay;
}

uint8_t DateDialog::month() const
{
    return m_panel ? m_panel->calendar()->month() : CalendarGrid::noDay;
}

int32_t DateDialog::year() const
{
    return m_panel ? m_panel->calendar()->year() : -1;
}

bool DateDialog::dateAllowed() const
{
    if (!m_refuseFuture || !m_panel)
        return true;
    // The chosen date stands for its midnight. At 14:00 on 10 March, 10 March 00:00 is not later
    // than now and passes, while 11 March is refused.
    const os::DateTime chosen(year(), month(), day(), 0, 0, 0, 0, false);
    return os::DateTime::compare(chosen, m_clock()) <= 0;
}

void DateDialog::onNotify(Control* sender, const ControlNotification& notification)
{
    PopupDialog::onNotify(sender, notification);
    // The base class has already handled the notification, so a popup that it closed is not
    // accepted or cancelled a second time.
    if (notification.code != ControlNotification::clicked || isClosed() || !sender)
        return;
    // A click reported by the calendar accepts at once, just as Ok does, and goes through the same
    // date check.
    if (sender == m_ok || (m_panel && sender == m_panel->calendar())) {
        accept();
        return;
    }
    if (sender == m_cancel) {
        cancel();
        return;
    }
    // Only the panel's arrows change what is shown; a click from some other control asks for no
    // redraw.
    if (m_panel && m_panel->onButtonClicked(sender))
        os::requestRedraw(false);
}

void DateDialog::accept()
{
    // A refused date gets a message and returns before the base class accepts, so the popup stays
    // open with the date still selected.
    if (!dateAllowed()) {
        showMessageText(dateText(u"Enter correct date."));
        return;
    }
    PopupDialog::accept();
}

}  // namespace ui
