#pragma once

#include "os/core/String.h"
#include "screens/map/GaugeTile.h"
#include "skin/images/ImageKey.h"

#include <cstdint>

class DataField;
class DataFieldProvider;
class Font;
class ImageCache;
class UnitOptions;

namespace os {
class Canvas;
}

// How every data field is drawn as a gauge: a skinned header with the field's title above
// or beside a skinned body, the value with its unit inside, and the climb arrow some
// fields add. Application thread, inside a paint.
namespace gauges {

inline constexpr int32_t backgroundStyleCount = 11;
// The title fonts the cells pass: "GaugeTitleSmallFont" and "GaugeTitleBigFont".
inline constexpr uint32_t smallTitleFont = 50;
inline constexpr uint32_t bigTitleFont = 51;

// The header and body pictures of a background style; false for a style outside 0-10.
// besideAllowed tells whether the header may stand beside the body in that style.
bool gaugeStylePictures(int32_t style, const ImageKey*& header, const ImageKey*& body, bool& besideAllowed);

// One gauge of the field into (x, y, width, height) with the pictures of the cache: header
// and body pictures of the style, the title (the provider's caption, else the field's
// title) clipped to the header, then the provider's drawing in the body less the body
// margins (left, top, right, bottom; null for none). A style the layout does not support
// is drawn as style 0 with the header above and no margins. Nothing without a field or
// while gauge drawing is disabled; the canvas clip is the same afterwards.
void drawDataFieldGauge(ImageCache& cache, os::Canvas& canvas, int32_t compact, int32_t x, int32_t y,
                        const UnitOptions& units, int32_t width, int32_t height, DataField* field,
                        int32_t backgroundStyle, uint32_t titleFont, bool headerAbove, int32_t minTitleWidth,
                        const int32_t bodyMargins[4]);
// The same with the application's image cache; nothing without one.
void drawDataFieldGauge(os::Canvas& canvas, int32_t compact, int32_t x, int32_t y, const UnitOptions& units,
                        int32_t width, int32_t height, DataField* field, int32_t backgroundStyle, uint32_t titleFont,
                        bool headerAbove, int32_t minTitleWidth, const int32_t bodyMargins[4]);

// Where the common drawing puts the value and its unit: each text's pen and baseline, its
// font, and whether the two are stacked. The unit is drawn only when drawUnit is set.
struct FieldValueLayout {
    os::String value;
    os::String unit;
    Font* valueFont = nullptr;
    Font* unitFont = nullptr;
    bool stacked = false;
    bool drawUnit = false;
    int32_t valueX = 0;
    int32_t valueBaseline = 0;
    int32_t unitX = 0;
    int32_t unitBaseline = 0;
};

// The layout of the provider's texts (an empty value becomes "-") in the rectangle.
FieldValueLayout layOutFieldValue(DataFieldProvider& provider, int32_t compact, int32_t x, int32_t y, int32_t width,
                                  int32_t height, const UnitOptions& units);
// The value and unit, each first one pixel right and down in the provider's shadow colour,
// then in its text colour.
void drawFieldValue(DataFieldProvider& provider, os::Canvas& canvas, int32_t compact, int32_t x, int32_t y,
                    int32_t width, int32_t height, const UnitOptions& units);

// The length of the climb arrow in percent for a rate: 100 |rate|^0.3, floored, at most 100.
int32_t climbArrowPercent(float rate);
// The climb arrow in the square of side height at the right end of the rectangle: green
// and up for a rate of 0 or more, blue and down below, longer for faster rates.
void drawClimbArrow(os::Canvas& canvas, int32_t x, int32_t y, int32_t width, int32_t height, float rate);

// The compass needle about (cx, cy): a blue tip of length r pointing up at angle 0 and a
// red one opposite, half-width w, turned clockwise by the angle in degrees.
void drawCompassNeedle(os::Canvas& canvas, int32_t cx, int32_t cy, int32_t r, int32_t w, float degrees);

// The gauge tiles' field drawing: the tile's layout is the compact flag, its state the
// background style, its draw flag puts the header above, its extra word (an int32_t, or
// null for 0) is the least title width and its margins are the body margins.
class TileGaugeDrawing : public GaugeFieldDrawing {
public:
    explicit TileGaugeDrawing(const UnitOptions& units)
        : m_units(units)
    {
    }
    void drawDataField(os::Canvas& canvas, uint32_t layout, gfx::Point origin, ui::ControlSize size,
                       DataField& field, uint32_t state, uint32_t font, bool drawFlag, void* drawExtra,
                       const int32_t margins[4]) override;

private:
    const UnitOptions& m_units;
};

}  // namespace gauges
