/*
 * Shows the voice packs in a list where a tap plays a sample, offers an update or starts an
 * install. The list draws through the model and sends presses to the row painter, which hands
 * clicks to the dialog unless a sample is playing. A download runs as a task: one timer polls its
 * progress, a message reports its end, and a second timer watches for the end of a sample. Rows
 * are indexes into the shared pack list, so indexes kept across a reload must be found again.
 * Accepting keeps the current row's pack, and cancelling chooses the opened one again.
 */
#include "screens/settings/VoiceDialog.h"

#include "screens/settings/VoiceSettings.h"

#include "gps/ValueFormat.h"
#include "nav/VoicePackCatalogue.h"
#include "nav/VoicePackDownload.h"
#include "nav/VoicePackList.h"
#include "os/sys/ApplicationLink.h"
#include "os/text/Translator.h"
#include "skin/SkinStyle.h"
#include "skin/images/ImageCache.h"
#include "skin/images/ImageKey.h"
#include "skin/images/ImageNameRegistry.h"
#include "skin/images/SkinDrawing.h"
#include "skin/text/Font.h"
#include "skin/text/ItemTexts.h"
#include "skin/text/TextLayout.h"
#include "ui/Application.h"
#include "ui/MessageBox.h"
#include "ui/controls/ControlEvent.h"
#include "ui/layout/LayoutPanel.h"
#include "ui/lists/ListView.h"
#include "ui/lists/ScrollView.h"
#include "ui/settings/SettingsRegistry.h"
#include "ui/widgets/Button.h"

#include <algorithm>

