/*
 * Shows what distance a bar of a given length covers on the map. At paint time the view supplies
 * the bar's width and text for the current unit system, and drawScaleRuler, which keeps no state,
 * draws both. Separately, update() compares the view's level with the one last seen, so a caller
 * can tell whether the ruler is out of date.
 */
#include "screens/map/ScaleRuler.h"

#include "gfx/Canvas.h"
#include "render/overlays/OverlaySources.h"
#include "render/view/MapView.h"
#include "render/view/ScaleLadder.h"
#include "skin/SkinStyle.h"
#include "skin/text/Font.h"

#include <algorithm>
#include <cstdint>

namespace scaleruler {

constexpr uint32_t textFont = 2;
constexpr uint32_t textColour = 1;
constexpr uint32_t outlineColour = 6;

int32_t uiScale()
{
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    return style ? style->pixelScale() : 1;
}

} // namespace scaleruler

ScaleRuler::ScaleRuler(Control* parent, ImageCache& cache, const MapView* view, render::OverlaySources& overlays)
    : InfoPanel(parent, cache, 49 * scaleruler::uiScale(), 20 * scaleruler::uiScale(), 25, 26)
    , m_view(view)
    , m_overlays(overlays)
{
}

ScaleRuler::~ScaleRuler() = default;

void ScaleRuler::onAttached(Control* parent)
{
    // The size is set again here because the style, and with it the pixel scale, may have changed
    // since construction.
    Control::onAttached(parent);
    const int32_t s = scaleruler::uiScale();
    setSize(49 * s, 20 * s);
}

const MapView& ScaleRuler::currentView() const
{
    return m_view ? *m_view : globalMapView();
}

// Both parts stay empty because paintContent draws the ruler's text itself.
void ScaleRuler::text(os::String& value, os::String& unit) const
{
    value = os::String();
    unit = os::String();
}

bool ScaleRuler::update()
{
    const int32_t level = currentView().level;
    // The stored level starts at -1, so the first call reports a change for any other level.
    const bool changed = level != m_shownScale;
    m_shownScale = level;
    return changed;
}

void ScaleRuler::paintContent(os::Canvas& canvas)
{
    os::Char buffer[scaleBarTextSize] = {};
    const int32_t barWidth = currentView().scaleBar(m_overlays.unitSystem(), buffer);
    drawScaleRuler(*this, canvas, os::String(buffer), barWidth);
}

void drawScaleRuler(const ui::Control& panel, os::Canvas& canvas, const os::String& text, int32_t barWidth)
{
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    if (!style)
        return;
    const int32_t s = style->pixelScale();
    const gfx::Rect r = panel.getRect();
    if (style->fontCount() > scaleruler::textFont) {
        if (Font* font = style->font(scaleruler::textFont)) {
            // The distance stands on the ticks' tops, one line high, so the bar never runs
            // through it; a distance wider than the ruler ("1200 km") stays whole, centred over it.
            gfx::Rect textRect = r;
            // At scale 1 with a bottom of 20, the bar lies at 16, the ticks start at 12 and the
            // text ends at 11.
            textRect.maxY = r.maxY - 8 * s - 1;
            textRect.minY = textRect.maxY - font->lineHeight();
            const int64_t needed = int64_t(font->measureText(text.c_str(), text.length(), true).width) + 4;
            if (needed > int64_t(r.maxX) - r.minX) {
                // A ruler from 0 to 49 and a needed width of 60 give centre 24 and a text from -6
                // to 54.
                const int64_t centre = (int64_t(r.minX) + r.maxX) / 2;
                textRect.minX = int32_t(std::clamp<int64_t>(centre - needed / 2, INT32_MIN, INT32_MAX));
                textRect.maxX = int32_t(std::clamp<int64_t>(int64_t(textRect.minX) + needed, INT32_MIN, INT32_MAX));
            }
            font->drawTextInRect(canvas, text.c_str(), text.length(), textRect, 5, style->colour(scaleruler::textColour),
                                 0, style->colour(scaleruler::outlineColour));
        }
    }
    const int32_t x0 = (r.minX + r.maxX - barWidth) / 2;
    const int32_t y = r.maxY - 4 * s;
    gfx::Point bar[4] = {{x0, y - 4 * s}, {x0, y}, {x0 + barWidth, y}, {x0 + barWidth, y - 4 * s}};
    uint8_t lines = 0, fills = 0;
    int32_t profile = 0;
    // The canvas outlives this call, so its smoothing is saved, switched off for the bar and put
    // back at the end.
    canvas.getSmoothing(lines, fills, profile);
    canvas.setSmoothing(0, 0, profile);
    canvas.drawPolyline(bar, 4, style->colour(scaleruler::outlineColour), s == 1 ? 3 : 4, false);
    // The thinner stroke starts one pixel lower, which leaves the outline visible above the tick
    // tops.
    bar[0].y += 1;
    bar[3].y += 1;
    canvas.drawPolyline(bar, 4, style->colour(scaleruler::textColour), s == 1 ? 1 : 2, false);
    canvas.setSmoothing(lines, fills, profile);
}
