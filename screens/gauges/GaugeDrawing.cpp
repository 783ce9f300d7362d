/*
 * Draws a data field as a gauge: two skin pictures chosen by style, a title clipped to the header
 * and the provider's own drawing in the body. The provider is given its text and shadow colours
 * just before its draw is called, and drawFieldValue takes them from there. layOutFieldValue only
 * computes positions, which drawFieldValue then paints, while the climb arrow and the compass
 * needle are independent helpers. Gauge and value positions are worked out in 64 bits and brought
 * back to 32 through clampedCoordinate.
 */
#include "screens/gauges/GaugeDrawing.h"

#include "gfx/Canvas.h"
#include "os/core/FastMath.h"
#include "render/pictures/GaugeArrows.h"
#include "screens/DataFields.h"
#include "screens/map/MapGauge.h"
#include "skin/SkinStyle.h"
#include "skin/box/SkinBox.h"
#include "skin/images/ImageCache.h"
#include "skin/images/ImageNameRegistry.h"
#include "skin/images/SkinDrawing.h"
#include "skin/text/Font.h"
#include "ui/Application.h"

#include <algorithm>
#include <cmath>

namespace gauges {

namespace {

struct StylePictures {
    NamedImage header;
    NamedImage body;
    // When false, drawDataFieldGauge answers a request for a header beside the body with style 0
    // and the header above.
    bool besideAllowed;
};

// The style number is the index, so the order of the rows must not change; gaugeStylePictures
// checks the range before indexing.
constexpr StylePictures stylePictureTable[backgroundStyleCount] = {
    {NamedImage::np_gauge_light_header, NamedImage::np_gauge_light_body, true},
    {NamedImage::np_gauge_dark_header, NamedImage::np_gauge_dark_body, true},
    {NamedImage::np_gauge_blue_header, NamedImage::np_gauge_blue_body, false},
    {NamedImage::np_gauge_light_blue_header, NamedImage::np_gauge_light_blue_body, false},
    {NamedImage::np_gauge_brown_header, NamedImage::np_gauge_brown_body, false},
    {NamedImage::np_gauge_green_header, NamedImage::np_gauge_green_body, false},
    {NamedImage::np_weather_gauge_first_header, NamedImage::np_weather_gauge_first_body, true},
    {NamedImage::np_weather_gauge_middle_header, NamedImage::np_weather_gauge_middle_body, true},
    {NamedImage::np_weather_gauge_last_header, NamedImage::np_weather_gauge_last_body, true},
    {NamedImage::np_weather_gauge_last_selected_header, NamedImage::np_weather_gauge_last_selected_body, true},
    {NamedImage::np_gauge_selected_header, NamedImage::np_gauge_selected_body, true},
};

const os::Char dashText[] = u"-";
const os::Char zeroText[] = u"0";

int32_t clampedCoordinate(int64_t v)
{
    // Half the 32-bit range is the limit, so the sum or difference of two clamped values still
    // fits: 1073741823 - (-1073741824) is exactly 2147483647.
    return int32_t(std::clamp<int64_t>(v, INT32_MIN / 2, INT32_MAX / 2));
}

struct InkSize {
    int32_t width = 0;
    int32_t height = 0;
};

InkSize inkSize(Font* font, const os::String& text)
{
    // A missing font or empty text measures 0 by 0, so the layout can add the sizes without
    // special cases.
    if (!font || text.isEmpty())
        return {};
    const Size size = font->measureGlyphs(text.c_str(), text.length());
    return {size.width, size.height};
}

int32_t lineHeightOf(Font* font)
{
    return font ? font->lineHeight() : 0;
}

// The text with its baseline at y, left to right.
void drawAtBaseline(os::Canvas& canvas, Font* font, const os::String& text, int32_t x, int32_t baseline,
                    uint32_t colour)
{
    if (font && !text.isEmpty())
        font->drawRun(&canvas, text.c_str(), text.c_str(), text.length(), x, baseline, 1, colour, 0, false, nullptr,
                      0);
}

gfx::Rect intersected(const gfx::Rect& a, const gfx::Rect& b)
{
    // Rectangles that do not meet give an inverted result, such as 20 to 10 for the ranges 0 to 10
    // and 20 to 30, which isEmptyRect reports as empty.
    return {std::max(a.minX, b.minX), std::max(a.minY, b.minY), std::min(a.maxX, b.maxX), std::min(a.maxY, b.maxY)};
}

bool isEmptyRect(const gfx::Rect& r)
{
    return r.maxX <= r.minX || r.maxY <= r.minY;
}

// Restores the clip it found on every way out.
class ClipGuard {
public:
    explicit ClipGuard(os::Canvas& canvas)
        : m_canvas(canvas)
        , m_saved(canvas.clipRect())
    {
    }
    ~ClipGuard() { m_canvas.setClipRect(m_saved); }
    ClipGuard(const ClipGuard&) = delete;
    ClipGuard& operator=(const ClipGuard&) = delete;