namespace settings {

namespace {

constexpr uint32_t voiceRowFont = 46;

os::String voiceText(const char16_t* key)
{
    return os::Translator::instance().translate(key);
}

// Gives null without a current style or when the style has too few fonts, so callers must check.
// With 46 fonts the last index is 45 and the result is null.
Font* voiceRowFontOfStyle()
{
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    return style && voiceRowFont < style->fontCount() ? style->font(voiceRowFont) : nullptr;
}

os::Application* voiceApplication()
{
    return os::Application::instance();
}

}  // namespace

VoicePackListModel::VoicePackListModel(ImageCache& cache, VoicePackChoices& packs, const VoiceDialog& dialog)
    : ui::ListModel(cache, false)
    , m_packs(packs)
    , m_dialog(dialog)
    , m_layout(new TextLayout)
{
}

VoicePackListModel::~VoicePackListModel() = default;

int32_t VoicePackListModel::itemCount() const
{
    // The count is unsigned and is capped to fit the signed result.
    return int32_t(std::min<uint32_t>(m_packs.packs().count(), INT32_MAX));
}

void VoicePackListModel::paintRowBackground(os::Canvas& canvas, gfx::Rect& rect)
{
    const int32_t row = currentRow();
    if (row >= 0 && row < itemCount()) {
        const os::String name = voicePackRowImage(uint32_t(row), uint32_t(itemCount()), m_packs.packs().at(uint32_t(row)),
                                                  rowState() == 3, m_dialog.playing());
        // Only a picture the skin names: an unknown name has no picture of its own.
        const ImageNameRegistry& names = ImageNameRegistry::instance();
        // The lookup is made only in a sorted registry; otherwise, or when the name is not found,
        // the base paints the background.
        const int32_t found = names.isSorted() ? names.findByName(name) : -1;
        if (found >= 0) {
            drawImageKeyInRect(cache(), canvas, rect, names.at(uint32_t(found)), 255);
            // Padding is taken off after the drawing, so the picture fills the whole row and the
            // caller gets the smaller rect back.
            box(rowBoxIndex()).applyPadding(rect, 0);
            return;
        }
    }
    ui::ListModel::paintRowBackground(canvas, rect);
}

void VoicePackListModel::paintRowContent(os::Canvas* canvas, gfx::Rect& rect, bool measureOnly)
{
    // Measuring only sets the bottom edge: a row at minY 100 with height 40 ends at 140. The sum
    // is made in 64 bits, so a large minY is capped instead of overflowing.
    if (measureOnly || !canvas) {
        rect.maxY = int32_t(std::min<int64_t>(int64_t(rect.minY) + contentHeight(), INT32_MAX));
        return;
    }
    const int32_t row = currentRow();
    if (row < 0 || row >= itemCount())
        return;
    ItemTexts texts;
    texts.title = m_packs.packs().at(uint32_t(row)).displayText.c_str();
    texts.titleFont = voiceRowFontOfStyle();
    texts.titlePainter = m_layout.get();
    drawRowText(*canvas, rect, texts, false, 0);
}

int32_t VoicePackListModel::contentHeight() const
{
    Font* font = voiceRowFontOfStyle();
    // The row grows for a font taller than the base height; without a font the base height stays.
    return std::max(ui::ListModel::contentHeight(), font ? font->lineHeight() : 0);
}

VoicePackRowPainter::VoicePackRowPainter(ImageCache& cache, VoiceDialog& dialog)
    : ui::EditableRowPainter(cache, false)
    , m_dialog(dialog)
{
}

bool VoicePackRowPainter::onRowPressed(int32_t row, ui::ControlEvent& event)
{
    // While a sample plays the rows take no press either: nothing looks pressed.
    return m_playing ? true : ui::EditableRowPainter::onRowPressed(row, event);
}

bool VoicePackRowPainter::onRowReleased(int32_t row, ui::ControlEvent& event)
{
    return m_playing ? true : ui::EditableRowPainter::onRowReleased(row, event);
}

bool VoicePackRowPainter::onRowClicked(int32_t row, ui::ControlEvent& event)
{
    (void)event;
    if (!m_playing)
        m_dialog.onRowTapped(row);
    // The click counts as taken even when a playing sample makes it do nothing.
    return true;
}

int32_t VoiceDialog::InstallMessages::onMessage(int32_t id, uintptr_t payload)
{
    m_dialog.onInstallMessage(id, payload);
    return 1;
}

VoiceDialog::VoiceDialog(VoicePackChoices& packs, int32_t openedIndex, Hooks hooks)
    : ui::SoftKeyDialog(voiceText(u"Voice"), true, true, true)
    , m_packs(packs)
    , m_hooks(std::move(hooks))
    , m_openedIndex(openedIndex)
{
    // The painter comes first, since the model and the list get plain pointers to it and
    // watchPlayback uses it too.
    m_painter.reset(new VoicePackRowPainter(cache(), *this));
    // The index passed by the caller belongs to the list before this reload, which moves it to the
    // pack's new row, or to -1 if the index was outside the list.
    reloadKeepingRows();
    auto* stack = new ui::FlowPanel(client(), 0, ui::Align::FillBoth);
    m_model = new VoicePackListModel(cache(), m_packs, *this);
    m_model->setRowPainter(m_painter.get());
    m_list = new ui::ListView(nullptr, ui::ScrollViewContext {cache()}, m_model, true, true);
    m_list->setAlignment(ui::Align::FillBoth);
    m_list->setPainter(m_painter.get());
    ui::LayoutPanel::add(stack, m_list);
    setCurrentRow(m_openedIndex);

    // Samples are heard at once: nothing queued before them, and the sound on.
    m_packs.clearQueues();
    if (m_packs.isMuted()) {
        // Remembered so that the destructor mutes again only what was unmuted here.
        m_unmuted = 1;
        m_packs.toggleMute();
    }
    // Something may still be playing after the queues are cleared; the rows then stay blocked
    // until it ends.
    if (m_packs.isPlaying())
        watchPlayback();
    m_packs.refreshCatalogue();
    // This id is given to each download and compared in onInstallMessage, so it must be registered
    // before an install can start.
    if (os::Application* application = voiceApplication())
        m_messageId = application->registerHandler(&m_messages);
}

VoiceDialog::~VoiceDialog()
{
    // toggleMute flips the state, so it is skipped when the sound is already muted; calling it
    // then would turn the sound on.
    if (m_unmuted && !m_packs.isMuted())
        m_packs.toggleMute();
    if (os::Application* application = voiceApplication()) {
        application->removeTimer(m_playbackTimer);
        application->removeTimer(m_progressTimer);
        if (m_messageId != 0)
            application->unregisterHandler(m_messageId);
    }
    // The handler is unregistered before the task is dropped, so a last message from the download
    // finds no handler here.
    m_task.reset();
    // The list's model draws through the painter: neither keeps it past here.
    if (m_model)
        m_model->setRowPainter(nullptr);
    if (m_list)
        m_list->setPainter(nullptr);
}

void VoiceDialog::onCreate()
{
    ui::SoftKeyDialog::onCreate();
    setFocus(m_list);
}

void VoiceDialog::onShown()
{
    ui::SoftKeyDialog::onShown();
    if (m_list)
        m_list->scrollToCurrent();
}

int32_t VoiceDialog::registerButtons(int32_t position)
{
    // The list takes the given position and the existing buttons follow without gaps. From 5, with
    // both buttons, they get 6 and 7 and the result is 8; with one button it is 7.
    registerFocusable(m_list, position);
    int32_t next = position + 1;
    for (ui::Control* button : {static_cast<ui::Control*>(leftButton()), static_cast<ui::Control*>(rightButton())})
        if (button)
            registerFocusable(button, next++);
    return next;
}

int32_t VoiceDialog::currentRow() const
{
    return m_model ? m_model->selectedIndex() : -1;
}

void VoiceDialog::setCurrentRow(int32_t row)
{
    if (!m_model)
        return;
    m_model->setSelectedIndex(row);
    os::requestRedraw(false);
}

int32_t VoiceDialog::defaultRow() const
{
    return m_packs.defaultIndex();
}

int32_t VoiceDialog::resultIndex() const
{
    // Without acceptance this is the opened row as moved by reloads, which may be -1.
    return m_accepted ? currentRow() : m_openedIndex;
}

bool VoiceDialog::ask(const os::String& question)
{
    if (m_hooks.askYesNo)
        return m_hooks.askYesNo(question);
    // The text goes in as an argument and not as the format, so a percent sign in a pack name is
    // not read as a placeholder.
    return askYesNo(u"%ls", question);
}

void VoiceDialog::tell(const os::String& text)
{
    if (m_hooks.showMessage)
        m_hooks.showMessage(text);
    else
        showMessage(u"%ls", text);
}

void VoiceDialog::reloadKeepingRows()
{
    // The rows are found again by their packs: a reload may add and reorder them.
    const VoicePackList& before = m_packs.packs();
    // Keys are copied out before the reload, because the list behind this reference may change
    // with it. If the opened pack was at row 2 and its key is then found at row 4, m_openedIndex
    // becomes 4.
    const auto keyOf = [&before](int32_t index, bool& known) {
        known = index >= 0 && uint32_t(index) < before.count();
        return known ? before.at(uint32_t(index)).key : VoicePackKey {};
    };
    bool openedKnown = false, previousKnown = false, installingKnown = false;
    const VoicePackKey opened = keyOf(m_openedIndex, openedKnown);
    const VoicePackKey previous = keyOf(m_previousIndex, previousKnown);
    const VoicePackKey installing = keyOf(m_installingIndex, installingKnown);
    m_packs.reload();
    const VoicePackList& after = m_packs.packs();
    m_openedIndex = openedKnown ? after.indexOfKey(opened) : -1;
    m_previousIndex = previousKnown ? after.indexOfKey(previous) : -1;
    m_installingIndex = installingKnown ? after.indexOfKey(installing) : -1;
}

void VoiceDialog::watchPlayback()
{
    // A timer id of -1 means none is running; a second call leaves the running one alone.
    if (m_playbackTimer != -1)
        return;
    // This blocks the rows until onTick finds the playback over.
    m_painter->setPlaying(true);
    if (os::Application* application = voiceApplication())
        m_playbackTimer = application->addTimer(playbackInterval, &m_ticks);
}

void VoiceDialog::selectAndPlay(int32_t row)
{
    // playSample takes no row, so the pack has to be chosen first.
    m_packs.choose(row);
    m_packs.playSample();
    watchPlayback();
}

void VoiceDialog::onRowTapped(int32_t row)
{
    if (m_painter->playing() || row < 0 || row >= m_model->itemCount())
        return;
    const VoicePackInfo& pack = m_packs.packs().at(uint32_t(row));
    if (pack.installed) {
        if (pack.updateAvailable) {
            // An accepted update leaves the rest to the install. A declined one goes on to select
            // the row, but without playing the installed pack.
            if (askUpdate(row, true))
                return;
        } else {
            selectAndPlay(row);
        }
        setCurrentRow(row);
        return;
    }
    setCurrentRow(row);
    // The default row is where the selection returns if the user declines, cancels or the download
    // fails.
    startInstall(row, defaultRow(), true, true);
}

bool VoiceDialog::askUpdate(int32_t row, bool selectAfter)
{
    const os::String name = m_packs.packs().at(uint32_t(row)).displayText;
    const os::String size = formatByteSize(m_packs.offeredSize(row), false);
    const os::String format = voiceText(u"Voice pack \"%ls\" can be updated (%ls to download). Do you want to update it?");
    if (!ask(os::String::format(format.c_str(), name.c_str(), size.c_str())))
        return false;
    // The row is its own fallback, as the installed pack stays selectable when the update fails.
    // The user has already agreed, so no second question is asked.
    startInstall(row, row, selectAfter, false);
    return true;
}

void VoiceDialog::startInstall(int32_t row, int32_t previous, bool selectAfter, bool askFirst)
{
    // One install at a time: the overlay covers the list while one runs.
    if (m_task)
        return;
    const os::String name = m_packs.packs().at(uint32_t(row)).displayText;
    if (askFirst) {
        const os::String size = formatByteSize(m_packs.offeredSize(row), false);
        const os::String format = voiceText(u"Do you want to download and install voice pack \"%ls\" (%ls)?");
        if (!ask(os::String::format(format.c_str(), name.c_str(), size.c_str()))) {
            setCurrentRow(previous);
            return;
        }
    }
    // The overlay gets the address of m_cancelled, the flag that updateProgress checks on each
    // tick while a task exists.
    showProgress(voiceText(u"Starting installation..."), os::String(), &m_cancelled);
    os::OwnedPtr<VoicePackDownloadHandle> task = m_packs.startInstall(row, m_messageId);
    if (!task) {
        hideProgress();
        return;
    }
    m_task = std::move(task);
    m_cancelled = 0;
    m_selectAfter = selectAfter;
    m_lastState = 0;
    m_previousIndex = previous;
    // Kept as a member so that reloadKeepingRows can move it if the list changes during the
    // download. The name is kept as text and needs no row.
    m_installingIndex = row;
    m_installingName = name;
    if (m_progressTimer == -1)
        if (os::Application* application = voiceApplication())
            m_progressTimer = application->addTimer(progressInterval, &m_ticks);
}

void VoiceDialog::updateProgress()
{
    // The timer outlives its task: it is removed here, on the first tick that finds no task.
    if (!m_task) {
        if (os::Application* application = voiceApplication())
            application->removeTimer(m_progressTimer);
        return;
    }
    uint32_t state = 0, done = 0, total = 0;
    m_task->progress(state, done, total);
    // The text changes only with the state; a state without a text here leaves the old one
    // standing.
    if (state != m_lastState) {
        m_lastState = state;
        const char16_t* format = nullptr;
        if (state == VoicePackDownload::created)
            format = u"Connecting to server...";
        else if (state == VoicePackDownload::downloading)
            format = u"Downloading voice pack '%ls'...";
        else if (state == VoicePackDownload::installing)
            format = u"Installing voice pack '%ls'...";
        if (format)
            setProgressText(os::String::format(voiceText(format).c_str(), m_installingName.c_str()));
    }
    // A total of 0 gives no percentage and would divide by zero. The product needs 64 bits:
    // 50000000 of 80000000 makes 5000000000, too large for 32 bits, and shows 62.
    if (total != 0)
        setProgressValue(int32_t(uint64_t(done) * 100 / total), &m_cancelled);
    if (m_cancelled) {
        // Stopping waits for the worker; what it posts at its end finds no task.
        m_task.reset();
        hideProgress();
        setCurrentRow(m_previousIndex);
    }
}

void VoiceDialog::onInstallMessage(int32_t id, uintptr_t result)
{
    if (id != m_messageId)
        return;
    hideProgress();
    setFocus(m_list);
    // No task is left after a cancel, which has already restored the row.
    if (!m_task)
        return;
    // The text is copied before the task that supplies it is dropped.
    const os::String error = m_task->errorText();
    m_task.reset();
    // A stopped or cut download may leave no text of its own.
    if (result != uintptr_t(WebRequest::answered) || !error.isEmpty()) {
        const os::String reason = error.isEmpty() ? voiceText(u"Download failed") : error;
        const os::String format = voiceText(u"Error installing voice pack \"%ls\":\n%ls");
        tell(os::String::format(format.c_str(), m_installingName.c_str(), reason.c_str()));
        setCurrentRow(m_previousIndex);
        return;
    }
    // The index is read only now, so it follows reloads made during the download. The pack is
    // marked as installed before it is chosen.
    m_packs.markInstalled(m_installingIndex);
    m_packs.choose(m_installingIndex);
    setCurrentRow(m_installingIndex);
    m_list->appendNewItems();
    // Set for installs started by a tap. Those started by the keys choose the pack without playing
    // a sample.
    if (m_selectAfter)
        selectAndPlay(m_installingIndex);
}

void VoiceDialog::onTick(int32_t timerId)
{
    if (timerId == m_progressTimer) {
        updateProgress();
        return;
    }
    // The end of a sample is found by polling. The rows then take presses again and are redrawn,
    // since their pictures depend on whether a sample plays.
    if (timerId == m_playbackTimer && !m_packs.isPlaying()) {
        m_painter->setPlaying(false);
        if (os::Application* application = voiceApplication())
            application->removeTimer(m_playbackTimer);
        os::requestRedraw(false);
    }
}

bool VoiceDialog::onMessage(int32_t id, uintptr_t payload)
{
    if (id != VoicePackCatalogue::listChangedMessage)
        return ui::SoftKeyDialog::onMessage(id, payload);
    reloadKeepingRows();
    // The selection moves to the default row, not back to the row that was current before the
    // change.
    setCurrentRow(defaultRow());
    m_list->appendNewItems();
    return true;
}

void VoiceDialog::onNotify(ui::Control* sender, const ui::ControlNotification& notification)
{
    if (sender != m_list || notification.code != ui::ListView::itemChosen) {
        ui::SoftKeyDialog::onNotify(sender, notification);
        return;
    }
    // The keys' activation of the current row.
    const int32_t row = currentRow();
    if (m_painter->playing() || row < 0 || row >= m_model->itemCount())
        return;
    const VoicePackInfo& pack = m_packs.packs().at(uint32_t(row));
    // Unlike a tap, this plays nothing: an installed pack without an update is left as it is, and
    // a declined update changes nothing.
    if (pack.installed && pack.updateAvailable)
        askUpdate(row, false);
    else if (!pack.installed)
        startInstall(row, defaultRow(), false, true);
}

void VoiceDialog::accept()
{
    SettingsRegistry::instance()->beginBatch();
    m_packs.choose(currentRow());
    saveSettings();
    // Set before the base runs, so that resultIndex already gives the current row to whatever the
    // base's accept calls.
    m_accepted = 1;
    ui::SoftKeyDialog::accept();
}

void VoiceDialog::cancel()
{
    SettingsRegistry::instance()->beginBatch();
    // Samples and finished installs choose packs while the dialog is open, so the opened one has
    // to be chosen again. A pack installed meanwhile is not removed.
    m_packs.choose(m_openedIndex);
    saveSettings();
    ui::SoftKeyDialog::cancel();
}

}
