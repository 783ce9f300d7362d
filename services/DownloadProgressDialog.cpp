/*
 * Lays out the download dialog and keeps it current by a timer, leaving the download itself to the
 * derived class. refresh() is called once on creation and then at each tick of the dialog's timer,
 * which gives the derived class its chance to call the setters. Clicks go through onNotify() to
 * press(), which calls pause(), resume(), cancelDownload() or install(). The slot numbers of
 * m_values and m_buttons are fixed: the setters, the getters, the mode table and press() all rely
 * on them.
 */
#include "services/DownloadProgressDialog.h"

#include "gps/ValueFormat.h"
#include "os/text/Translator.h"
#include "ui/Application.h"
#include "ui/controls/ControlEvent.h"
#include "ui/layout/LayoutPanel.h"
#include "ui/widgets/Button.h"
#include "ui/widgets/Label.h"

namespace {

os::String downloadText(const char16_t* key)
{
    return os::Translator::instance().translate(key);
}

ui::Label* downloadLine(ui::Control* parent, ImageCache& cache, const os::String& text)
{
    return new ui::Label(parent, cache, text, 0, ui::Align::FillWidth, 4, 0xFF000000, false, nullptr, true);
}

const os::String& labelText(const ui::Label* label)
{
    return label->text();
}

// Which of Pause, Resume, Cancel, Install update and the message line each mode shows.
constexpr bool downloadModes[5][5] = {
    {true, false, true, false, false},
    {false, true, true, false, false},
    {false, false, false, true, false},
    {true, false, true, false, true},
    {false, true, true, false, true},
};

}  // namespace

DownloadProgressDialog::DownloadProgressDialog()
    : ui::Dialog(downloadText(u"Download"), true, true, true)
{
    auto* column = new ui::FlowPanel(client(), 4, ui::Align::FillBoth);
    m_status = downloadLine(column, cache(), os::String());
    const char16_t* names[4] = {u"Downloaded", u"Left to download", u"Transfer speed", u"Remaining time"};
    for (int i = 0; i < 4; ++i) {
        downloadLine(column, cache(), downloadText(names[i]));
        m_values[i] = downloadLine(column, cache(), os::String(u"-"));
    }
    m_message = downloadLine(column, cache(), downloadText(u"Please check your internet connection."));
}

DownloadProgressDialog::~DownloadProgressDialog()
{
    // The timer calls back into this dialog, so it must not outlive it. With no application left
    // there is nothing to remove it from.
    if (m_timer != -1)
        if (os::Application* app = os::Application::instance())
            app->removeTimer(m_timer);
}

void DownloadProgressDialog::createButtons()
{
    // The create functions are pure virtual here, so this has to be called from the derived class
    // and not from this class's constructor. Until then the button slots are null.
    auto* bar = new ui::FlowPanel(client(), 2, ui::Align::FillWidth);
    m_buttons[0] = createPauseButton(bar);
    m_buttons[1] = createResumeButton(bar);
    m_buttons[2] = createCancelButton(bar);
    m_buttons[3] = createInstallButton(bar);
}

void DownloadProgressDialog::setStatusText(const os::String& text)
{
    m_status->setText(text);
}

void DownloadProgressDialog::setMessage(const os::String& text)
{
    m_message->setText(text);
}

void DownloadProgressDialog::setDownloaded(uint64_t bytes)
{
    m_values[0]->setText(bytes == unknown ? os::String(u"-") : formatByteSize(bytes, false));
}

void DownloadProgressDialog::setLeft(uint64_t bytes)
{
    m_values[1]->setText(bytes == unknown ? os::String(u"-") : formatByteSize(bytes, false));
}

os::String DownloadProgressDialog::speedTextOf(uint64_t bytesPerSecond)
{
    if (bytesPerSecond == unknown)
        return os::String(u"-");
    if (bytesPerSecond < 1024)
        return os::String::format(u"%d %ls", int32_t(bytesPerSecond), downloadText(u"B/s"));
    const char16_t* units[] = {u"KB/s", u"MB/s", u"GB/s"};
    // 1536 bytes per second become "1.5 KB/s" and 20480 become "20 KB/s", as the decimal is kept
    // only below 10. The unit index stops at 2, so still higher speeds stay in GB/s.
    double value = double(bytesPerSecond) / 1024;
    int unit = 0;
    while (value >= 1024 && unit < 2) {
        value /= 1024;
        ++unit;
    }
    const os::String name = downloadText(units[unit]);
    return value < 10 ? os::String::format(u"%.1f %ls", value, name) : os::String::format(u"%.0f %ls", value, name);
}

