#pragma once

#include "screens/PageContext.h"
#include "screens/settings/SettingItems.h"
#include "screens/settings/SettingsPage.h"

#include "ui/layout/GridLayout.h"

#include <cstdint>
#include <functional>
#include <vector>

class ImageCache;

namespace settings {

// What the map page reaches in the program.
struct MapSettingsContext {
    // The distance unit the scale names are written in (0 metric).
    std::function<int32_t()> distanceUnit;
    // The map screen turned north up (0) or with the movement (1) at once.
    std::function<void(int32_t orientation)> applyOrientation;
    // The map screen's view tilted to the stored angle at once.
    std::function<void(int32_t angle)> applyTilt;
};

// The names of the scale levels automatic zoom may use, finest first.
std::vector<os::String> autoZoomScaleNames(int32_t distanceUnit);

class MapOrientationItem : public GroupSettingItem {
public:
    MapOrientationItem(const screens::PageContext& page, const MapSettingsContext& context);
};

class AutoZoomPanel;

// The finest and coarsest scale automatic zoom uses, one step apart at least.
class UsedScalesRow : public RangeSettingRow {
public:
    UsedScalesRow(const screens::PageContext& page, const std::vector<os::String>& names, AutoZoomPanel& panel);
    os::String valueText(int32_t first, int32_t second) override;

private:
    const std::vector<os::String>& m_names;
};

// The preferred zoom, per cent of the way between the used scales.
class PreferredZoomRow : public RangeSettingRow {
public:
    PreferredZoomRow(const screens::PageContext& page, const std::vector<os::String>& names,
                     const UsedScalesRow& scales);
    os::String valueText(int32_t first, int32_t second) override;

private:
    const std::vector<os::String>& m_names;
    const UsedScalesRow& m_scales;
};

// "Automatic zoom" and, while it is on, its two sliders.
class AutoZoomPanel : public ui::GridLayout {
public:
    AutoZoomPanel(ui::Control* parent, const screens::PageContext& page, int32_t distanceUnit);

    void updateVisibility();
    void updatePreferredRange();

    CheckSettingItem* autoZoomItem() const { return m_check; }
    ui::GridLayout* sliders() const { return m_sliders; }
    UsedScalesRow* usedScales() const { return m_used; }
    PreferredZoomRow* preferredZoom() const { return m_preferred; }
    const std::vector<os::String>& scaleNames() const { return m_names; }

private:
    std::vector<os::String> m_names;
    CheckSettingItem* m_check = nullptr;
    ui::GridLayout* m_sliders = nullptr;
    UsedScalesRow* m_used = nullptr;
    PreferredZoomRow* m_preferred = nullptr;
};

class SmoothingItem : public MultiCheckSettingItem {
public:
    explicit SmoothingItem(const screens::PageContext& page);
};

class MapTiltRow : public RangeSettingRow {
public:
    MapTiltRow(const screens::PageContext& page, const MapSettingsContext& context);
    os::String valueText(int32_t first, int32_t second) override;
};

// After how many seconds the view returns to the position, or never.
class ResetPositionRow : public RangeSettingRow {
public:
    explicit ResetPositionRow(const screens::PageContext& page);
    os::String valueText(int32_t first, int32_t second) override;
};

// "Map": orientation, automatic zoom, smoothing, tilt and the return to the position.
class MapSettingsPage : public SettingsPage {
public:
    MapSettingsPage(const screens::PageContext& page, MapSettingsContext context);

    MapOrientationItem* orientation() const { return m_orientation; }
    AutoZoomPanel* autoZoom() const { return m_autoZoom; }
    SmoothingItem* smoothing() const { return m_smoothing; }
    MapTiltRow* tiltRow() const { return m_tilt; }
    ResetPositionRow* resetRow() const { return m_reset; }

private:
    MapSettingsContext m_context;
    MapOrientationItem* m_orientation;
    AutoZoomPanel* m_autoZoom;
    SmoothingItem* m_smoothing;
    MapTiltRow* m_tilt;
    ResetPositionRow* m_reset;
};

void showMapSettingsPage(const screens::PageContext& page, MapSettingsContext context);

}
