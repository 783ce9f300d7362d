#pragma once

#include "screens/PageContext.h"
#include "screens/settings/LanguageSettings.h"
#include "screens/settings/SettingItems.h"
#include "screens/settings/SettingsPage.h"

#include "ui/layout/GridLayout.h"

#include <cstdint>
#include <functional>

class ImageCache;

namespace ui {
class KeyboardLayoutCatalogue;
}

namespace settings {

// The six unit and format choices, in the panel's row order.
enum class UnitChoice : int32_t { Distance, Position, Address, Azimuth, Elevation, Area };

// What the regional page changes in the program.
struct RegionalContext {
    LanguageContext languages;
    // The keyboard panels' layouts; without them the page has no keyboard rows.
    const ui::KeyboardLayoutCatalogue* keyboards = nullptr;
    // Runs after the choice's setting was stored: the formatters take the new value and
    // the map shows it.
    std::function<void(UnitChoice)> unitChanged;
};

// One unit or format choice over its setting; the entries are in display order, each
// with the value the setting stores.
class UnitSettingItem : public ComboSettingItem {
public:
    UnitSettingItem(const screens::PageContext& page, UnitChoice choice, const RegionalContext& context);
    UnitChoice choice() const { return m_choice; }

private:
    UnitChoice m_choice;
};

// "Length, speed", "Coordinates", "Address format", "Azimuth", "Elevation/altitude,
// depth" and "Area", one row each.
class UnitsPanel : public ui::GridLayout {
public:
    UnitsPanel(ui::Control* parent, const screens::PageContext& page, const RegionalContext& context);
    UnitSettingItem* item(UnitChoice choice) const { return m_items[int32_t(choice)]; }

private:
    UnitSettingItem* m_items[6] = {};
};

// "Regional settings": the languages, the keyboard layout and languages and the units. A
// new interface language closes the page to the map, so that the menus are built again
// in it.
class RegionalSettingsPage : public SettingsPage {
public:
    RegionalSettingsPage(const screens::PageContext& page, RegionalContext context);

    void onNotify(ui::Control* sender, const ui::ControlNotification& notification) override;

    LanguagePanel* languagePanel() const { return m_languages; }
    UnitsPanel* unitsPanel() const { return m_units; }

private:
    RegionalContext m_context;
    LanguagePanel* m_languages = nullptr;
    UnitsPanel* m_units = nullptr;
};

// Runs the page modally; true when the interface language was changed on it.
bool runRegionalSettings(const screens::PageContext& page, RegionalContext context);

}