os::String DownloadProgressDialog::timeTextOf(uint64_t seconds)
{
    if (seconds == unknown)
        return os::String(u"-");
    // 3725 seconds give "1:02:05". Hours are not carried into days: 90000 seconds give "25:00:00".
    return os::String::format(u"%d:%02d:%02d", int32_t(seconds / 3600), int32_t(seconds / 60 % 60),
                              int32_t(seconds % 60));
}

void DownloadProgressDialog::setSpeed(uint64_t bytesPerSecond)
{
    m_values[2]->setText(speedTextOf(bytesPerSecond));
}

void DownloadProgressDialog::setRemainingTime(uint64_t seconds)
{
    m_values[3]->setText(timeTextOf(seconds));
}

void DownloadProgressDialog::setButtonMode(int32_t mode)
{
    // A mode outside the table leaves everything as it is. Null slots are skipped below, so
    // buttons created after this call do not take on the mode until it is set again.
    if (mode < 0 || mode > 4)
        return;
    for (int i = 0; i < 4; ++i)
        if (m_buttons[i])
            m_buttons[i]->setHidden(!downloadModes[mode][i]);
    m_message->setHidden(!downloadModes[mode][4]);
}

const os::String& DownloadProgressDialog::statusText() const { return labelText(m_status); }
const os::String& DownloadProgressDialog::messageText() const { return labelText(m_message); }
const os::String& DownloadProgressDialog::downloadedText() const { return labelText(m_values[0]); }
const os::String& DownloadProgressDialog::leftText() const { return labelText(m_values[1]); }
const os::String& DownloadProgressDialog::speedText() const { return labelText(m_values[2]); }
const os::String& DownloadProgressDialog::remainingText() const { return labelText(m_values[3]); }

bool DownloadProgressDialog::isButtonShown(int32_t index) const
{
    ui::Button* shown = button(index);
    return shown && !shown->isHidden();
}

bool DownloadProgressDialog::isMessageShown() const
{
    return !m_message->isHidden();
}

void DownloadProgressDialog::onCreate()
{
    ui::Dialog::onCreate();
    // The first refresh is made at once, so that the dialog does not show its "-" placeholders
    // until the first tick. The check on m_timer keeps a repeated call from adding a second timer.
    refresh();
    if (m_timer == -1)
        if (os::Application* app = os::Application::instance())
            m_timer = app->addTimer(refreshMs, this);
}

void DownloadProgressDialog::onTimer(int32_t id)
{
    // Other timers belong to the base class. The test for -1 is needed because, before a timer
    // exists, an id of -1 would otherwise match m_timer.
    if (id != m_timer || m_timer == -1) {
        ui::Dialog::onTimer(id);
        return;
    }
    refresh();
}

void DownloadProgressDialog::press(int32_t index)
{
    switch (index) {
    case 0:
        pause();
        break;
    case 1:
        resume();
        break;
    case 2:
        // The dialog closes only when cancelDownload() returns true; otherwise it stays open.
        // Installing, in contrast, closes it in any case.
        if (cancelDownload()) {
            setDialogResult(cancelled);
            close(0);
        }
        break;
    case 3:
        install();
        setDialogResult(accepted);
        close(0);
        break;
    default:
        break;
    }
}

void DownloadProgressDialog::onNotify(ui::Control* sender, const ui::ControlNotification& notification)
{
    ui::Dialog::onNotify(sender, notification);
    if (notification.code != ui::ControlNotification::clicked)
        return;
    // Slots are null before createButtons(), so a null sender has to be ruled out or it would
    // match one of them.
    for (int i = 0; i < 4; ++i)
        if (sender && sender == m_buttons[i])
            press(i);
}
