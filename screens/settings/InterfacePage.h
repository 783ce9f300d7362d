#pragma once

#include "screens/PageContext.h"
#include "screens/settings/SettingItems.h"
#include "screens/settings/SettingsPage.h"

#include "ui/layout/GridLayout.h"

#include <functional>
#include <vector>

class ImageCache;

namespace ui {
class Button;
}

namespace settings {

// What the interface page reaches in the program.
struct InterfaceContext {
    // The skin packages of the skin folders ("*.qs2"), absolute device paths, in order.
    std::vector<os::String> skinFiles;
    // Loads the skin package at the path for the screen; false when it cannot be opened.
    std::function<bool(const os::String& path)> loadSkin;
    // The skin changed: its listeners hear of it.
    std::function<void()> skinChanged;
    std::function<void(const os::String& text)> showMessage;
    // The applied night mode (1 day, 2 night, 3 automatic) and its change; false when the
    // style could not be applied.
    std::function<int32_t()> nightMode;
    std::function<bool(int32_t mode)> setNightMode;
    // Opens the map-buttons page and returns when it closes.
    std::function<void()> openMapButtons;
};

// Seconds of HideButtonsTime or HideMenuTime as a slider position 0 to 6 (6 never) and back.
int32_t hideTimePosition(int32_t seconds);
int32_t hideTimeSeconds(int32_t position);

// The skin combo and the day, night or automatic style (the page frames it).
class SkinSettingsPanel : public ui::GridLayout {
public:
    SkinSettingsPanel(ui::Control* parent, const screens::PageContext& page, const InterfaceContext& context);
    ComboSettingItem* skinCombo() const { return m_combo; }
    GroupSettingItem* styleGroup() const { return m_style; }

private:
    ComboSettingItem* m_combo;
    GroupSettingItem* m_style;
};

// After how many seconds the map buttons (or the menu) hide, or never.
class HideTimeRow : public RangeSettingRow {
public:
    HideTimeRow(ui::Control* parent, ImageCache& cache, EnumSetting& setting, const char16_t* englishCaption);
    os::String valueText(int32_t first, int32_t second) override;

private:
    const char16_t* m_caption;
};

class HideButtonsRow : public HideTimeRow {
public:
    HideButtonsRow(ui::Control* parent, const screens::PageContext& page);
};

class HideMenuRow : public HideTimeRow {
public:
    HideMenuRow(ui::Control* parent, const screens::PageContext& page);
};

// "Interface": the map buttons, the skin and its style, when buttons and menu hide, the
// scroll bar.
class InterfacePage : public SettingsPage {
public:
    InterfacePage(const screens::PageContext& page, InterfaceContext context);
    void onNotify(ui::Control* sender, const ui::ControlNotification& notification) override;

    ui::Button* mapButtonsButton() const { return m_mapButtons; }
    SkinSettingsPanel* skinPanel() const { return m_skins; }
    HideButtonsRow* hideButtonsRow() const { return m_hideButtons; }
    HideMenuRow* hideMenuRow() const { return m_hideMenu; }

private:
    InterfaceContext m_context;
    ui::Button* m_mapButtons = nullptr;
    SkinSettingsPanel* m_skins = nullptr;
    HideButtonsRow* m_hideButtons = nullptr;
    HideMenuRow* m_hideMenu = nullptr;
};

void showInterfacePage(const screens::PageContext& page, InterfaceContext context);

}
