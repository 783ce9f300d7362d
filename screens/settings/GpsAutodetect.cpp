/*
 * Searches the hub's sources on a worker thread while a modal dialog waits, then shows the outcome
 * and stores it in the settings. The dialog starts the thread once it is created; the thread fills
 * the dialog's result and record list and posts a task, which brings the outcome back to the
 * application thread. There the thread is stopped before the outcome is shown. Dialog and task
 * share a small cell holding the dialog's pointer, so that a late task finds out that the dialog
 * has gone.
 */
#include "screens/settings/GpsAutodetect.h"

#include "gps/GpsHub.h"
#include "gps/GpsSource.h"
#include "os/sys/AppMessage.h"
#include "os/sys/ApplicationLink.h"
#include "os/sys/MainThreadTask.h"
#include "os/sys/Progress.h"
#include "os/sys/WorkerThread.h"
#include "os/text/Translator.h"
#include "skin/SkinStyle.h"
#include "ui/layout/GridLayout.h"
#include "ui/layout/MarginPanel.h"
#include "ui/settings/Settings.h"
#include "ui/settings/SettingsRegistry.h"
#include "ui/widgets/Button.h"
#include "ui/widgets/Label.h"

#include <algorithm>
#include <atomic>

namespace settings {

namespace {

// The message that carries a task's pointer through the application link when no poster was given.
constexpr int32_t mainThreadTaskMessage = os::AppMessage::callMessage;
// This and the next are indexes into the skin's colours, not colours themselves.
constexpr uint32_t successColour = 2;
constexpr uint32_t failureColour = 4;

os::String gpsText(const char16_t* key)
{
    return os::Translator::instance().translate(key);
}

// Without a current skin the fallback is returned as it is: colourOf(4, 0xFFC00000) then gives
// 0xFFC00000.
uint32_t colourOf(uint32_t index, uint32_t fallback)
{
    const os::RefPtr<SkinStyle> style = SkinStyle::current();
    return style ? uint32_t(style->colour(index)) : fallback;
}

// Runs the search's end on the application thread, when the dialog is still there.
class GpsSearchDoneTask final : public os::MainThreadTask {
public:
    GpsSearchDoneTask(std::weak_ptr<GpsAutodetectDialog*> dialog, uint32_t flags)
        : m_dialog(std::move(dialog))
        , m_flags(flags)
    {
    }
    // Two checks: the lock fails once the dialog's members are destroyed, and the inner pointer is
    // null from the start of its destructor.
    void run() override
    {
        if (const std::shared_ptr<GpsAutodetectDialog*> dialog = m_dialog.lock(); dialog && *dialog)
            (*dialog)->onSearchFinished(m_flags);
    }

private:
    std::weak_ptr<GpsAutodetectDialog*> m_dialog;
    uint32_t m_flags;
};

}  // namespace

// Holds references to the dialog's progress, result and records, so it must be stopped before they
// go. The weak cell is the exception: it may outlive the dialog.
class GpsSearchThread : public os::WorkerThread {
public:
    GpsSearchThread(GpsHub& hub, os::Progress& progress, GpsReceiverRecord& result,
                    os::Vector<GpsReceiverRecord>& found, std::weak_ptr<GpsAutodetectDialog*> dialog,
                    GpsTaskPoster poster, bool atStartup)
        : m_hub(hub)
        , m_progress(progress)
        , m_result(result)
        , m_found(found)
        , m_dialog(std::move(dialog))
        , m_poster(std::move(poster))
        , m_atStartup(atStartup)
    {
    }
    // Stopping here, not later in the base, keeps the members alive for as long as run() may use
    // them.
    ~GpsSearchThread() override { stop(); }

