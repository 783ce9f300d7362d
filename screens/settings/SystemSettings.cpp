/*
 * Builds the System page from its GPS, power, sound, quit prompt and folder panels, and guards
 * changes of the two folders. A choice in the maps combo box reaches MapsFolderBinding, which
 * stores the folder, tries to open it and goes back to the old one on failure. The download folder
 * changes through a tap, which FoldersPanel turns into a folder selection and a new text. Both ask
 * the folders context whether changes are blocked at that moment. The callbacks of that context
 * may be empty, and each use here tests for it.
 */
#include "screens/settings/SystemSettings.h"

#include "gps/ValueFormat.h"
#include "os/io/FileSystem.h"
#include "os/text/Translator.h"
#include "skin/images/ImageNameRegistry.h"
#include "ui/controls/ControlEvent.h"
#include "ui/forms/FramePanel.h"
#include "ui/forms/GroupBox.h"
#include "ui/settings/Settings.h"

namespace settings {

namespace {

constexpr uint32_t systemFolderFont = 43;
// The skin font of group titles (font 0 draws no text).
constexpr uint32_t systemFrameTitleFont = 65;

os::String systemText(const char16_t* key)
{
    return os::Translator::instance().translate(key);
}

// The frame is made without a parent; the caller places it in a grid or a page row. A title brings
// the group box pictures and the title font, an empty one the plain frame.
ui::Control* systemFrame(ImageCache& cache, const os::String& title, ui::Control* item)
{
    auto* frame = title.isEmpty()
                      ? new ui::FramePanel(nullptr, cache, title, item, false, false, 0)
                      : new ui::FramePanel(nullptr, cache, title, item, namedImage(NamedImage::np_group_box_alt_body),
                                           &namedImage(NamedImage::np_group_box_alt_header), systemFrameTitleFont);
    frame->setAlignment(65);
    return frame;
}

bool folderChangeBlocked(const FoldersContext& context)
{
    // Without a callback nothing counts as blocked.
    return context.isFolderChangeBlocked && context.isFolderChangeBlocked();
}

void tellFolderChangeBlocked(const FoldersContext& context)
{
    if (context.showFolderChangeBlocked)
        context.showFolderChangeBlocked();
}

// "<folder> (<free> free)"; the folder alone when its storage cannot be asked.
os::String candidateText(const FoldersContext& context, const os::String& folder)
{
    uint64_t bytes = 0;
    // The context's own query goes before the file system's. The byte count is used only if the
    // query succeeded.
    const bool known = context.freeSpace ? context.freeSpace(folder, bytes)
                                         : os::freeStorageSpace(os::Path(folder), bytes);
    if (!known)
        return folder;
    // The pattern itself is translated, so a translation must keep both %ls, the folder before the
    // size.
    const os::String format = systemText(u"%ls (%ls free)");
    const os::String size = formatByteSize(bytes, false);
    return os::String::format(format.c_str(), folder.c_str(), size.c_str());
}

}  // namespace

MapsFolderBinding::MapsFolderBinding(StringSetting& setting, const FoldersContext& context,
                                     std::vector<os::String> candidates)
    : m_setting(setting)
    , m_context(context)
    , m_candidates(std::move(candidates))
{
}

// Gives the position of the first candidate that equals the configured folder exactly: with A and
// B offered and B configured, 1. No match gives -1, which the combo box shows as no choice.
int32_t MapsFolderBinding::read()
{
    const os::String configured = m_setting.get();
    for (size_t i = 0; i < m_candidates.size(); ++i) {
        if (m_candidates[i] == configured)
            return int32_t(i);
    }
    return -1;
}

void MapsFolderBinding::write(const int32_t& value)
{
    // An index outside the list, such as the -1 of no selection, changes nothing.
    if (value < 0 || size_t(value) >= m_candidates.size())
        return;
    StringSetting& setting = m_setting;
    const os::String previous = setting.get();
    const os::String& chosen = m_candidates[size_t(value)];
    // Choosing the configured folder again ends here, so the maps are not opened a second time.
    if (chosen == previous)
        return;
    // The callback takes no folder, so the new one has to be in the setting before it is called.
    setting.set(chosen);
    if (m_context.openConfiguredMapsFolder && m_context.openConfiguredMapsFolder())
        return;
    // Reached when opening fails or no callback is there to do it. The old folder is put back
    // before the throw, so the setting never keeps a folder that was refused; writeInBatch answers
    // this exception by running the item's restore.
    setting.set(previous);
    throw SetSettingException(os::String(u"KestrunMapsFolder"));
}

bool MapsFolderBinding::overridesEdit(int32_t)
{
    // Asked anew at every call, so the answer follows a block that begins or ends while the page
    // is open. The entry's index plays no part.
    return folderChangeBlocked(m_context);
}

void MapsFolderBinding::performEdit()
{
    tellFolderChangeBlocked(m_context);
}

DownloadFolderBinding::DownloadFolderBinding(StringSetting& setting, const FoldersContext& context)
    : StringSettingBinding(setting)
    , m_context(context)
{
}

os::String DownloadFolderBinding::readText()
{
    // The context's folder, if it supplies one, is shown in place of the stored text, so the field
    // can differ from the setting.
    return m_context.downloadFolder ? m_context.downloadFolder() : StringSettingBinding::readText();
}

bool DownloadFolderBinding::overridesEdit(int32_t)
{
    return folderChangeBlocked(m_context);
}

void DownloadFolderBinding::performEdit()
{
    tellFolderChangeBlocked(m_context);
}

FoldersPanel::FoldersPanel(ui::Control* parent, const screens::PageContext& page, const FoldersContext& context)
    : ui::GridLayout(parent, 0, 0, 36)
    , m_context(context)
{
    ImageCache& cache = page.images;
    m_download = new TextSettingItem(nullptr, cache, os::String(), ui::TextEdit::SingleLine, 0, false, systemFolderFont,
                                     false, &namedImage(NamedImage::np_editbox));
    m_download->setAlignment(ui::Align::FillWidth);
    m_download->bind(new DownloadFolderBinding(page.settings.DownloadFolder, m_context));
    ui::GridLayout::addChild(this, systemFrame(cache, systemText(u"Download folder"), m_download), 0, 0);

    m_maps = new ComboSettingItem(nullptr, cache, systemText(u"Maps folder"), false, nullptr, nullptr, nullptr,
                                  nullptr);
    std::vector<os::String> candidates = m_context.mapsCandidates ? m_context.mapsCandidates() : std::vector<os::String>();
    // Each entry carries its position as its value, and the binding below receives the same list
    // in the same order; that is how a chosen value finds its folder again.
    for (size_t i = 0; i < candidates.size(); ++i)
        m_maps->addItem(candidateText(m_context, candidates[i]), int32_t(i));
    // A configured folder that is none of the candidates shows no entry chosen.
    m_maps->setSelectedIndex(-1);
    // Bound last: the selection of -1 above then had no binding to write through, and the loop is
    // done with the list that is moved away here.
    m_maps->bindSetting(new MapsFolderBinding(page.settings.KestrunMapsFolder, m_context, std::move(candidates)));
    ui::GridLayout::addChild(this, m_maps, 0, 1);
}

void FoldersPanel::handleEvent(ui::ControlEvent& event)
{
    // The base goes first, so the notification examined next is the one left after the children
    // have handled the event.
    ui::GridLayout::handleEvent(event);
    const ui::ControlNotification* last = event.lastNotification();
    if (!last || last->sender != m_download || last->code != ui::TextEdit::tappedNotification)
        return;
    // A running download writes into the folder: the tap only tells so.
    if (folderChangeBlocked(m_context)) {
        tellFolderChangeBlocked(m_context);
        return;
    }
    if (!m_context.selectFolder)
        return;
    // Passed in holding the shown folder and read back as the chosen one. If selectFolder returns
    // false the field is left alone; otherwise setText also writes the new folder through the
    // binding.
    os::String folder = m_download->text();
    if (m_context.selectFolder(folder))
        m_download->setText(folder);
}

QuitPromptPanel::QuitPromptPanel(ui::Control* parent, const screens::PageContext& page)
    : MultiCheckSettingItem(parent, page.images, os::String(), false)
{
    addRow(systemText(u"Quit prompt: Don't ask"), 0, 0);
    addBinding(new BoolSettingBinding(page.settings.QuitPromptDontAsk));
    // The binding must be in place by now, since load shows the values only once.
    load();
}

SystemPage::SystemPage(const screens::PageContext& page, SystemPageContext context)
    : SettingsPage(u"System")
    , m_context(std::move(context))
{
    ImageCache& cache = page.images;
    m_gps = new GpsSettingsPanel(nullptr, page, m_context.gps);
    addRow(os::String(), m_gps);
    // The power bindings keep a reference to this context, so it has to be the page's member, not
    // a local copy.
    m_power = new PowerPanel(page, m_context.sound);
    addRow(os::String(), systemFrame(cache, os::String(), m_power));
    // SoundPanel dereferences the sound control in its constructor, so without one the row is left
    // out.
    if (m_context.sound.sound) {
        m_sound = new SoundPanel(nullptr, page, m_context.sound);
        addRow(os::String(), m_sound);
    }
    m_quitPrompt = new QuitPromptPanel(nullptr, page);
    addRow(os::String(), systemFrame(cache, os::String(), m_quitPrompt));
    m_folders = new FoldersPanel(nullptr, page, m_context.folders);
    addRow(os::String(), systemFrame(cache, os::String(), m_folders));
}

void SystemPage::onNotify(ui::Control* sender, const ui::ControlNotification& notification)
{
    // A toggled option may hide or show rows (the sound panel's volume).
    if (dynamic_cast<ui::GroupBox*>(sender) && root())
        root()->layout();
    SettingsPage::onNotify(sender, notification);
}

// The panels follow the base's buttons in the order of their rows, and an absent sound panel uses
// up no number. If the base returns 2 and there is no sound, GPS gets 2, power 3, the quit prompt
// 4 and the folders 5, and 6 is returned.
int32_t SystemPage::registerButtons(int32_t position)
{
    int32_t next = SettingsPage::registerButtons(position);
    for (ui::Control* item : {static_cast<ui::Control*>(m_gps), static_cast<ui::Control*>(m_power),
                              static_cast<ui::Control*>(m_sound), static_cast<ui::Control*>(m_quitPrompt),
                              static_cast<ui::Control*>(m_folders)})
        if (item)
            registerFocusable(item, next++);
    return next;
}

// The context is moved into the page, which keeps it for the whole modal run.
void runSystemPage(const screens::PageContext& context, SystemPageContext own)
{
    SystemPage page(context, std::move(own));
    context.modal.runModal(page);
}

}
