#pragma once

#include "screens/PageContext.h"
#include "screens/settings/SettingItems.h"
#include "screens/settings/StartupAnnouncement.h"

#include "os/core/String.h"
#include "os/io/Path.h"
#include "ui/layout/GridLayout.h"
#include "ui/screen/SoftKeyDialog.h"

#include <cstdint>
#include <functional>
#include <vector>

class ImageCache;

namespace settings {

class VoicePackChoices;
class VoiceSettingItem;

// What the language items change in the program.
struct LanguageContext {
    // Switches the locale and catalogues to "SystemLanguage" and the atlas and route points
    // to "MapLanguage", and redraws.
    std::function<void()> applyLanguages;
    // The languages of the open atlas, its default first; empty when no atlas is open.
    std::function<std::vector<uint16_t>()> atlasLanguages;
    // The voice packs for the voice row; without them the panel has no voice row.
    VoicePackChoices* voicePacks = nullptr;
    // The question before the first-start dialog's "Exit" quits; empty: the program's own
    // "Are you sure that you want to exit?".
    std::function<bool()> confirmExit;
    // Where the "<locale code>.mo" catalogues are; empty: the install folder.
    os::Path catalogueFolder;
};

// The languages with a catalogue in folder, in listing order: the ids of the files whose
// stem is a locale code.
std::vector<uint16_t> catalogueLanguages(const os::Path& folder);
// Appends extra to list, keeps each id once and orders by English name (case ignored).
void mergeLanguageLists(std::vector<uint16_t>& list, const std::vector<uint16_t>& extra);
// "Deutsch (German)", the one name when both agree or one is missing, "<%04x>" for none.
os::String languageDisplayName(uint16_t id);
// Puts the interface language's keyboard code first in "KbrdLangs" and copies the list
// to "KbrdSearchLangs"; nothing when a code of the list is that language's already.
void addLanguageToKeyboards(Settings& settings);

// Writes "SystemLanguage" and applies it; at the first start the language also joins the
// keyboards.
class InterfaceLanguageBinding : public IntSettingBinding {
public:
    InterfaceLanguageBinding(Settings& settings, const LanguageContext& context, bool firstStart);
    void write(const int32_t& value) override;

private:
    Settings& m_settings;
    const LanguageContext& m_context;
    bool m_firstStart;
};

// Writes "MapLanguage" and applies it.
class MapLanguageBinding : public IntSettingBinding {
public:
    MapLanguageBinding(IntSetting& setting, const LanguageContext& context);
    void write(const int32_t& value) override;

private:
    const LanguageContext& m_context;
};

// "Interface language": English and the languages with a catalogue.
class InterfaceLanguageItem : public ComboSettingItem {
public:
    InterfaceLanguageItem(const screens::PageContext& page, const LanguageContext& context, bool firstStart);
};

// "Map language": English, the catalogue languages and those of the open atlas.
class MapLanguageItem : public ComboSettingItem {
public:
    // initialLanguage: when not 0, or while the maps' own language is set, the entry of
    // that language is chosen.
    MapLanguageItem(const screens::PageContext& page, const LanguageContext& context, uint16_t initialLanguage);
};

// The interface, map and voice languages one above the other. A new interface language
// carries the map and voice rows along to it.
class LanguagePanel : public ui::GridLayout {
public:
    LanguagePanel(ui::Control* parent, const screens::PageContext& page, const LanguageContext& context,
                  bool firstStart);

    void handleEvent(ui::ControlEvent& event) override;
    // Whether the interface language was changed while the panel was shown.
    bool languageChanged() const { return m_changed; }

    InterfaceLanguageItem* interfaceItem() const { return m_interface; }
    MapLanguageItem* mapItem() const { return m_map; }
    VoiceSettingItem* voiceItem() const { return m_voice; }

private:
    InterfaceLanguageItem* m_interface = nullptr;
    MapLanguageItem* m_map = nullptr;
    VoiceSettingItem* m_voice = nullptr;
    bool m_changed = false;
};

// "Language" at the first start: the panel in first-start mode, "Exit" (asks before it
// cancels) and "Ok".
class FirstStartLanguageDialog : public ui::SoftKeyDialog {
public:
    FirstStartLanguageDialog(const screens::PageContext& page, LanguageContext context);

    int32_t registerButtons(int32_t position) override;
    void cancel() override;
    void onShown() override;
    void onClose() override;

    LanguagePanel* panel() const { return m_panel; }

private:
    LanguageContext m_context;
    LanguagePanel* m_panel = nullptr;
    StartupAnnouncement m_announcement;
};

// Runs the dialog through the page's modal run; true when it was accepted.
bool runFirstStartLanguageDialog(const screens::PageContext& page, LanguageContext context);

}
