#pragma once

#include "screens/PageContext.h"
#include "screens/settings/SettingItems.h"

#include "ui/layout/GridLayout.h"

#include <cstdint>
#include <vector>

class ImageCache;

namespace ui {
class KeyboardLayoutCatalogue;
}

namespace settings {

class KeyboardLayoutPanel;

class KeyboardLayoutCombo : public ComboSettingItem {
public:
    KeyboardLayoutCombo(const screens::PageContext& page, KeyboardLayoutPanel& panel,
                        const std::vector<os::String>& names);
};

class CellularLayoutCheck : public CheckSettingItem {
public:
    CellularLayoutCheck(const screens::PageContext& page, KeyboardLayoutPanel& panel,
                        const std::vector<os::String>& names);
};

// The layout of text entry and, when the skin has a cellular keypad, whether searches use
// it; the names come from the keyboard layouts the catalogue holds.
class KeyboardLayoutPanel : public ui::GridLayout {
public:
    KeyboardLayoutPanel(ui::Control* parent, const screens::PageContext& page,
                        const ui::KeyboardLayoutCatalogue& layouts);

    // The search layout follows: the cellular one while checked, else the chosen layout.
    void updateSearchLayout();

    const std::vector<os::String>& layoutNames() const { return m_names; }
    const os::String& cellularLayoutName() const { return m_cellular; }
    KeyboardLayoutCombo* layoutCombo() const { return m_combo; }
    CellularLayoutCheck* cellularCheck() const { return m_check; }

private:
    Settings& m_settings;
    std::vector<os::String> m_names;
    os::String m_cellular;
    KeyboardLayoutCombo* m_combo = nullptr;
    CellularLayoutCheck* m_check = nullptr;
};

// The ids of a KbrdLangs text: blank-separated hexadecimal ids, each read whole; tokens
// that are not hexadecimal are skipped.
std::vector<uint32_t> keyboardLanguageIds(const os::String& text);

// "Keyboard languages": one check box per language of the full layouts; every change
// writes the checked ids ("0%x " each) to both language settings.
class KeyboardLanguagesItem : public MultiCheckSettingItem {
public:
    KeyboardLanguagesItem(ui::Control* parent, const screens::PageContext& page,
                          const ui::KeyboardLayoutCatalogue& layouts);
    const std::vector<uint16_t>& languageIds() const { return m_ids; }

private:
    std::vector<uint16_t> m_ids;
};

}
