/*
 * Ties check boxes and a volume slider to the power settings and to the sound control. A binding's
 * read supplies the value to show; its write stores a change and then calls its panel to bring the
 * dependent controls or the device's volume into line. The power bindings switch each other's row,
 * while the sound bindings share one SoundControl and the panel's apply and refresh methods.
 * Bindings hold plain references to their panel, context or sound control, which must stay alive
 * as long as a write can come.
 */
#include "screens/settings/SoundSettings.h"

#include "nav/SoundControl.h"
#include "os/text/Translator.h"
#include "ui/forms/FramePanel.h"
#include "ui/settings/Settings.h"

#include <algorithm>
#include <cmath>

namespace settings {

namespace {

os::String soundText(const char16_t* key)
{
    return os::Translator::instance().translate(key);
}

// "Keep power on": stored and applied; cleared, it clears the backlight option too.
class KeepPowerOnBinding : public BoolSettingBinding {
public:
    KeepPowerOnBinding(BoolSetting& setting, PowerPanel& panel, const SoundContext& context)
        : BoolSettingBinding(setting)
        , m_panel(panel)
        , m_context(context)
    {
    }
    void write(const int32_t& value) override
    {
        // Stored first: applyPowerOptions is given no value, so it can only work from the
        // settings.
        BoolSettingBinding::write(value);
        if (m_context.applyPowerOptions)
            m_context.applyPowerOptions();
        // The index is -1 when the backlight row is absent. The chain ends after one step, since a
        // write of 0 in KeepBacklightBinding touches no other row.
        if (value == 0 && m_panel.backlightIndex() >= 0)
            m_panel.setChecked(m_panel.backlightIndex(), false);
    }

private:
    PowerPanel& m_panel;
    const SoundContext& m_context;
};

// "Keep screen backlight on": stored and applied; ticked, it ticks the power option too.
class KeepBacklightBinding : public BoolSettingBinding {
public:
    KeepBacklightBinding(BoolSetting& setting, PowerPanel& panel, const SoundContext& context)
        : BoolSettingBinding(setting)
        , m_panel(panel)
        , m_context(context)
    {
    }
    void write(const int32_t& value) override
    {
        BoolSettingBinding::write(value);
        if (m_context.applyPowerOptions)
            m_context.applyPowerOptions();
        // Only ticking reaches over to the power row; the power binding answers a write of 1
        // without touching the backlight, so the two cannot call each other in circles.
        if (value != 0)
            m_panel.setChecked(m_panel.powerIndex(), true);
    }

private:
    PowerPanel& m_panel;
    const SoundContext& m_context;
};

// "Turn off sound" is the sound control's mute state, which stores "SoundMute" itself.
class SoundMuteBinding : public SettingBinding {
public:
    explicit SoundMuteBinding(SoundControl& sound)
        : m_sound(sound)
    {
    }
    int32_t read() override { return m_sound.isMuted() ? 1 : 0; }
    void write(const int32_t& value) override
    {
        // The sound control offers only a toggle, so the states are compared first. Writing 1
        // while already muted would otherwise turn the sound back on.
        if ((value != 0) != m_sound.isMuted())
            m_sound.toggleMute();
    }

private:
    SoundControl& m_sound;
};

class KeepVolumeBinding : public BoolSettingBinding {
public:
    KeepVolumeBinding(BoolSetting& setting, SoundPanel& panel)
        : BoolSettingBinding(setting)
        , m_panel(panel)
    {
    }
    void write(const int32_t& value) override
    {
        BoolSettingBinding::write(value);
        // applyKeepVolume and refresh look at the tick in the check list, not at value, so the
        // tick must have changed before the write.
        m_panel.applyKeepVolume();
        m_panel.refresh();
    }

private:
    SoundPanel& m_panel;
};

// The stored volume on the slider's 0-10 scale, rounded to the nearest step.
class VolumeBinding : public SettingBinding {
public:
    VolumeBinding(SoundControl& sound, SoundPanel& panel)
        : m_sound(sound)
        , m_panel(panel)
    {
    }
    int32_t read() override
    {
        // A stored 32767 gives 4.99 + 0.5, floored to 5. Rounding also undoes the truncation in
        // write: step 1 is stored as 6553 and reads back as 1.
        return int32_t(std::floor(double(m_sound.lastVolume()) * SoundPanel::volumeSteps / 65535.0 + 0.5));
    }
    void write(const int32_t& value) override
    {
        // Clamped before the cast, as a negative step would turn into a huge unsigned number.
        const int32_t step = std::clamp(value, 0, SoundPanel::volumeSteps);
        m_sound.storeLastVolume(uint16_t(uint32_t(step) * 65535u / SoundPanel::volumeSteps));
        m_panel.applyVolume();
    }

private:
    SoundControl& m_sound;
    SoundPanel& m_panel;
};

// Row indexes of the check list. The bindings are matched by order alone, so they must be added in
// this same order.
constexpr int32_t muteOption = 0;
constexpr int32_t keepVolumeOption = 1;

ui::Control* untitledFrame(ImageCache& cache, ui::Control* item)
{
    auto* frame = new ui::FramePanel(nullptr, cache, os::String(), item, false, false, 0);
    frame->setAlignment(65);
    return frame;
}

}  // namespace

PowerPanel::PowerPanel(const screens::PageContext& page, const SoundContext& context)
    : MultiCheckSettingItem(nullptr, page.images, os::String(), false)
{
    m_power = 0;
    addRow(soundText(u"Keep power on while the application is active"), m_power, 0);
    addBinding(new KeepPowerOnBinding(page.settings.KeepPowerOn, *this, context));
    if (context.canKeepBacklight) {
        m_backlight = 1;
        addRow(soundText(u"Keep screen backlight on while the application is active"), m_backlight, 0);
        addBinding(new KeepBacklightBinding(page.settings.KeepBackLightOn, *this, context));
    }
    // Comes after the last binding, because load shows the values only once and a row added later
    // would not get its own.
    load();
}

// context.sound is dereferenced at once and must not be null. The opening volume is taken before
// any binding exists, so it is the level found before this panel could change it.
SoundPanel::SoundPanel(ui::Control* parent, const screens::PageContext& page, const SoundContext& context)
    : ui::GridLayout(parent, 0, 0, 36)
    , m_sound(*context.sound)
    , m_openingVolume(context.sound->currentVolume())
{
    ImageCache& cache = page.images;
    auto* inner = new ui::GridLayout(nullptr, 0, 0, ui::Align::FillWidth);
    m_checks = new MultiCheckSettingItem(nullptr, cache, os::String(), false);
    m_checks->addRow(soundText(u"Turn off sound"), muteOption, 0);
    m_checks->addBinding(new SoundMuteBinding(m_sound));
    m_checks->addRow(soundText(u"Keep volume"), keepVolumeOption, 0);
    m_checks->addBinding(new KeepVolumeBinding(page.settings.SoundDontChange, *this));
    // m_volume is still null here and KeepVolumeBinding's write reaches it, so this step may only
    // read the bindings.
    m_checks->load();
    ui::GridLayout::addChild(inner, m_checks, 0, 0);
    m_volume = new RangeSettingRow(nullptr, cache, 0, volumeSteps, soundText(u"Quieter"), soundText(u"Louder"), false);
    m_volume->item()->bind(new VolumeBinding(m_sound, *this), nullptr);
    m_volume->refresh();
    // Hidden while the volume is kept, leaving no gap.
    ui::GridLayout::addChild(inner, m_volume, 0, 1, 1, 1, true);
    ui::GridLayout::addChild(this, untitledFrame(cache, inner), 0, 0, 2, 1, true);
    refresh();
}

// Scales as VolumeBinding::write does, so the device gets the level that was stored: step 7 gives
// 458745 / 10 = 45874.
uint32_t SoundPanel::sliderVolume() const
{
    const int32_t step = std::clamp(m_volume->item()->lowValue(), 0, volumeSteps);
    return uint32_t(step) * 65535u / volumeSteps;
}

void SoundPanel::refresh()
{
    // The qualified call goes past the override in MultiCheckSettingItem: the tick follows the
    // mute state without being written back through SoundMuteBinding.
    if (m_checks->isChecked(muteOption) != m_sound.isMuted())
        m_checks->ui::GroupBox::setChecked(muteOption, m_sound.isMuted());
    const bool kept = m_checks->isChecked(keepVolumeOption);
    // Hidden and kept already agree, so the layout below is spared.
    if (m_volume->isHidden() == kept)
        return;
    m_volume->setHidden(kept);
    m_volume->setDisabled(kept);
    // Hiding the row changes the height of the containers around it too, so the layout starts at
    // the topmost parent. During construction without a parent that is this panel itself.
    ui::Control* top = this;
    while (top->parent())
        top = top->parent();
    top->layout();
}

void SoundPanel::applyVolume()
{
    // While the volume is kept, the slider's position is ignored in favour of the opening volume.
    // The refresh afterwards brings the mute tick in line with what the sound control then
    // reports.
    m_sound.setVolume(m_checks->isChecked(keepVolumeOption) ? m_openingVolume : sliderVolume());
    refresh();
}

// Leaves the slider row as it is; KeepVolumeBinding calls refresh afterwards to hide or show it.
void SoundPanel::applyKeepVolume()
{
    if (m_checks->isChecked(keepVolumeOption))
        m_sound.restoreHostVolume();
    else
        m_sound.setVolume(sliderVolume());
}

SoundPage::SoundPage(const screens::PageContext& page, SoundContext context)
    : SettingsPage(u"Sound")
    , m_context(std::move(context))
{
    // The argument has been moved from by now, so the panel must be given the member.
    m_panel = new SoundPanel(nullptr, page, m_context);
    addRow(os::String(), m_panel);
}

// The items write their values as they change, so the result of the run is not needed.
void runSoundPage(const screens::PageContext& context, SoundContext own)
{
    SoundPage page(context, std::move(own));
    context.modal.runModal(page);
}

}