    // Before the dialog waits for the thread: the search's end is not reported.
    void abandon() { m_abandoned.store(true); }

protected:
    void run() override
    {
        // The hub writes straight into the dialog's members from this thread; onSearchFinished
        // reads them after stop().
        const bool found = m_hub.searchReceivers(&m_progress, m_result, &m_found, m_atStartup);
        // A search its dialog stopped and waited for has nobody to tell: a posted task could
        // outlive the program's queue.
        if (m_abandoned.load())
            return;
        // Found gives 1, cancelled with nothing found gives 2, and a cancel after a find gives 3.
        const uint32_t flags = (found ? 1u : 0u) | (m_progress.isCancelled() ? 2u : 0u);
        auto* task = new GpsSearchDoneTask(m_dialog, flags);
        if (m_poster) {
            m_poster(task);
        } else if (os::ApplicationLink* application = os::ApplicationLink::current()) {
            application->postMessage(mainThreadTaskMessage, reinterpret_cast<uintptr_t>(task));
        } else {
            // With neither a poster nor an application nobody takes the pointer, so it is freed
            // here.
            delete task;
        }
    }

private:
    GpsHub& m_hub;
    os::Progress& m_progress;
    GpsReceiverRecord& m_result;
    os::Vector<GpsReceiverRecord>& m_found;
    std::weak_ptr<GpsAutodetectDialog*> m_dialog;
    GpsTaskPoster m_poster;
    bool m_atStartup;
    // Atomic because the application thread sets it while the worker reads it.
    std::atomic<bool> m_abandoned{false};
};

// Sources unknown to the hub are skipped, and the flag falls at the first known one: unknown, A, B
// gives "A;B" without a leading separator. parseDetectedSources splits this text again at the
// semicolons.
os::String describeGpsSources(GpsHub& hub, const os::Vector<GpsReceiverRecord>& records)
{
    os::String text;
    bool first = true;
    for (const GpsReceiverRecord& record : records) {
        GpsSource* source = hub.findSource(record.sourceName);
        if (!source)
            continue;
        os::String description;
        source->displayName(description, &record, false);
        text = first ? description : os::String::format(u"%ls;%ls", text, description);
        first = false;
    }
    return text;
}

GpsAutodetectDialog::GpsAutodetectDialog(Settings& settings, GpsHub& hub, bool atStartup, GpsTaskPoster poster)
    : ui::SoftKeyDialog(gpsText(u"GPS settings autodetect"), true, true, true)
    , m_settings(settings)
    , m_hub(hub)
    , m_poster(std::move(poster))
    , m_atStartup(atStartup)
    , m_self(std::make_shared<GpsAutodetectDialog*>(this))
{
    if (!atStartup && leftButton())
        leftButton()->setCaption(gpsText(u"Back"));
    const os::RefPtr<SkinStyle> style = SkinStyle::current();
    // Sizes grow with the skin's scale, which counts as at least 1: at scale 2 the margins are 20
    // and spacer(20) is 40 high.
    const int32_t unit = style ? std::max<int32_t>(1, style->pixelScale()) : 1;
    auto* outer = new ui::MarginPanel(client(), ui::Align::FillBoth, 10 * unit, 10 * unit, 10 * unit);
    auto* grid = new ui::GridLayout(outer, 0, 0, 48);
    uint32_t row = 0;
    // Fills the next row with an empty panel; rows follow the order of the calls.
    const auto spacer = [&](int32_t height) {
        ui::GridLayout::addChild(grid, new ui::MarginPanel(nullptr, ui::Align::FillWidth, 0, height * unit, 0), 0,
                                 row++);
    };
    spacer(20);
    // Both labels stay empty until showResult.
    m_firstLine = new ui::Label(nullptr, cache(), os::String(), 0, 49, 6, 0xFF000000, false, nullptr, true);
    ui::GridLayout::addChild(grid, m_firstLine, 0, row++);
    spacer(10);
    m_secondLine = new ui::Label(nullptr, cache(), os::String(), 0, 49, 4, colourOf(1, 0xFF000000), false, nullptr,
                                 true);
    ui::GridLayout::addChild(grid, m_secondLine, 0, row++);
    spacer(10);
    updateButtons();
}

// The cell is emptied first, so a task already queued does nothing.
GpsAutodetectDialog::~GpsAutodetectDialog()
{
    *m_self = nullptr;
    // Needed explicitly: members are destroyed in reverse order, so m_progress would go before the
    // thread that uses it.
    stopSearch();
}

void GpsAutodetectDialog::onCreate()
{
    ui::SoftKeyDialog::onCreate();
    startSearch();
    // Repeated after the constructor's call because focus is set only on a built dialog.
    updateButtons();
}

void GpsAutodetectDialog::startSearch()
{
    // The thread pointer doubles as the mark of a running search.
    if (m_thread)
        return;
    m_found = false;
    m_cancelled = false;
    // stopSearch leaves the flag at 1, and the new progress is given its address.
    m_cancelFlag = 0;
    m_records.resize(0);
    m_progress = std::make_unique<os::Progress>(gpsText(u"GPS"), gpsText(u"GPS API search.."), 0, 100, &m_cancelFlag);
    m_thread = std::make_unique<GpsSearchThread>(m_hub, *m_progress, m_result, m_records, m_self, m_poster,
                                                 m_atStartup);
    if (!m_thread->start()) {
        // Dropping both lets a later startSearch try again.
        m_thread.reset();
        m_progress.reset();
    }
}

// The order matters: raise the cancel flag, silence the report, wait for the thread, and only then
// release the progress it refers to. With no search running nothing changes, m_cancelled included,
// and cancel() relies on that.
void GpsAutodetectDialog::stopSearch()
{
    if (!m_thread)
        return;
    m_cancelFlag = 1;
    m_thread->abandon();
    m_thread->stop();
    m_thread.reset();
    m_progress.reset();
    m_cancelled = true;
    m_found = false;
}

void GpsAutodetectDialog::onSearchFinished(uint32_t flags)
{
    // A task posted just before the search was stopped still arrives; its outcome is dropped.
    if (!m_thread)
        return;
    // The thread posted this task from within run() and may not have left it yet.
    m_thread->stop();
    m_thread.reset();
    m_found = (flags & 1u) != 0;
    m_cancelled = (flags & 2u) != 0;
    // The hub's best record may come without its source's name: the first found record of
    // its kind is the same source.
    if (m_result.sourceName.isEmpty())
        for (const GpsReceiverRecord& record : m_records)
            if (record.kind == m_result.kind) {
                m_result.sourceName = record.sourceName;
                break;
            }
    m_progress.reset();
    updateButtons();
    showResult();
    // At startup showResult may already have accepted and closed the dialog.
    if (!isClosed() && root())
        root()->layout();
}

void GpsAutodetectDialog::showResult()
{
    const uint32_t failure = colourOf(failureColour, 0xFFC00000);
    // The text depends on the source behind the result, and a virtual source counts as nothing
    // found. A cancel takes precedence over both.
    GpsSource* source = m_hub.findSource(m_result.sourceName);
    if (m_cancelled) {
        m_firstLine->setColours({failure, 0, 0});
        m_firstLine->setText(gpsText(u"GPS was not found!"));
        m_secondLine->setText(gpsText(u"Cancelled by user."));
    } else if (!source || source->isVirtual()) {
        m_firstLine->setColours({failure, 0, 0});
        m_firstLine->setText(gpsText(u"GPS was not found!"));
        m_secondLine->setText(gpsText(u"Please, try again."));
    } else {
        m_firstLine->setColours({colourOf(successColour, 0xFF008000), 0, 0});
        m_firstLine->setText(gpsText(u"Your GPS settings were successfully detected!"));
        os::String description;
        source->displayName(description, &m_result, true);
        m_secondLine->setText(description);
        // At startup success needs no key press. accept() works here because the thread is already
        // released.
        if (m_atStartup)
            accept();
    }
}

void GpsAutodetectDialog::updateButtons()
{
    if (ui::Button* ok = rightButton())
        ok->setDisabled(!m_found);
    // Focus goes to the right button when it can be used, else to the left one.
    if (isBuilt()) {
        if (m_found && rightButton())
            setFocus(rightButton());
        else if (leftButton())
            setFocus(leftButton());
    }
}

void GpsAutodetectDialog::saveResult(bool setSource)
{
    SettingsRegistry* registry = SettingsRegistry::instance();
    // Both settings are written in one batch, which must be closed again below.
    registry->beginBatch();
    Settings& settings = m_settings;
    settings.GpsDetectedSources.set(describeGpsSources(m_hub, m_records));
    // Kind 0 leaves the stored source as it was.
    if (setSource && m_result.kind != 0)
        settings.GpsSource.set(int32_t(m_result.kind));
    registry->endBatch();
}

void GpsAutodetectDialog::accept()
{
    // Returning before the base call keeps the dialog open.
    if (m_thread || !m_found)
        return;
    saveResult(true);
    ui::SoftKeyDialog::accept();
}

void GpsAutodetectDialog::cancel()
{
    // A search still running is cancelled and waited for: it saves nothing.
    stopSearch();
    // Leaving without accepting still saves when no search was cancelled and no sources are stored
    // yet; an existing list is kept.
    if (!m_cancelled && m_settings.GpsDetectedSources.get().isEmpty())
        saveResult(true);
    ui::SoftKeyDialog::cancel();
}

int32_t runGpsAutodetect(const screens::PageContext& page, GpsHub& hub, bool atStartup, GpsTaskPoster poster)
{
    // The dialog lives on the stack, so its result is read before its destructor runs.
    GpsAutodetectDialog dialog(page.settings, hub, atStartup, std::move(poster));
    page.modal.runModal(dialog);
    return dialog.dialogResult();
}

}
