/*
 * Builds the alerts settings page from two panels of the same class and a switch for the lanes.
 * Each panel works on one group of five settings, chosen by alertSettings, so limits and cameras
 * share their row code. A changed switch travels through its binding into the setting and then to
 * relayout(), which lays out the control tree from its top; the panel's layout() then decides anew
 * which rows are hidden. Visibility follows the check boxes as they stand, not the stored
 * settings.
 */
#include "screens/settings/AlertsPage.h"

#include "os/text/Translator.h"
#include "skin/SkinStyle.h"
#include "ui/settings/Settings.h"

#include <algorithm>

namespace settings {

namespace {

os::String alertsText(const char16_t* key)
{
    return os::Translator::instance().translate(key);
}

// Checked means the inner setting is off.
class InvertedBoolBinding : public SettingBinding {
public:
    explicit InvertedBoolBinding(SettingBinding* inner)
        : m_inner(inner)
    {
    }
    // A stored 0 reads as 1, a ticked box, and ticking the box writes 0 back.
    int32_t read() override { return m_inner->read() ? 0 : 1; }
    void write(const int32_t& value) override { m_inner->write(value ? 0 : 1); }

private:
    os::OwnedPtr<SettingBinding> m_inner;
};

// Stores the switch, then shows or hides the rows that depend on it at once.
class AlertToggleBinding : public BoolSettingBinding {
public:
    AlertToggleBinding(BoolSetting& setting, AlertSettingsPanel& panel)
        : BoolSettingBinding(setting)
        , m_panel(panel)
    {
    }
    void write(const int32_t& value) override
    {
        BoolSettingBinding::write(value);
        m_panel.relayout();
    }

private:
    AlertSettingsPanel& m_panel;
};

struct AlertSettings {
    BoolSetting& soundMute;
    IntSetting& soundType;
    EnumSetting& soundThreshold;
    BoolSetting& visualAlert;
    EnumSetting& visualThreshold;
};

// The values fill AlertSettings by position. Two members are BoolSetting and two are EnumSetting,
// so swapping a pair of the same type still compiles but ties rows to the wrong settings.
AlertSettings alertSettings(Settings& s, bool speedCams)
{
    if (speedCams)
        return {s.WarnsSoundMute, s.WarnsSoundType, s.WarnsSoundBroadcast, s.WarnsVisualAlert, s.WarnsVisualBroadcast};
    return {s.SpeedLimitsSoundMute, s.SpeedLimitsSoundType, s.SpeedLimitsSoundBroadcast, s.SpeedLimitsVisualAlert,
            s.SpeedLimitsVisualBroadcast};
}

// Twice the skin's interface scale.
int32_t alertRowGap()
{
    const os::RefPtr<SkinStyle> style = SkinStyle::current();
    // The scale counts as at least 1, so the gap never falls below 2: scale 3 gives 6, and no
    // style gives 2.
    return 2 * (style ? std::max<int32_t>(1, style->pixelScale()) : 1);
}

}  // namespace

OverspeedItem::OverspeedItem(ImageCache& cache, const char16_t* englishCaption, EnumSetting& threshold)
    : ComboSettingItem(nullptr, cache, alertsText(englishCaption), false, nullptr, nullptr, nullptr, nullptr)
{
    const os::String overspeed = alertsText(u"Overspeed is %d km/h");
    // Only the negative entry gets a caption of its own; 0 becomes "Overspeed is 0 km/h". The
    // number itself is the entry's value, so the setting holds km/h or -1, not a position in the
    // list.
    for (int32_t value : overspeedThresholds)
        addItem(value < 0 ? alertsText(u"Always alert") : os::String::format(overspeed.c_str(), value), value);
    // Adding selects the first entry; only the stored value may select one.
    setSelectedIndex(-1);
    bindSetting(new EnumSettingBinding(threshold));
}

AlertSoundTypeItem::AlertSoundTypeItem(ImageCache& cache, IntSetting& soundType)
    : GroupSettingItem(nullptr, cache, os::String(), false)
{
    addRow(alertsText(u"Voice alert"), 0, 0);
    addRow(alertsText(u"Signal alert"), 1, 0);
    bindSetting(new IntSettingBinding(soundType));
}

AlertSettingsPanel::AlertSettingsPanel(ui::Control* parent, const screens::PageContext& page, bool speedCams)
    : ui::GridLayout(parent, 0, alertRowGap(), ui::Align::FillWidth)
{
    ImageCache& cache = page.images;
    const AlertSettings settings = alertSettings(page.settings, speedCams);
    m_sound = new CheckSettingItem(nullptr, cache, alertsText(u"Enable sound alert"), 0, checkItemFont);
    // The inversion wraps the toggle, so ticking the box writes 0 to the mute setting and then
    // lays the panel out again.
    m_sound->bind(new InvertedBoolBinding(new AlertToggleBinding(settings.soundMute, *this)));
    m_soundType = new AlertSoundTypeItem(cache, settings.soundType);
    m_soundThreshold = new OverspeedSoundItem(cache, u"Sound alert", settings.soundThreshold);
    m_visual = new CheckSettingItem(nullptr, cache, alertsText(u"Enable visual alert"), 0, checkItemFont);
    m_visual->bind(new AlertToggleBinding(settings.visualAlert, *this));
    m_visualThreshold = new OverspeedVisualItem(cache, u"Visual alert", settings.visualThreshold);
    ui::Control* rows[] = {m_sound, m_soundType, m_soundThreshold, m_visual, m_visualThreshold};
    for (uint32_t row = 0; row < 5; ++row)
        ui::GridLayout::addChild(this, rows[row], 0, row, 1, 1, true);
    // Gives the dependent rows their first state without waiting for a layout.
    updateVisibility();
}

void AlertSettingsPanel::updateVisibility()
{
    const bool sound = m_sound->checked();
    m_soundType->setHidden(!sound);
    m_soundThreshold->setHidden(!sound);
    m_visualThreshold->setHidden(!m_visual->checked());
}

void AlertSettingsPanel::layout()
{
    // The hidden flags come first, so that the grid places the rows by the current switches.
    updateVisibility();
    ui::GridLayout::layout();
}

void AlertSettingsPanel::relayout()
{
    // The outermost container lays out everything below it, this panel among them.
    ui::Control* top = this;
    while (top->parent())
        top = top->parent();
    top->layout();
    if (top == this)
        layout();
}

ShowLanesItem::ShowLanesItem(const screens::PageContext& page)
    : CheckSettingItem(nullptr, page.images, alertsText(u"Show traffic lanes"), 0, checkItemFont)
{
    bind(new BoolSettingBinding(page.settings.ShowLanesGauge));
}

AlertsPage::AlertsPage(const screens::PageContext& page)
    : SettingsPage(u"Alerts")
{
    m_limits = new AlertSettingsPanel(nullptr, page, false);
    addRow(u"Speed limits", m_limits);
    m_cams = new AlertSettingsPanel(nullptr, page, true);
    addRow(u"Speed cams", m_cams);
    m_lanes = new ShowLanesItem(page);
    addRow(os::String(), m_lanes);
}

void showAlertsPage(const screens::PageContext& context)
{
    AlertsPage page(context);
    context.modal.runModal(page);
}

}
