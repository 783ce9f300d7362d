/*
 * Fills the interface, map and voice language rows and stores what is chosen in the first two.
 * Their lists come from the .mo files of one folder, with English added and, for the map, the
 * languages of the open atlas. A choice goes through a binding that stores the setting and then
 * calls applyLanguages, which takes no argument. The panel passes a new interface language on to
 * the other rows. The bindings hold the LanguageContext by reference, so it has to outlive them;
 * the first-start dialog keeps its own copy for that.
 */
#include "screens/settings/LanguageSettings.h"

#include "screens/settings/KeyboardSettings.h"
#include "screens/settings/VoiceSettings.h"

#include "os/io/FileIterator.h"
#include "os/io/FileSystem.h"
#include "os/text/Language.h"
#include "os/text/Locale.h"
#include "os/text/Translator.h"
#include "ui/controls/ControlEvent.h"
#include "ui/MessageBox.h"
#include "ui/controls/ControlEvent.h"
#include "ui/forms/FramePanel.h"
#include "ui/widgets/Button.h"
#include "ui/settings/Settings.h"
#include "ui/settings/SettingsRegistry.h"

#include <algorithm>

namespace settings {

namespace {

constexpr uint16_t englishLanguage = 1033;
// A stored MapLanguage of this value makes MapLanguageItem select the language it was given
// instead of the stored one.
constexpr int32_t followDevice = 65535;

os::String languageText(const char16_t* key)
{
    return os::Translator::instance().translate(key);
}

void applyAll(const LanguageContext& context)
{
    if (context.applyLanguages)
        context.applyLanguages();
}

// The entries of the ids in order; the entry of current is selected as it is added.
void addLanguageEntries(ComboSettingItem& item, const std::vector<uint16_t>& ids, uint16_t current)
{
    // Both constructors call this before bindSetting, so the row is not yet tied to its setting.
    // When no id equals current, nothing is selected here.
    for (uint16_t id : ids) {
        item.addItem(languageDisplayName(id), int32_t(id));
        if (id == current)
            item.ui::ComboBox::setSelectedIndex(item.itemCount() - 1);
    }
}

os::Path catalogueFolderOf(const LanguageContext& context)
{
    return context.catalogueFolder.isValid() ? context.catalogueFolder : os::FileSystem::installFolder();
}

}  // namespace

std::vector<uint16_t> catalogueLanguages(const os::Path& folder)
{
    std::vector<uint16_t> ids;
    os::RefPtr<os::FileIterator> listing = os::FileSystem::listDirectory(folder, u"*.mo", false);
    // A folder that gives no listing counts as one without catalogues; both rows add English
    // afterwards, so they still have an entry.
    if (!listing)
        return ids;
    for (;;) {
        const os::Path entry = listing->next();
        if (!entry.isValid())
            break;
        os::Language row;
        // Files whose stem is no known code are passed over. Two stems of one language would put
        // its id in twice; mergeLanguageLists drops the repeat.
        if (os::Language::byCode(entry.stem(), row))
            ids.push_back(row.id());
    }
    return ids;
}

void mergeLanguageLists(std::vector<uint16_t>& list, const std::vector<uint16_t>& extra)
{
    // extra must be another vector than list, since insert may not read from the vector it is
    // growing.
    list.insert(list.end(), extra.begin(), extra.end());
    // std::unique drops equal neighbours only, so the ids are sorted first. With German as 1031
    // and English as 1033, {1033, 1031} and {1033} become 1031, 1033, 1033, then 1031, 1033 and,
    // by name, 1033, 1031.
    std::stable_sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    std::vector<std::pair<os::String, uint16_t>> named;
    named.reserve(list.size());
    for (uint16_t id : list)
        named.emplace_back(os::Language::byId(id).englishName(), id);
    // The stable sort leaves languages of equal name in id order, so the result does not depend on
    // the order of the files.
    std::stable_sort(named.begin(), named.end(),
                     [](const auto& a, const auto& b) { return a.first.compareNoCase(b.first) < 0; });
    for (size_t i = 0; i < named.size(); ++i)
        list[i] = named[i].second;
}

os::String languageDisplayName(uint16_t id)
{
    const os::Language row = os::Language::byId(id);
    const os::String& native = row.nativeName();
    os::String english = row.englishName();
    // Clearing the English name when both agree lets the tests below treat it as missing: two
    // equal names give the native one, two empty names give the id, "<0409>" for 1033.
    if (native == english)
        english = os::String();
    if (native.isEmpty() && english.isEmpty())
        return os::String::format(u"<%04x>", uint32_t(id));
    if (!native.isEmpty() && !english.isEmpty())
        return os::String::format(u"%ls (%ls)", native, english);
    return native.isEmpty() ? english : native;
}

void addLanguageToKeyboards(Settings& settings)
{
    SettingsRegistry::instance()->beginBatch();
    const uint32_t language = uint32_t(settings.SystemLanguage.get()) & 0xFFFF;
    const os::String old = settings.KbrdLangs.get();
    // Whole ids are compared: "0409" does not hold the language 0x409 of "10409".
    const std::vector<uint32_t> present = keyboardLanguageIds(old);
    if (std::find(present.begin(), present.end(), language) == present.end()) {
        // 1033 is written as "0409"; in front of an old list "0407" that makes "0409 0407". The
        // search list is replaced by the same text, whatever it held.
        const os::String code = os::String::format(u"0%x", language);
        const os::String text = old.isEmpty() ? code : os::String::format(u"%ls %ls", code, old);
        settings.KbrdLangs.set(text);
        settings.KbrdSearchLangs.set(text);
    }
    // Reached whether or not the list changed, because the batch was begun before the list was
    // looked at.
    saveSettings();
}

InterfaceLanguageBinding::InterfaceLanguageBinding(Settings& settings, const LanguageContext& context, bool firstStart)
    : IntSettingBinding(settings.SystemLanguage)
    , m_settings(settings)
    , m_context(context)
    , m_firstStart(firstStart)
{
}

void InterfaceLanguageBinding::write(const int32_t& value)
{
    // The setting has to be stored first: applyLanguages is handed no value, and
    // addLanguageToKeyboards reads SystemLanguage back to learn which language to add.
    IntSettingBinding::write(value);
    applyAll(m_context);
    if (m_firstStart)
        addLanguageToKeyboards(m_settings);
}

MapLanguageBinding::MapLanguageBinding(IntSetting& setting, const LanguageContext& context)
    : IntSettingBinding(setting)
    , m_context(context)
{
}

void MapLanguageBinding::write(const int32_t& value)
{
    // Stored before applying, as applyLanguages has to find the new map language in the settings.
    IntSettingBinding::write(value);
    applyAll(m_context);
}

InterfaceLanguageItem::InterfaceLanguageItem(const screens::PageContext& page, const LanguageContext& context,
                                             bool firstStart)
    : ComboSettingItem(nullptr, page.images, languageText(u"Interface language"), false, nullptr, nullptr, nullptr,
                       nullptr)
{
    std::vector<uint16_t> ids = catalogueLanguages(catalogueFolderOf(context));
    mergeLanguageLists(ids, {englishLanguage});
    // The row starts from the language the locale is running in, not from the stored
    // SystemLanguage.
    const uint16_t current = os::Locale::instance()->languageId();
    addLanguageEntries(*this, ids, current);
    auto* binding = new InterfaceLanguageBinding(page.settings, context, firstStart);
    // At the first start this language is stored, applied and added to the keyboards without
    // waiting for a choice, and before the row is bound, so that the setting already agrees with
    // the selected entry.
    if (firstStart)
        writeInBatch([&] { binding->write(int32_t(current)); }, [] {});
    bindSetting(binding);
    setDisabled(itemCount() < 2);
}

MapLanguageItem::MapLanguageItem(const screens::PageContext& page, const LanguageContext& context,
                                 uint16_t initialLanguage)
    : ComboSettingItem(nullptr, page.images, languageText(u"Map language"), false, nullptr, nullptr, nullptr, nullptr)
{
    std::vector<uint16_t> ids = catalogueLanguages(catalogueFolderOf(context));
    mergeLanguageLists(ids, {englishLanguage});
    if (context.atlasLanguages) {
        std::vector<uint16_t> atlas = context.atlasLanguages();
        // An empty atlas list leaves the catalogue languages as they are. Otherwise the merge
        // orders both lists together by name, so the atlas default does not keep its first place.
        if (!atlas.empty()) {
            mergeLanguageLists(atlas, ids);
            ids = std::move(atlas);
        }
    }
    const int32_t stored = page.settings.MapLanguage.get();
    addLanguageEntries(*this, ids, uint16_t(stored));
    bindSetting(new MapLanguageBinding(page.settings.MapLanguage, context));
    // A language handed in takes precedence over the stored one; without it the entry selected
    // above stays, unless the setting holds followDevice.
    if (stored == followDevice || initialLanguage != 0)
        selectByValue(int32_t(initialLanguage));
    setDisabled(itemCount() < 2);
}

LanguagePanel::LanguagePanel(ui::Control* parent, const screens::PageContext& page, const LanguageContext& context,
                             bool firstStart)
    : ui::GridLayout(parent, 0, 0, 36)
{
    ImageCache& cache = page.images;
    // Built before the other rows, because at the first start its selection is the language they
    // begin with. Outside the first start they are given 0.
    m_interface = new InterfaceLanguageItem(page, context, firstStart);
    ui::GridLayout::addChild(this, m_interface, 0, 0);
    const uint16_t initial =
        firstStart && m_interface->selectedIndex() >= 0 ? uint16_t(m_interface->selectedValue()) : uint16_t(0);
    m_map = new MapLanguageItem(page, context, initial);
    ui::GridLayout::addChild(this, m_map, 0, 1);
    if (context.voicePacks) {
        m_voice = new VoiceSettingItem(nullptr, cache, *context.voicePacks, initial);
        ui::GridLayout::addChild(this, m_voice, 0, 2);
    }
}

void LanguagePanel::handleEvent(ui::ControlEvent& event)
{
    ui::GridLayout::handleEvent(event);
    const ui::ControlNotification* last = event.lastNotification();
    // The sender is compared as well as the code, so a selection change in the map or voice row
    // does not carry the others along.
    if (!last || last->code != ui::ComboBox::selectionChangedNotification || last->sender != m_interface ||
        m_interface->selectedIndex() < 0)
        return;
    const auto language = uint16_t(m_interface->selectedValue());
    if (m_voice)
        m_voice->selectLanguage(language);
    // The map list is made from the same catalogue folder plus English, so it has an entry for a
    // language chosen in the interface row.
    m_map->selectByValue(int32_t(language));
    m_changed = true;
}

// The panel is given the member, not the parameter: the parameter has been moved from, and the
// bindings' reference has to last as long as the dialog.
FirstStartLanguageDialog::FirstStartLanguageDialog(const screens::PageContext& page, LanguageContext context)
    : ui::SoftKeyDialog(languageText(u"Language"), true, true, true)
    , m_context(std::move(context))
{
    // The dialog's own pictures, as its frame draws with.
    m_panel = new LanguagePanel(
        nullptr, {cache(), page.modal, page.settings, nullptr, page.overlays, page.waypoints, page.imageNames},
        m_context, true);
    auto* frame = new ui::FramePanel(client(), cache(), os::String(), m_panel, false, false, 0);
    frame->setAlignment(ui::Align::FillBoth);
    if (ui::Button* exit = leftButton())
        exit->setCaption(languageText(u"Exit"));
}

int32_t FirstStartLanguageDialog::registerButtons(int32_t position)
{
    // The base class takes its positions first and returns the next free one. A missing voice row
    // is skipped without using up a position: from 3, the interface row gets 3, the map row 4, and
    // 5 is returned.
    int32_t next = ui::SoftKeyDialog::registerButtons(position);
    for (ui::Control* item : {static_cast<ui::Control*>(m_panel->interfaceItem()),
                              static_cast<ui::Control*>(m_panel->mapItem()),
                              static_cast<ui::Control*>(m_panel->voiceItem())})
        if (item)
            registerFocusable(item, next++);
    return next;
}

void FirstStartLanguageDialog::cancel()
{
    // A refused question leaves the dialog open, since the base cancel is then not reached.
    if (m_context.confirmExit ? m_context.confirmExit() : confirmExit())
        ui::SoftKeyDialog::cancel();
}

void FirstStartLanguageDialog::onShown()
{
    ui::SoftKeyDialog::onShown();
    m_announcement.announce(title(), os::String(), rightButton());
}

void FirstStartLanguageDialog::onClose()
{
    m_announcement.closed();
    ui::SoftKeyDialog::onClose();
}

bool runFirstStartLanguageDialog(const screens::PageContext& page, LanguageContext context)
{
    FirstStartLanguageDialog dialog(page, std::move(context));
    page.modal.runModal(dialog);
    return dialog.dialogResult() == ui::Dialog::accepted;
}

}
