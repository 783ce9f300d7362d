#pragma once

#include "screens/settings/SettingItems.h"
#include "screens/settings/SettingsPage.h"

#include "screens/PageContext.h"
#include "ui/layout/GridLayout.h"

class ImageCache;

namespace settings {

// The threshold entries of the overspeed combos: km/h over the limit, -1 always.
inline constexpr int32_t overspeedThresholds[] = {-1, 0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100};

// A combo of the twelve thresholds over one threshold setting; a stored value that is not
// one of them selects nothing.
class OverspeedItem : public ComboSettingItem {
public:
    OverspeedItem(ImageCache& cache, const char16_t* englishCaption, EnumSetting& threshold);
};

class OverspeedSoundItem : public OverspeedItem {
public:
    using OverspeedItem::OverspeedItem;
};

class OverspeedVisualItem : public OverspeedItem {
public:
    using OverspeedItem::OverspeedItem;
};

// "Voice alert" or "Signal alert" over a sound-type setting.
class AlertSoundTypeItem : public GroupSettingItem {
public:
    AlertSoundTypeItem(ImageCache& cache, IntSetting& soundType);
};

// The sound and visual alerts of speed limits or of speed cameras: the rows that depend
// on a switched-off alert are hidden.
class AlertSettingsPanel : public ui::GridLayout {
public:
    AlertSettingsPanel(ui::Control* parent, const screens::PageContext& page, bool speedCams);

    void layout() override;
    void updateVisibility();
    // The panel's rows laid out again up to the window, after a switch changed which show.
    void relayout();

    CheckSettingItem* soundSwitch() const { return m_sound; }
    AlertSoundTypeItem* soundType() const { return m_soundType; }
    OverspeedSoundItem* soundThreshold() const { return m_soundThreshold; }
    CheckSettingItem* visualSwitch() const { return m_visual; }
    OverspeedVisualItem* visualThreshold() const { return m_visualThreshold; }

private:
    CheckSettingItem* m_sound;
    AlertSoundTypeItem* m_soundType;
    OverspeedSoundItem* m_soundThreshold;
    CheckSettingItem* m_visual;
    OverspeedVisualItem* m_visualThreshold;
};

class ShowLanesItem : public CheckSettingItem {
public:
    explicit ShowLanesItem(const screens::PageContext& page);
};

// "Alerts": speed limits, speed cameras and the lanes picture.
class AlertsPage : public SettingsPage {
public:
    explicit AlertsPage(const screens::PageContext& page);
    AlertSettingsPanel* speedLimits() const { return m_limits; }
    AlertSettingsPanel* speedCams() const { return m_cams; }
    ShowLanesItem* lanes() const { return m_lanes; }

private:
    AlertSettingsPanel* m_limits;
    AlertSettingsPanel* m_cams;
    ShowLanesItem* m_lanes;
};

void showAlertsPage(const screens::PageContext& page);

}
