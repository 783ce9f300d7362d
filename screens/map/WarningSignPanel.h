#pragma once

#include "screens/map/MapControl.h"

class MapOverlaySource;
class Settings;

// The road sign of the road warning that is current, with the distance to it on a small
// plate under the sign (to 50 m below) and, for the kinds that have one, the kind's picture
// inside the sign. A tap mutes or restores the sounds of both warning families together.
// Only shown while a warning is current; no map-buttons choice hides it.
class WarningSignPanel : public MapControl {
public:
    static constexpr uint32_t distanceFont = 33;
    static constexpr uint32_t distanceUnitFont = 26;

    WarningSignPanel(Control* parent, ImageCache& cache, Settings& settings, MapOverlaySource& source);
    ~WarningSignPanel() override;

    // 1 while a warning is current, else -1.
    int32_t state() const override;
    const ImageKey& normalImage() const override;
    const ImageKey& pressedImage() const override;
    bool setHidden(bool hidden) override;
    void setBounds(gfx::Point origin, ui::ControlSize size) override;
    void paint(os::Canvas& canvas) override;
    void activate() override;

    // The distance the plate shows: rounded down to 50 m; negative ones show no plate.
    static int32_t shownDistance(int32_t metres) { return metres / 50 * 50; }
    // The plate under the sign for a content width of the texts: at least the plate
    // picture's minimum width, centred, one pixel wider when the difference is odd.
    static gfx::Rect plateRect(const gfx::Rect& rect, int32_t signHeight, int32_t plateLeast, int32_t needed);

private:
    MapOverlaySource& m_source;
    mutable ImageKey m_signImage;
};
