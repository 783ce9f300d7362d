/*
 * Lets the user control updates of the program and downloads of maps. A panel ties the update
 * permissions to settings, while two dialogs share one pattern: refresh() asks the controller or
 * manager for its state and turns it into status text, figures and a button mode. Pause, resume
 * and a successful cancel refresh at once, so the display does not wait for the next timed
 * refresh. The two run functions open a dialog only while there is work to show and report whether
 * it was accepted.
 */
#include "screens/settings/ApplicationUpdate.h"

#include "services/UpdateManager.h"

#include "screens/settings/PermissionItems.h"
#include "screens/settings/SettingItems.h"

#include "os/sys/Phone.h"
#include "os/text/Translator.h"
#include "services/AppUpdateController.h"
#include "skin/images/ImageNameRegistry.h"
#include "ui/forms/FramePanel.h"
#include "ui/settings/Settings.h"
#include "ui/widgets/Button.h"

namespace settings {

namespace {

os::String updateText(const char16_t* key)
{
    return os::Translator::instance().translate(key);
}

ui::Button* updateButton(ui::Control* parent, ImageCache& cache, const char16_t* caption, NamedImage icon,
                         NamedImage pressedIcon)
{
    ui::Button* button = ui::Button::create(parent, cache, updateText(caption), namedImage(NamedImage::sm_menu_button),
                                            &namedImage(NamedImage::sm_menu_button_p), namedImage(icon),
                                            &namedImage(pressedIcon), checkItemFont);
    button->setAlignment(ui::Align::FillWidth);
    return button;
}

}  // namespace

ApplicationUpdatePanel::ApplicationUpdatePanel(ui::Control* parent, const screens::PageContext& page,
                                               InternetPermission& permission)
    : ui::GridLayout(parent, 0, 0, ui::Align::FillWidth)
{
    ImageCache& cache = page.images;
    Settings& settings = page.settings;
    m_autoUpdate = new CheckSettingItem(nullptr, cache, updateText(u"Enable auto updates"), 0, checkItemFont);
    m_autoUpdate->bind(new BoolSettingBinding(settings.EnableKestrunUpdates));
    auto* frame = new ui::FramePanel(nullptr, cache, os::String(), m_autoUpdate,
                                     namedImage(NamedImage::np_group_box_alt_body), nullptr, 0);
    auto* inner = new ui::GridLayout(nullptr, 8, 8, ui::Align::FillWidth);
    m_gprs = new UpdatePermissionItem(nullptr, cache, updateText(u"Download through GPRS"),
                                      settings.ForbidGPRSInUpdater, permission);
    ui::GridLayout::addChild(inner, m_gprs, 0, 0);
    // Roaming is asked once, while the panel is built. When the phone is not roaming, m_roaming
    // stays null, so a caller of roamingItem() has to test it.
    if (os::Phone::instance().isRoaming()) {
        m_roaming = new UpdatePermissionItem(nullptr, cache, updateText(u"Application update in roaming"),
                                             settings.UpdateRoamingDownload, permission);
        ui::GridLayout::addChild(inner, m_roaming, 0, 1);
    }
    ui::GridLayout::addChild(this, frame, 0, 0);
    ui::GridLayout::addChild(this, inner, 0, 1);
}

ApplicationUpdatePage::ApplicationUpdatePage(const screens::PageContext& page, InternetPermission& permission)
    : SettingsPage(u"Application update")
{
    addRow(os::String(), new ApplicationUpdatePanel(nullptr, page, permission));
}

ApplicationUpdateDialog::ApplicationUpdateDialog(AppUpdateController& controller)
    : m_controller(controller)
{
    // Called here and not left to the base constructor, because a virtual call made during base
    // construction would not reach this class's create functions.
    createButtons();
}

ui::Button* ApplicationUpdateDialog::createPauseButton(ui::Control* parent)
{
    return updateButton(parent, cache(), u"Pause", NamedImage::pm_pause_kestrun_update,
                        NamedImage::pm_pause_kestrun_update_p);
}

ui::Button* ApplicationUpdateDialog::createResumeButton(ui::Control* parent)
{
    return updateButton(parent, cache(), u"Resume", NamedImage::pm_resume_kestrun_update,
                        NamedImage::pm_resume_kestrun_update_p);
}

ui::Button* ApplicationUpdateDialog::createCancelButton(ui::Control* parent)
{
    return updateButton(parent, cache(), u"Cancel", NamedImage::pm_cancel_kestrun_update,
                        NamedImage::pm_cancel_kestrun_update_p);
}

ui::Button* ApplicationUpdateDialog::createInstallButton(ui::Control* parent)
{
    return updateButton(parent, cache(), u"Install update", NamedImage::pm_install_kestrun_update,
                        NamedImage::pm_install_kestrun_update_p);
}

void ApplicationUpdateDialog::pause()
{
    m_controller.pause();
    refresh();
}

void ApplicationUpdateDialog::resume()
{
    m_controller.resume();
    refresh();
}

bool ApplicationUpdateDialog::cancelDownload()
{
    // The controller may refuse; then the display stays as it is and the caller learns of it
    // through false.
    if (!m_controller.cancel())
        return false;
    refresh();
    return true;
}

void ApplicationUpdateDialog::install()
{
    m_controller.install();
}

// Runs from the top each time and leaves at the first case that fits. The button modes it picks
// are 0 while work goes on, 1 when paused, 2 when ready to install, 3 for an invalid state or stop
// reason 2, and 4 for stop reasons 3 and 4.
void ApplicationUpdateDialog::refresh()
{
    // The status and figures are reset first, so a case sets just what it knows and no number from
    // the previous refresh stays on screen.
    setStatusText(updateText(u"Downloading"));
    setSpeed(unknown);
    setRemainingTime(unknown);
    setDownloaded(unknown);
    setLeft(unknown);
    AppUpdateTask* task = m_controller.currentTask();
    // Ready means either that no download is under way, or that the task is gone and the
    // controller reports a ready update. Otherwise a task that is still there is judged by its own
    // state below.
    if (!m_controller.isDownloadingUpdate() || (!task && m_controller.isUpdateReady())) {
        setStatusText(updateText(u"Ready to install"));
        setButtonMode(2);
        return;
    }
    if (!task) {
        setStatusText(os::String());
        setMessage(updateText(u"Invalid state"));
        setButtonMode(3);
        return;
    }
    int32_t state = -1;
    // The percentage is the return value; the state comes back through the reference.
    const int32_t percent = task->progress(state);
    if (state == AppUpdateTask::finished) {
        setStatusText(updateText(u"Ready to install"));
        setButtonMode(2);
        return;
    }
    const uint64_t total = task->totalSize();
    const uint64_t downloaded = task->downloadedSize();
    // The subtraction is unsigned, so a count beyond the total would wrap to a huge number. With a
    // total of 100, a count of 30 shows 30 done and 70 left, and a count of 120 shows 100 and 0.
    const uint64_t shownDone = downloaded < total ? downloaded : total;
    const uint64_t shownLeft = downloaded < total ? total - downloaded : 0;
    auto showSizes = [&] {
        setDownloaded(shownDone);
        setLeft(shownLeft);
    };
    switch (state) {
    case AppUpdateTask::stopped: {
        os::String text;
        const int32_t reason = task->stopReason(text);
        if (reason == 1) {
            setStatusText(updateText(u"Paused"));
            // A total of 0 would clamp both figures to 0, so the sizes stay unknown instead.
            if (total != 0)
                showSizes();
            setButtonMode(1);
        } else if (reason == 2) {
            setMessage(text);
            setButtonMode(3);
        } else if (reason == 3 || reason == 4) {
            setMessage(text);
            setButtonMode(4);
        }
        return;
    }
    case AppUpdateTask::checking:
        setStatusText(os::String::format(updateText(u"Checking %d%%").c_str(), percent));
        setButtonMode(0);
        return;
    case AppUpdateTask::preparing:
        setStatusText(os::String::format(updateText(u"Preparing %d%%").c_str(), percent));
        setButtonMode(0);
        return;
    case AppUpdateTask::downloading: {
        showSizes();
        const uint64_t speed = m_controller.transferSpeed();
        setSpeed(speed);
        // This is whole-number division: 1000 left at a speed of 300 shows 3. A speed of 0 would
        // divide by zero, so the time stays unknown.
        setRemainingTime(speed != 0 ? shownLeft / speed : unknown);
        setButtonMode(0);
        return;
    }
    case AppUpdateTask::invalid:
        setStatusText(os::String());
        setMessage(updateText(u"Invalid state"));
        setButtonMode(3);
        return;
    default:
        return;
    }
}

MapDownloadDialog::MapDownloadDialog(UpdateManager& updates)
    : m_updates(updates)
{
    createButtons();
}

ui::Button* MapDownloadDialog::createPauseButton(ui::Control* parent)
{
    return updateButton(parent, cache(), u"Pause", NamedImage::pm_pause_kestrun_update,
                        NamedImage::pm_pause_kestrun_update_p);
}

ui::Button* MapDownloadDialog::createResumeButton(ui::Control* parent)
{
    return updateButton(parent, cache(), u"Resume", NamedImage::pm_resume_kestrun_update,
                        NamedImage::pm_resume_kestrun_update_p);
}

ui::Button* MapDownloadDialog::createCancelButton(ui::Control* parent)
{
    return updateButton(parent, cache(), u"Cancel", NamedImage::pm_cancel_kestrun_update,
                        NamedImage::pm_cancel_kestrun_update_p);
}

ui::Button* MapDownloadDialog::createInstallButton(ui::Control* parent)
{
    return updateButton(parent, cache(), u"Install update", NamedImage::pm_install_kestrun_update,
                        NamedImage::pm_install_kestrun_update_p);
}

void MapDownloadDialog::pause()
{
    m_updates.pauseDownloads();
    refresh();
}

void MapDownloadDialog::resume()
{
    m_updates.resumeDownloads();
    refresh();
}

bool MapDownloadDialog::cancelDownload()
{
    // No refusal is considered here, unlike in the program's dialog: the cancel always counts as
    // done.
    m_updates.cancelDownloads();
    refresh();
    return true;
}

void MapDownloadDialog::install()
{
    m_updates.installDownloadedMaps(false);
}

void MapDownloadDialog::refresh()
{
    // The status text is not reset with the figures, because each way out below sets it.
    setSpeed(unknown);
    setRemainingTime(unknown);
    setDownloaded(unknown);
    setLeft(unknown);
    UpdateTask* task = m_updates.currentTask();
    if (!task) {
        // Without a task, maps waiting to be installed give mode 2; with nothing waiting, the
        // status line is empty and the mode is 3.
        setStatusText(m_updates.hasWaitingUpdate() ? updateText(u"Ready to install") : os::String());
        setButtonMode(m_updates.hasWaitingUpdate() ? 2 : 3);
        return;
    }
    int32_t state = -1;
    const int32_t percent = task->progress(state);
    os::String text;
    // Read before the state is judged, because the pause test below needs the reason; the text is
    // shown only for a stopped task.
    const int32_t reason = task->stopReason(text);
    // Pause goes first, so a paused manager shows "Paused" even when its task is finished or
    // invalid.
    if (m_updates.isPaused() || (state == UpdateTask::stopped && reason == UpdateTask::pausedByUser)) {
        setStatusText(updateText(u"Paused"));
        setButtonMode(1);
        return;
    }
    if (state == UpdateTask::stopped || state == UpdateTask::invalid) {
        setStatusText(os::String());
        setMessage(state == UpdateTask::invalid ? updateText(u"Invalid state") : text);
        setButtonMode(3);
        return;
    }
    if (state == UpdateTask::finished) {
        setStatusText(updateText(u"Ready to install"));
        setButtonMode(2);
        return;
    }
    // Any state not handled above or named here counts as downloading. A checking task at 40
    // percent shows "Checking 40%", and a translation has to keep both the %d and the doubled
    // percent sign.
    setStatusText(os::String::format(updateText(state == UpdateTask::checking ? u"Checking %d%%"
                                                  : state == UpdateTask::preparing ? u"Preparing %d%%"
                                                                                   : u"Downloading %d%%")
                                         .c_str(),
                                     percent));
    setButtonMode(0);
}

bool runMapDownloadDialog(const screens::PageContext& page, UpdateManager& updates)
{
    if (!updates.isBusy())
        return false;
    MapDownloadDialog dialog(updates);
    page.modal.runModal(dialog);
    return dialog.dialogResult() == ui::Dialog::accepted;
}

bool runApplicationUpdateDialog(const screens::PageContext& page, AppUpdateController& controller)
{
    // Without this test the dialog would open on "Ready to install", because refresh() reads a
    // missing download that way.
    if (!controller.isDownloadingUpdate())
        return false;
    ApplicationUpdateDialog dialog(controller);
    page.modal.runModal(dialog);
    return dialog.dialogResult() == ui::Dialog::accepted;
}

}
