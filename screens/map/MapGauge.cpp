/*
 * Lays out and paints gauges on the map: a title picture on top and below it a value with its
 * unit. Painting asks for title and value text, draws the two pictures, and hands the padded value
 * area to drawGaugeValue. That function clips, gets all positions from layOutGaugeValue and draws
 * the shadowed texts. Layout only measures and draws nothing, so position and drawing can be
 * changed apart. Fonts come from the current skin style by number and may be null, in which case
 * their text has no width and is not drawn.
 */
#include "screens/map/MapGauge.h"

#include "gfx/Canvas.h"
#include "screens/map/MapOverlaySource.h"
#include "skin/SkinStyle.h"
#include "skin/box/SkinBox.h"
#include "skin/images/SkinDrawing.h"
#include "skin/text/Font.h"
#include "skin/text/FontSet.h"
#include "skin/text/TextFitProbe.h"

#include <algorithm>

namespace {

// Longer units are cut to this many characters before the slash is looked for, so a slash further
// along does not split the unit.
constexpr uint32_t unitLookLimit = 31;
// The line under a stacked unit's lower part: dark magenta, 50 pixels.
constexpr uint32_t fractionLineColour = 0xFF800080u;
constexpr int32_t fractionLineLength = 50;

int32_t inkWidth(Font* font, const os::String& text)
{
    if (!font || text.isEmpty())
        return 0;
    return font->measureGlyphs(text.c_str(), text.length()).width;
}

// Removes only the plain space character: "1 234" becomes "1234", while other kinds of space stay.
os::String withoutSpaces(const os::String& text)
{
    os::String out;
    for (uint32_t i = 0; i < text.length(); ++i)
        if (text.c_str()[i] != u' ')
            out.append(text.c_str()[i]);
    return out;
}

// Positions are computed in 64 bits and narrowed here, so extreme rectangles end at the integer
// limits instead of overflowing.
int32_t clampedInt(int64_t v)
{
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

void drawShadowed(os::Canvas& canvas, Font* font, const os::String& text, int32_t x, int32_t baseline,
                  uint32_t colour, uint32_t shadowColour)
{
    if (font && !text.isEmpty())
        font->drawTextAtShadowed(canvas, text.c_str(), x, baseline, colour, shadowColour, true);
}

}  // namespace

// Null without a current style or for a number past its fonts; callers have to allow for that.
Font* overlayFont(uint32_t number)
{
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    if (!style || number >= style->fontCount())
        return nullptr;
    return style->font(number);
}

// Never 0, so the margins around the value do not vanish when there is no style or it gives no
// scale.
int32_t overlayLogPixel()
{
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    return style && style->logPixel != 0 ? style->logPixel : 1;
}

// Meant for the natural size, which is why a token size of 1 by 1 is passed; paint asks for a box
// at the real size where it needs padding.
SkinBox overlayBox(ImageCache& cache, const ImageKey& key)
{
    SkinBox box;
    imageKeyBox(cache, box, key, ImageSize{1, 1});
    return box;
}

// Example: a rectangle 200 wide from 0, value 60, upper unit 30, lower 20 and a log pixel of 2.
// The column is 30 and the block 60 + 30 + 4 = 94, so the offset is 53 and the block spans 53 to
// 147. The value starts at 55, the upper part at 117 and the lower at 122. Left aligned, the same
// block spans 0 to 94.
GaugeValueLayout layOutGaugeValue(const gfx::Rect& rect, const os::String& value, const os::String& unit,
                                  Font* valueFont, Font* unitFont, bool leftAligned, bool keepUnitWhole)
{
    GaugeValueLayout out;
    out.value = value;
    const os::String looked = unit.length() > unitLookLimit ? unit.substr(0, unitLookLimit) : unit;
    // "km/h" gives "km" over "h", and the slash itself is dropped. With keepUnitWhole the search
    // is skipped and the unit stays on the value's line.
    const uint32_t slash = keepUnitWhole ? os::npos : looked.find(u'/');
    if (slash != os::npos) {
        out.split = true;
        out.upper = looked.substr(0, slash);
        out.lower = looked.substr(slash + 1);
    } else {
        out.upper = looked;
    }
    const int64_t u = overlayLogPixel();
    const int64_t upperWidth = inkWidth(unitFont, out.upper);
    const int64_t lowerWidth = inkWidth(unitFont, out.lower);
    const int64_t column = std::max(upperWidth, lowerWidth);
    int64_t valueWidth = inkWidth(valueFont, out.value);
    int64_t needed = valueWidth + column + 2 * u;
    const int64_t width = int64_t(rect.maxX) - rect.minX;
    // Giving up the spaces in the value is the only way the block is narrowed; the fonts and the
    // unit stay as they are.
    if (width < needed) {
        out.value = withoutSpaces(out.value);
        valueWidth = inkWidth(valueFont, out.value);
        needed = valueWidth + column + 2 * u;
    }
    // Held at 0 when the block is too wide: a centred block of 94 in a width of 80 starts at the
    // left edge and runs 14 past the right one.
    const int64_t offset = std::max<int64_t>((width - needed) / 2, 0);
    int64_t left = rect.minX;
    int64_t right = rect.maxX;
    if (!leftAligned) {
        left += offset;
        right = left + needed;
    } else {
        right -= 2 * offset;
    }
    out.blockLeft = clampedInt(left);
    out.blockRight = clampedInt(right);
    const int64_t centre = (int64_t(rect.minY) + rect.maxY) / 2;
    // Half the capital height below the middle centres the digits: with the centre at 40 and a
    // capital height of 30 the baseline is 55.
    out.valueBaseline = clampedInt(centre + (valueFont ? valueFont->capHeight() / 2 : 0));
    if (!out.split) {
        out.upperX = clampedInt(right - upperWidth);
        out.upperBaseline = out.valueBaseline;
    } else {
        // The narrower part is centred within the wider one. The upper part stands on the middle
        // line and the lower one hangs below it: centre 40, line height 24 and descender 5 give a
        // lower baseline of 59.
        const int64_t columnLeft = right - column;
        out.upperX = clampedInt(columnLeft + (column - upperWidth) / 2);
        out.upperBaseline = clampedInt(centre);
        out.lowerX = clampedInt(columnLeft + (column - lowerWidth) / 2);
        out.lowerBaseline =
            clampedInt(centre + (unitFont ? int64_t(unitFont->lineHeight()) - unitFont->descender() : 0));
    }
    // The value sits in the block's part before the unit column, with its margins.
    out.valueX = clampedInt(left + (needed - column - valueWidth) / 2);
    return out;
}

void drawGaugeValue(os::Canvas& canvas, const gfx::Rect& rect, const os::String& value, const os::String& unit,
                    Font* valueFont, Font* unitFont, uint32_t colour, uint32_t shadowColour, bool leftAligned,
                    bool keepUnitWhole)
{
    if (rect.maxX <= rect.minX || rect.maxY <= rect.minY)
        return;
    // The new clip is the overlap with the old one, so a gauge cannot draw outside an area its
    // caller has already limited. Once the clip is set, every way out must restore the previous
    // one.
    const gfx::Rect previous = canvas.clipRect();
    const gfx::Rect clip{std::max(previous.minX, rect.minX), std::max(previous.minY, rect.minY),
                         std::min(previous.maxX, rect.maxX), std::min(previous.maxY, rect.maxY)};
    if (clip.maxX <= clip.minX || clip.maxY <= clip.minY)
        return;
    canvas.setClipRect(clip);
    const GaugeValueLayout layout =
        layOutGaugeValue(rect, value, unit, valueFont, unitFont, leftAligned, keepUnitWhole);
    // A block wider than its rectangle is clipped at the sides: the fit check hears of it.
    if (int64_t(layout.blockRight) - layout.blockLeft > int64_t(rect.maxX) - rect.minX && valueFont) {
        // The probe is optional. The reported text joins the unit's parts without the slash, as in
        // "60 kmh".
        if (TextFitProbe* probe = valueFont->fontSet().fitProbe()) {
            os::String shown = layout.value;
            shown.append(u' ').append(layout.upper).append(layout.lower);
            probe->textDidNotFit(TextFitProbe::Misfit::Cut, shown.c_str(), shown.length(), rect);
        }
    }
    drawShadowed(canvas, unitFont, layout.upper, layout.upperX, layout.upperBaseline, colour, shadowColour);
    if (layout.split) {
        drawShadowed(canvas, unitFont, layout.lower, layout.lowerX, layout.lowerBaseline, colour, shadowColour);
        canvas.drawLine(layout.lowerX, layout.lowerBaseline, clampedInt(int64_t(layout.lowerX) + fractionLineLength),
                        layout.lowerBaseline, fractionLineColour, 1);
    }
    drawShadowed(canvas, valueFont, layout.value, layout.valueX, layout.valueBaseline, colour, shadowColour);
    canvas.setClipRect(previous);
}

MapGauge::MapGauge(Control* parent, ImageCache& cache, Settings& settings, MapOverlaySource& source,
                   const ImageKey& normal,
                   const ImageKey& pressed, uint32_t valueFont, uint32_t unitFont)
    : MapControl(parent, cache, settings, normal, pressed)
    , m_source(source)
    , m_valueFont(valueFont)
    , m_unitFont(unitFont)
{
}

MapGauge::~MapGauge() = default;

void MapGauge::setBounds(gfx::Point origin, ui::ControlSize size)
{
    // The height never falls below both pictures' natural heights together, so the value part
    // keeps its room: with 20 for the title and 40 for the value, a requested 50 becomes 60.
    const int32_t least = overlayBox(cache(), normalImage()).naturalHeight +
                          overlayBox(cache(), titleImage()).naturalHeight;
    size.height = std::max(size.height, least);
    Control::setBounds(origin, size);
}

void MapGauge::paint(os::Canvas& canvas)
{
    gfx::Rect rect = getRect();
    if (rect.maxX <= rect.minX || rect.maxY <= rect.minY)
        return;
    const bool down = isPressed();
    const ImageKey& titlePicture = down ? titlePressedImage() : titleImage();
    // The title picture covers the whole gauge, so it has to be drawn first; the value picture
    // then goes over the part below the title's natural height.
    drawImageKeyInRect(cache(), canvas, rect, titlePicture, 255);
    SkinBox titleBox;
    imageKeyBox(cache(), titleBox, titlePicture, ImageSize{rect.maxX - rect.minX, rect.maxY - rect.minY});
    const os::String caption = title();
    if (Font* font = overlayFont(titleFont); font && !caption.isEmpty()) {
        // Padding is applied to a copy, because rect is still needed unpadded to place the value
        // part.
        gfx::Rect titleRect = rect;
        titleBox.applyPadding(titleRect, 0);
        font->drawTextInRect(canvas, caption.c_str(), caption.length(), titleRect,
                             TextFlags::centreX | TextFlags::centreY | TextFlags::oneLine, titleBox.colours[0].corner,
                             titleBox.colours[0].row, titleBox.colours[0].column);
    }
    os::String value;
    os::String unit;
    valueText(value, unit);
    rect.minY = clampedInt(int64_t(rect.minY) + overlayBox(cache(), titlePicture).naturalHeight);
    if (rect.maxY <= rect.minY)
        return;
    const ImageKey& valuePicture = down ? pressedImage() : normalImage();
    drawImageKeyInRect(cache(), canvas, rect, valuePicture, 255);
    SkinBox valueBox;
    imageKeyBox(cache(), valueBox, valuePicture, ImageSize{rect.maxX - rect.minX, rect.maxY - rect.minY});
    valueBox.applyPadding(rect, 0);
    // The frame's corner colour serves as text colour and its row colour as shadow. The two false
    // arguments centre the block and let a unit with a slash be stacked.
    drawGaugeValue(canvas, rect, value, unit, overlayFont(m_valueFont), overlayFont(m_unitFont),
                   valueBox.colours[0].corner, valueBox.colours[0].row, false, false);
}

// Uses the source it is given, not the gauge's own m_source.
void MapGauge::openRouteMenu(MapOverlaySource& source)
{
    source.openRouteMenu();
}