    // Clips to the rectangle within the saved clip; false when nothing is left.
    bool clipTo(const gfx::Rect& rect)
    {
        // Each call starts from the saved clip and not from the present one, so the body clip is
        // not narrowed by the title clip set before it.
        const gfx::Rect clip = intersected(m_saved, rect);
        // The canvas keeps its present clip in this case, so the caller has to skip its drawing.
        if (isEmptyRect(clip))
            return false;
        m_canvas.setClipRect(clip);
        return true;
    }

private:
    os::Canvas& m_canvas;
    gfx::Rect m_saved;
};

int32_t uiScale()
{
    return overlayLogPixel();
}

}  // namespace

bool gaugeStylePictures(int32_t style, const ImageKey*& header, const ImageKey*& body, bool& besideAllowed)
{
    // The output parameters stay untouched on false, so callers must test the result before using
    // the keys.
    if (style < 0 || style >= backgroundStyleCount)
        return false;
    const StylePictures& entry = stylePictureTable[style];
    header = &namedImage(entry.header);
    body = &namedImage(entry.body);
    besideAllowed = entry.besideAllowed;
    return true;
}

// The order is pictures, title, provider: the later steps paint over the earlier ones. The header
// takes its share of the rectangle first and the body gets what remains.
void drawDataFieldGauge(ImageCache& cache, os::Canvas& canvas, int32_t compact, int32_t x, int32_t y,
                        const UnitOptions& units, int32_t width, int32_t height, DataField* field,
                        int32_t backgroundStyle, uint32_t titleFont, bool headerAbove, int32_t minTitleWidth,
                        const int32_t bodyMargins[4])
{
    if (!field || !gaugeDrawingEnabled())
        return;
    const ImageKey* headerKey = nullptr;
    const ImageKey* bodyKey = nullptr;
    bool besideAllowed = false;
    if (!gaugeStylePictures(backgroundStyle, headerKey, bodyKey, besideAllowed) || (!headerAbove && !besideAllowed)) {
        // Style 1 beside the body keeps the light pictures of style 0 as well.
        const int32_t none[4] = {0, 0, 0, 0};
        // Style 0 with the header above passes both tests, so this call goes one level deep and no
        // further. Style 3 with the header beside the body ends here, for example.
        drawDataFieldGauge(cache, canvas, compact, x, y, units, width, height, field, 0, titleFont, true, 0, none);
        return;
    }
    if (!headerAbove && backgroundStyle == 1)
        gaugeStylePictures(0, headerKey, bodyKey, besideAllowed);
    static const int32_t noMargins[4] = {0, 0, 0, 0};
    const int32_t* margins = bodyMargins ? bodyMargins : noMargins;
    // Far off the canvas the pictures' paddings must still add without overflow.
    x = clampedCoordinate(x);
    y = clampedCoordinate(y);

    Font* font = overlayFont(titleFont);
    os::String caption;
    if (DataFieldProvider* provider = field->provider())
        provider->titleText(caption);
    if (caption.isEmpty())
        field->title(caption);

    const SkinBox headerBox = overlayBox(cache, *headerKey);
    // A negative width or height counts as 0, which keeps the right and bottom edges from falling
    // before x and y.
    const int64_t right = int64_t(x) + std::max(width, 0);
    const int64_t bottom = int64_t(y) + std::max(height, 0);
    int64_t headerWidth = std::max(width, 0);
    int64_t headerHeight = std::max(height, 0);
    gfx::Rect headerRect;
    gfx::Rect bodyRect;
    if (headerAbove) {
        headerHeight = std::max<int64_t>(headerBox.naturalHeight,
                                         int64_t(lineHeightOf(font)) + headerBox.top(0) + headerBox.bottom(0));
        headerRect = {x, y, clampedCoordinate(right), clampedCoordinate(y + headerHeight)};
        bodyRect = {x, clampedCoordinate(y + headerHeight), clampedCoordinate(right), clampedCoordinate(bottom)};
    } else {
        const int64_t titleWidth = std::max<int64_t>(inkSize(font, caption).width, minTitleWidth);
        // The title's width gets the paddings and one scale unit on either side: title 50,
        // paddings 4 + 4 and scale 1 need 60. A minTitleWidth above the measured width takes its
        // place, so gauges with short titles can share one header width.
        const int64_t needed = titleWidth + headerBox.left(0) + headerBox.right(0) + 2 * int64_t(uiScale());
        headerWidth = needed > headerBox.naturalWidth ? needed : headerBox.naturalWidth;
        headerRect = {x, y, clampedCoordinate(x + headerWidth), clampedCoordinate(bottom)};
        bodyRect = {clampedCoordinate(x + headerWidth), y, clampedCoordinate(right), clampedCoordinate(bottom)};
    }
    if (!isEmptyRect(headerRect))
        drawImageKeyInRect(cache, canvas, headerRect, *headerKey, 255);
    if (!isEmptyRect(bodyRect))
        drawImageKeyInRect(cache, canvas, bodyRect, *bodyKey, 255);

    // Created after the pictures, which are therefore drawn under the caller's clip; from here
    // each return restores that clip.
    ClipGuard clip(canvas);
    const gfx::Rect titleRect{clampedCoordinate(int64_t(x) + headerBox.left(0)),
                              clampedCoordinate(int64_t(y) + headerBox.top(0)),
                              clampedCoordinate(x + headerWidth - headerBox.right(0)),
                              clampedCoordinate(y + headerHeight - headerBox.bottom(0))};
    if (font && !caption.isEmpty() && !isEmptyRect(titleRect) && clip.clipTo(titleRect))
        font->drawTextInRect(canvas, caption.c_str(), caption.length(), titleRect, headerBox.alignment,
                             headerBox.colours[0].corner, headerBox.colours[0].row, headerBox.colours[0].column);

    DataFieldProvider* provider = field->provider();
    // Without a provider the gauge still shows its pictures and title, only no value.
    if (!provider)
        return;
    const SkinBox bodyBox = overlayBox(cache, *bodyKey);
    // Styles 6 to 9 skip the padding, so their provider gets the whole body rectangle less the
    // margins.
    if (backgroundStyle <= 5 || backgroundStyle == 10) {
        bodyBox.applyPadding(bodyRect, 0);
        // Paddings wider than the body would invert it; collapsed to zero width, it fails clipTo
        // and the provider is not called.
        if (bodyRect.minX > bodyRect.maxX)
            bodyRect.minX = bodyRect.maxX;
    }
    if (!clip.clipTo(bodyRect))
        return;
    // The left and top margins count twice in the size, as the skins are laid out for it.
    const int64_t left = int64_t(bodyRect.minX) + margins[0];
    const int64_t top = int64_t(bodyRect.minY) + margins[1];
    // With a body from 0 to 100, a left margin of 5 and a right one of 3, drawing starts at 5 and
    // the width is 100 - 5 - 3 - 5 = 87.
    const int64_t areaWidth = int64_t(bodyRect.maxX) - left - margins[2] - margins[0];
    const int64_t areaHeight = int64_t(bodyRect.maxY) - top - margins[3] - margins[1];
    // The colours are stored in the provider and not passed along, so they must be set before draw
    // and remain there afterwards.
    provider->textColour = bodyBox.colours[0].corner;
    provider->shadowColour = bodyBox.colours[0].column;
    provider->draw(canvas, compact, clampedCoordinate(left), clampedCoordinate(top), clampedCoordinate(areaWidth),
                   clampedCoordinate(areaHeight), units, 0);
}

void drawDataFieldGauge(os::Canvas& canvas, int32_t compact, int32_t x, int32_t y, const UnitOptions& units,
                        int32_t width, int32_t height, DataField* field, int32_t backgroundStyle, uint32_t titleFont,
                        bool headerAbove, int32_t minTitleWidth, const int32_t bodyMargins[4])
{
    os::Application* application = os::Application::instance();
    ImageCache* cache = application ? application->imageCache() : nullptr;
    if (cache)
        drawDataFieldGauge(*cache, canvas, compact, x, y, units, width, height, field, backgroundStyle, titleFont,
                           headerAbove, minTitleWidth, bodyMargins);
}

// Value and unit go side by side if they fit, else one above the other if that fits, else side by
// side again with the overflow left to the clip. Nothing is painted here.
FieldValueLayout layOutFieldValue(DataFieldProvider& provider, int32_t compact, int32_t x, int32_t y, int32_t width,
                                  int32_t height, const UnitOptions& units)
{
    FieldValueLayout out;
    provider.valueText(out.value, out.unit, units);
    if (out.value.isEmpty())
        out.value = dashText;
    Font* bigUnitFont = overlayFont(provider.unitFont);
    // The larger unit font is taken only outside the compact layout and when its line fits the
    // height; otherwise the compact one is used without a further check.
    out.unitFont = compact != 1 && bigUnitFont && bigUnitFont->lineHeight() <= height
                       ? bigUnitFont
                       : overlayFont(provider.compactUnitFont);
    InkSize unitSize;
    // The gap stays 0 without a unit, so a lone value is centred exactly.
    int64_t gap = 0;
    if (!out.unit.isEmpty()) {
        unitSize = inkSize(out.unitFont, out.unit);
        gap = int64_t(compact == 1 ? 2 : 4) * uiScale();
    }
    out.valueFont = overlayFont(compact == 1 ? provider.compactValueFont : provider.valueFont);
    const InkSize valueSize = inkSize(out.valueFont, out.value);
    const int64_t w = width;
    const int64_t h = height;
    // The width must be strictly larger than the row: value 60, gap 4 and unit 20 make 84, which
    // fits a width of 85 but not one of 84.
    const bool rowFits = int64_t(valueSize.width) + gap + unitSize.width < w && valueSize.height <= h;
    const bool stackFits = int64_t(valueSize.height) + gap + unitSize.height < h;
    const bool narrowEnough = std::max(valueSize.width, unitSize.width) < w;
    out.stacked = !rowFits && stackFits && narrowEnough;
    if (out.stacked) {
        // This centres the block of value, gap and unit. With h 60, value 20, gap 4 and unit 10
        // the value's baseline is at y + 33 and the unit's at y + 47, leaving 13 above and 13
        // below.
        const int64_t y0 = y + (h + valueSize.height - gap - unitSize.height) / 2;
        out.valueBaseline = clampedCoordinate(y0);
        out.valueX = clampedCoordinate(x + (w - valueSize.width) / 2);
        out.drawUnit = !out.unit.isEmpty();
        out.unitX = clampedCoordinate(x + (w - unitSize.width) / 2);
        out.unitBaseline = clampedCoordinate(y0 + gap + unitSize.height);
        return out;
    }
    // Digits sit on the same line whatever the value, so the baseline follows "0".
    const int64_t h0 = inkSize(out.valueFont, os::String(zeroText)).height;
    // With h 40 and a "0" 20 high the baseline is at y + 30, leaving 10 on either side of the
    // digits.
    out.valueBaseline = clampedCoordinate(y + (h + h0) / 2);
    // A row wider than the rectangle starts at x instead of running out to the left, so the
    // leading digits stay visible and the end is lost: w 50 with a row of 84 would otherwise start
    // at x - 17.
    const int64_t x0 = std::max<int64_t>(x, x + (w - valueSize.width - gap - unitSize.width) / 2);
    out.valueX = clampedCoordinate(x0);
    out.unitX = clampedCoordinate(x0 + valueSize.width + gap);
    out.unitBaseline = out.valueBaseline;
    // A unit starting at or past the right edge is dropped; one that starts inside is kept even if
    // its end does not fit.
    out.drawUnit = !out.unit.isEmpty() && int64_t(out.unitX) < x + w;
    return out;
}

void drawFieldValue(DataFieldProvider& provider, os::Canvas& canvas, int32_t compact, int32_t x, int32_t y,
                    int32_t width, int32_t height, const UnitOptions& units)
{
    const FieldValueLayout layout = layOutFieldValue(provider, compact, x, y, width, height, units);
    const auto shadowed = [&](Font* font, const os::String& text, int32_t px, int32_t baseline) {
        // The shadow goes first, since drawn later it would cover the text.
        drawAtBaseline(canvas, font, text, px + 1, baseline + 1, provider.shadowColour);
        drawAtBaseline(canvas, font, text, px, baseline, provider.textColour);
    };
    shadowed(layout.valueFont, layout.value, layout.valueX, layout.valueBaseline);
    if (layout.drawUnit)
        shadowed(layout.unitFont, layout.unit, layout.unitX, layout.unitBaseline);
}

int32_t climbArrowPercent(float rate)
{
    // Non-finite rates are settled before the conversion to an integer, which is undefined for
    // them: NaN gives 0 and either infinity 100.
    if (!std::isfinite(rate))
        return std::isnan(rate) ? 0 : 100;
    // The exponent lifts small rates so that they remain visible: 0.1 gives 50 and 0.5 gives 81,
    // while 1 already reaches the cap.
    const float product = float(100.0 * std::pow(double(std::fabs(rate)), 0.3));
    // The cap comes before the cast, because a rate of 1e38 yields about 2.5e13, far beyond
    // int32_t.
    if (!(product < 100.0f))
        return 100;
    return int32_t(std::floor(product));
}

void drawClimbArrow(os::Canvas& canvas, int32_t x, int32_t y, int32_t width, int32_t height, float rate)
{
    if (width <= 0 || height <= 0 || std::isnan(rate))
        return;
    const int64_t right = int64_t(x) + width;
    // The square hangs on the right edge and its bottom lies one pixel short of the full height: x
    // 0, width 100 and height 20 give 80 to 100 across and y to y + 19 down. A height above the
    // width carries it left of x.
    const gfx::Rect square{clampedCoordinate(right - height), y, clampedCoordinate(right),
                           clampedCoordinate(int64_t(y) + height - 1)};
    const bool descending = rate < 0;
    const uint32_t fill = descending ? 0xFF0000FFu : 0xFF008000u;
    // The outline follows the current skin colour and is opaque black when there is no skin.
    const uint32_t outline = SkinStyle::hasCurrent() ? uint32_t(SkinStyle::currentColour()) : 0xFF000000u;
    render::drawScaledPointer(canvas, square, descending ? 180.0f : 0.0f, climbArrowPercent(rate), outline, fill);
}

void drawCompassNeedle(os::Canvas& canvas, int32_t cx, int32_t cy, int32_t r, int32_t w, float degrees)
{
    const float radians = degrees * 3.1415927f / 180.0f;
    const float c = os::fastCos(radians);
    const float s = os::fastSin(radians);
    const auto at = [&](float dx, float dy) {
        // Offsets are rounded before the centre is added; lround treats both signs alike, so
        // opposite corners stay at equal distances from the centre.
        return gfx::Point{cx + int32_t(std::lround(dx)), cy + int32_t(std::lround(dy))};
    };
    const gfx::Point sideA = at(w * c, w * s);
    const gfx::Point sideB = at(-w * c, -w * s);
    // Screen y grows downwards, hence the minus: 0 degrees gives (cx, cy - r) and 90 degrees (cx +
    // r, cy), a clockwise turn.
    const gfx::Point north = at(r * s, -r * c);
    const gfx::Point south = at(-r * s, r * c);
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    const uint32_t first = style ? uint32_t(style->colour(0)) : 0xFF000000u;
    const uint32_t second = style ? uint32_t(style->colour(1)) : 0xFF000000u;
    // The corners run round the shape; listing both sides and then both tips would make the
    // outline cross itself.
    const gfx::Point rhombus[4] = {sideA, north, sideB, south};
    canvas.drawPolyline(rhombus, 4, first, 1, true);
    // The two halves share the edge between sideA and sideB, which passes through the centre, and
    // are painted over the rhombus outline.
    const gfx::Point blueTip[3] = {sideA, sideB, north};
    const gfx::Point redTip[3] = {sideB, sideA, south};
    canvas.fillPolygon(blueTip, 3, 0xFF0000FFu);
    canvas.drawPolyline(blueTip, 3, second, 1, true);
    canvas.fillPolygon(redTip, 3, 0xFFFF0000u);
    canvas.drawPolyline(redTip, 3, second, 1, true);
}

void TileGaugeDrawing::drawDataField(os::Canvas& canvas, uint32_t layout, gfx::Point origin, ui::ControlSize size,
                                     DataField& field, uint32_t state, uint32_t font, bool drawFlag, void* drawExtra,
                                     const int32_t margins[4])
{
    // The pointer is read as an int32_t without any check, so a caller must not hand over another
    // type.
    const int32_t minTitleWidth = drawExtra ? *static_cast<const int32_t*>(drawExtra) : 0;
    // This overload fetches the application's image cache, so a tile draws nothing without one.
    // m_units is held by reference and has to outlive this object.
    drawDataFieldGauge(canvas, int32_t(layout), origin.x, origin.y, m_units, size.width, size.height, &field,
                       int32_t(state), font, drawFlag, minTitleWidth, margins);
}

}  // namespace gauges
