#pragma once

#include "os/core/String.h"
#include "screens/map/MapControl.h"

#include <cstdint>

class Font;
class MapOverlaySource;
struct SkinBox;

// The current style's font of the number; null when the style has no such font, so that a
// skin without it draws no text instead of another font's.
Font* overlayFont(uint32_t number);
// The current style's logical-pixel scale (1 without a style).
int32_t overlayLogPixel();
// The nine-patch record of a picture at its natural size.
SkinBox overlayBox(ImageCache& cache, const ImageKey& key);

// Where drawGaugeValue puts its texts: the value after its spaces were dropped (when it did
// not fit), its pen and baseline, and the unit's one or two parts.
struct GaugeValueLayout {
    os::String value;
    int32_t valueX = 0;
    int32_t valueBaseline = 0;
    bool split = false;
    os::String upper;
    int32_t upperX = 0;
    int32_t upperBaseline = 0;
    os::String lower;
    int32_t lowerX = 0;
    int32_t lowerBaseline = 0;
    int32_t blockLeft = 0;
    int32_t blockRight = 0;
};

// The placement of a value with its unit in a rectangle: a unit with "/" (its first 31
// characters looked at) is stacked as a fraction unless keepUnitWhole; a value that does
// not fit loses its spaces; the block is centred, or kept at the left with leftAligned.
GaugeValueLayout layOutGaugeValue(const gfx::Rect& rect, const os::String& value, const os::String& unit,
                                  Font* valueFont, Font* unitFont, bool leftAligned, bool keepUnitWhole);
// Draws the value and its unit inside the rectangle (clipped to it). A missing font draws
// nothing of its texts; an empty or inverted rectangle draws nothing.
void drawGaugeValue(os::Canvas& canvas, const gfx::Rect& rect, const os::String& value, const os::String& unit,
                    Font* valueFont, Font* unitFont, uint32_t colour, uint32_t shadowColour, bool leftAligned,
                    bool keepUnitWhole);

// A map control with a title strip over a value with its unit: the title picture spans the
// whole control, the value picture the part below the title's minimum height. Each gauge
// supplies its title, title pictures and texts.
class MapGauge : public MapControl {
public:
    static constexpr uint32_t titleFont = 27;

    MapGauge(Control* parent, ImageCache& cache, Settings& settings, MapOverlaySource& source, const ImageKey& normal,
             const ImageKey& pressed, uint32_t valueFont, uint32_t unitFont);
    ~MapGauge() override;

    void setBounds(gfx::Point origin, ui::ControlSize size) override;
    void paint(os::Canvas& canvas) override;

    virtual os::String title() const = 0;
    virtual const ImageKey& titleImage() const = 0;
    virtual const ImageKey& titlePressedImage() const = 0;
    virtual void valueText(os::String& value, os::String& unit) const = 0;

    // The route gauges' and the manoeuvre panel's tap: the map screen's "Route" menu.
    static void openRouteMenu(MapOverlaySource& source);

    uint32_t valueFont() const { return m_valueFont; }
    uint32_t unitFont() const { return m_unitFont; }

protected:
    MapOverlaySource& source() const { return m_source; }

private:
    MapOverlaySource& m_source;
    uint32_t m_valueFont;
    uint32_t m_unitFont;
};
