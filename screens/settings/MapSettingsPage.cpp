/*
 * Builds the map page: orientation, automatic zoom, smoothing, tilt and the time until the
 * position is reset. The tilt and reset sliders work in positions from 0, which their bindings
 * convert to and from the stored values. Several bindings store the setting first and then tell
 * the program through a callback or update the zoom panel. In that panel the check box shows or
 * hides the sliders, and the used scales set the range in which the preferred zoom is shown. The
 * bindings refer to the page's own context, so the page has to outlive them.
 */
#include "screens/settings/MapSettingsPage.h"

#include "screens/map/MapScreen.h"
#include "screens/settings/OnlineServiceItems.h"

#include "os/text/Translator.h"
#include "render/MapScale.h"
#include "render/view/ScaleLadder.h"
#include "ui/forms/FramePanel.h"
#include "ui/settings/Settings.h"

#include <algorithm>

namespace settings {

namespace {

// The least tilt is the larger number, so the tilt binding subtracts from it to get a slider
// position: 65 is position 0 and 25 is position 40.
constexpr int32_t tiltLeast = 65;
constexpr int32_t tiltMost = 25;
constexpr int32_t resetStep = 5;
// A slider position, not a time: positions 0 to 3 stand for 5, 10, 15 and 20 seconds, and position
// 4 for no reset, which is stored as 0.
constexpr int32_t resetNever = 4;

os::String mapText(const char16_t* key)
{
    return os::Translator::instance().translate(key);
}

const os::String& nameAt(const std::vector<os::String>& names, int32_t index)
{
    // The result is a reference, so the empty case needs a string that outlives the call. The test
    // also has to precede the clamp, whose upper bound would otherwise be -1, below the lower one.
    static const os::String none;
    if (names.empty())
        return none;
    return names[size_t(std::clamp<int32_t>(index, 0, int32_t(names.size()) - 1))];
}

class MapOrientationBinding : public EnumSettingBinding {
public:
    MapOrientationBinding(EnumSetting& setting, const MapSettingsContext& context)
        : EnumSettingBinding(setting)
        , m_context(context)
    {
    }
    void write(const int32_t& value) override
    {
        // Stored before the callback runs, so code that reads the setting there finds the new
        // orientation.
        EnumSettingBinding::write(value);
        if (m_context.applyOrientation)
            m_context.applyOrientation(value);
    }

private:
    const MapSettingsContext& m_context;
};

class AutoZoomBinding : public BoolSettingBinding {
public:
    AutoZoomBinding(BoolSetting& setting, AutoZoomPanel& panel)
        : BoolSettingBinding(setting)
        , m_panel(panel)
    {
    }
    void write(const int32_t& value) override
    {
        BoolSettingBinding::write(value);
        // The panel looks at the check box itself, not at the setting just written.
        m_panel.updateVisibility();
    }

private:
    AutoZoomPanel& m_panel;
};

class UsedScalesBinding : public EnumSettingBinding {
public:
    UsedScalesBinding(EnumSetting& setting, AutoZoomPanel& panel)
        : EnumSettingBinding(setting)
        , m_panel(panel)
    {
    }
    void write(const int32_t& value) override
    {
        EnumSettingBinding::write(value);
        // Both ends of the used range have this binding, so moving either one renews the captions
        // and text of the preferred zoom.
        m_panel.updatePreferredRange();
    }

private:
    AutoZoomPanel& m_panel;
};

// The slider runs from the least tilt (65) on the left to the most (25) on the right.
class MapTiltBinding : public IntSettingBinding {
public:
    MapTiltBinding(IntSetting& setting, const MapSettingsContext& context)
        : IntSettingBinding(setting)
        , m_setting(setting)
        , m_context(context)
    {
    }
    int32_t read() override
    {
        // A stored 45 gives position 20. The subtraction is done in 64 bits so that an extreme
        // stored value cannot overflow before it is clamped to 0 to 40.
        return int32_t(std::clamp<int64_t>(int64_t(tiltLeast) - IntSettingBinding::read(), 0, tiltLeast - tiltMost));
    }
    void write(const int32_t& value) override
    {
        // The way back: position 20 stores 45, and a position outside 0 to 40 is brought to the
        // nearer end first.
        IntSettingBinding::write(tiltLeast - std::clamp(value, 0, tiltLeast - tiltMost));
        MapScreen::requestRedraw(false);
        // The callback gets the stored tilt, not the slider position in value.
        if (m_context.applyTilt)
            m_context.applyTilt(m_setting.get());
    }

private:
    IntSetting& m_setting;
    const MapSettingsContext& m_context;
};

class ResetPositionBinding : public EnumSettingBinding {
public:
    explicit ResetPositionBinding(EnumSetting& setting)
        : EnumSettingBinding(setting)
    {
    }
    int32_t read() override
    {
        const int32_t seconds = EnumSettingBinding::read();
        if (seconds < 1)
            return resetNever;
        // Times between two steps go down to the lower one: 12 seconds gives 12 / 5 - 1 = 1, the
        // position of 10 seconds. Below 5 seconds the result is -1 and the clamp makes it 0.
        return std::clamp(seconds / resetStep - 1, 0, resetNever);
    }
    void write(const int32_t& value) override
    {
        // Position 2 stores (2 + 1) * 5 = 15 seconds, the last position stores 0, and a negative
        // one counts as the first.
        EnumSettingBinding::write(value >= resetNever ? 0 : (std::max(value, 0) + 1) * resetStep);
    }
};

// A thumb moved onto the other stops one step before it: the toolkit's push of the other
// thumb is undone when the move is committed.
class UsedScalesBar : public RangeSettingItem {
public:
    UsedScalesBar(ImageCache& cache, int32_t maximum)
        : RangeSettingItem(nullptr, cache, 0, maximum, true)
    {
    }
    // Keeps the last settled pair, which valueCommitted needs to tell that the other thumb was
    // pushed.
    void remember()
    {
        m_low = lowValue();
        m_high = highValue();
    }
    void valueCommitted(uint8_t thumb) override
    {
        // From 2 and 5, dragging the low thumb to 7 pushes the high one up. Putting the high thumb
        // back to 5 leaves the low one at 4, as the row sets a gap of 1.
        if (thumb == LowThumb && highValue() != m_high)
            setValue(float(m_high), nullptr, HighThumb);
        else if (thumb == HighThumb && lowValue() != m_low)
            setValue(float(m_low), nullptr, LowThumb);
        // The base class is called after the correction, so that it sees the settled pair; that
        // pair is then the one the next move is compared with.
        RangeSettingItem::valueCommitted(thumb);
        remember();
    }

private:
    int32_t m_low = 0;
    int32_t m_high = 0;
};

ui::Control* untitledFrame(ImageCache& cache, ui::Control* item)
{
    auto* frame = new ui::FramePanel(nullptr, cache, os::String(), item, false, false, 0);
    frame->setAlignment(65);
    return frame;
}

}  // namespace

std::vector<os::String> autoZoomScaleNames(int32_t distanceUnit)
{
    std::vector<os::String> names;
    // The levels start at 0 and stop at the first one beyond the range, so a name's index is its
    // scale level and slider positions can be used as indexes directly.
    for (uint32_t level = 0; level <= maxScaleLevel() && !isBeyondAutoZoomRange(level); ++level) {
        os::Char buffer[scaleBarTextSize] = {};
        scaleBarText(int32_t(level), distanceUnit, buffer, false);
        names.emplace_back(buffer);
    }
    return names;
}

MapOrientationItem::MapOrientationItem(const screens::PageContext& page, const MapSettingsContext& context)
    : GroupSettingItem(nullptr, page.images, os::String(), false)
{
    addRow(mapText(u"Map's north is on top"), 0, 0);
    addRow(mapText(u"Rotate map with movement"), 1, 0);
    bindSetting(new MapOrientationBinding(page.settings.MapOrientation, context));
}

UsedScalesRow::UsedScalesRow(const screens::PageContext& page, const std::vector<os::String>& names,
                             AutoZoomPanel& panel)
    : RangeSettingRow(nullptr, page.images,
                      new UsedScalesBar(page.images, std::max<int32_t>(int32_t(names.size()) - 1, 1)),
                      nameAt(names, 0), nameAt(names, int32_t(names.size()) - 1))
    , m_names(names)
{
    // The bar's maximum is at least 1 even with fewer than two names, so there is room for this
    // gap.
    item()->setMinGap(1.0f, nullptr);
    Settings& settings = page.settings;
    item()->bind(new UsedScalesBinding(settings.AutoZoomMin, panel),
                 new UsedScalesBinding(settings.AutoZoomMax, panel));
    // Has to follow bind. With the initial 0 and 0 remembered, the first commit would take the
    // other thumb for pushed and move it to 0.
    static_cast<UsedScalesBar*>(item())->remember();
    refresh();
}

os::String UsedScalesRow::valueText(int32_t first, int32_t second)
{
    return os::String::format(mapText(u"Used scales: %ls-%ls").c_str(), nameAt(m_names, first),
                              nameAt(m_names, second));
}

PreferredZoomRow::PreferredZoomRow(const screens::PageContext& page, const std::vector<os::String>& names,
                                   const UsedScalesRow& scales)
    : RangeSettingRow(nullptr, page.images, 0, 100, mapText(u"Min."), mapText(u"Max."), false)
    , m_names(names)
    , m_scales(scales)
{
    item()->bind(new EnumSettingBinding(page.settings.AutoZoomAverage), nullptr);
    refresh();
}

os::String PreferredZoomRow::valueText(int32_t first, int32_t)
{
    const uint32_t low = uint32_t(std::max(m_scales.item()->lowValue(), 0));
    const uint32_t high = uint32_t(std::max(m_scales.item()->highValue(), 0));
    const uint32_t percent = uint32_t(std::clamp(first, 0, 100));
    // The slider holds a percentage of the used range, and adding 50 rounds to the nearest scale.
    // With 3 to 8 and 50 percent this is 3 + (5 * 50 + 50) / 100 = 6. Equal ends give the low
    // scale, and the test keeps the unsigned difference from wrapping.
    const uint32_t index = low + ((high > low ? high - low : 0) * percent + 50) / 100;
    return os::String::format(u"%ls (%ls)", mapText(u"Preferred zoom"), nameAt(m_names, int32_t(index)));
}

AutoZoomPanel::AutoZoomPanel(ui::Control* parent, const screens::PageContext& page, int32_t distanceUnit)
    : ui::GridLayout(parent, 0, 0, ui::Align::FillWidth)
    , m_names(autoZoomScaleNames(distanceUnit))
{
    ImageCache& cache = page.images;
    m_check = new CheckSettingItem(nullptr, cache, mapText(u"Automatic zoom"), 0, checkItemFont);
    m_check->bind(new AutoZoomBinding(page.settings.AutoZoom, *this));
    ui::GridLayout::addChild(this, untitledFrame(cache, m_check), 0, 0);
    m_sliders = new ui::GridLayout(nullptr, 0, 0, ui::Align::FillWidth);
    // The used scales come before the preferred zoom, which reads their ends for its text. Both
    // need m_names, filled in the initialiser list.
    m_used = new UsedScalesRow(page, m_names, *this);
    ui::GridLayout::addChild(m_sliders, m_used, 0, 0);
    m_preferred = new PreferredZoomRow(page, m_names, *m_used);
    ui::GridLayout::addChild(m_sliders, m_preferred, 0, 1);
    ui::GridLayout::addChild(this, m_sliders, 0, 1, 1, 1, true);
    updatePreferredRange();
    updateVisibility();
}

void AutoZoomPanel::updateVisibility()
{
    if (!m_check || !m_sliders)
        return;
    const bool off = !m_check->checked();
    // Without a change of state the whole window is not laid out again.
    if (m_sliders->isDisabled() == off)
        return;
    m_sliders->setDisabled(off);
    m_sliders->setHidden(off);
    // The outermost container lays out everything below it, this panel among them.
    ui::Control* top = this;
    while (top->parent())
        top = top->parent();
    top->layout();
}

void AutoZoomPanel::updatePreferredRange()
{
    // The bindings are given the panel before both rows exist, so a missing row means that it is
    // still being built; the constructor calls this again at its end.
    if (!m_used || !m_preferred)
        return;
    // These names replace the "Min." and "Max." the row was made with. The refresh comes after
    // them because the row's text depends on the same two ends.
    m_preferred->setCaptions(nameAt(m_names, m_used->item()->lowValue()), nameAt(m_names, m_used->item()->highValue()));
    m_preferred->refresh();
}

SmoothingItem::SmoothingItem(const screens::PageContext& page)
    : MultiCheckSettingItem(nullptr, page.images, os::String(), false)
{
    Settings& settings = page.settings;
    addRow(mapText(u"Object border smoothing"), 0, 0);
    addBinding(new RedrawingBinding(settings.DoAntialiasing));
    addRow(mapText(u"Smooth motion"), 1, 0);
    addBinding(new BoolSettingBinding(settings.GpsEnableExtrapolation));
    addRow(mapText(u"Smooth zoom"), 2, 0);
    addBinding(new BoolSettingBinding(settings.SmoothZoom));
    // Loaded last, when the three rows have their bindings.
    load();
}

MapTiltRow::MapTiltRow(const screens::PageContext& page, const MapSettingsContext& context)
    : RangeSettingRow(nullptr, page.images, 0, tiltLeast - tiltMost, mapText(u"Min"), mapText(u"Max"), false)
{
    item()->bindSettings(new MapTiltBinding(page.settings.MapTilt, context), nullptr);
    refresh();
}

os::String MapTiltRow::valueText(int32_t, int32_t)
{
    return mapText(u"Map tilt");
}

ResetPositionRow::ResetPositionRow(const screens::PageContext& page)
    : RangeSettingRow(nullptr, page.images, 0, resetNever,
                      os::String::format(mapText(u"after %d seconds").c_str(), resetStep), mapText(u"never"), false)
{
    item()->bindSettings(new ResetPositionBinding(page.settings.FollowObjectTime), nullptr);
    refresh();
}

os::String ResetPositionRow::valueText(int32_t first, int32_t)
{
    // Uses the same conversion as the binding's write, so the text names the time that is stored:
    // position 0 reads 5 and position 3 reads 20.
    const os::String time = first >= resetNever
                                ? mapText(u"never")
                                : os::String::format(u"%d %ls", (std::max(first, 0) + 1) * resetStep, mapText(u"s"));
    return os::String::format(u"%ls (%ls)", mapText(u"Reset position"), time);
}

MapSettingsPage::MapSettingsPage(const screens::PageContext& page, MapSettingsContext context)
    : SettingsPage(u"Map")
    , m_context(std::move(context))
{
    // The rows get the member, not the moved-from parameter, because the orientation and tilt
    // bindings keep a reference to it.
    m_orientation = new MapOrientationItem(page, m_context);
    addRow(os::String(), m_orientation);
    // The unit is asked for once, while the page is built, and the scale names keep it; without
    // the callback it is 0.
    m_autoZoom = new AutoZoomPanel(nullptr, page, m_context.distanceUnit ? m_context.distanceUnit() : 0);
    addRow(os::String(), m_autoZoom);
    m_smoothing = new SmoothingItem(page);
    addRow(os::String(), m_smoothing);
    m_tilt = new MapTiltRow(page, m_context);
    addRow(os::String(), m_tilt);
    m_reset = new ResetPositionRow(page);
    addRow(os::String(), m_reset);
}

void showMapSettingsPage(const screens::PageContext& context, MapSettingsContext own)
{
    MapSettingsPage page(context, std::move(own));
    context.modal.runModal(page);
}

}
