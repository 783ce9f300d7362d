/*
 * Shows the sign of the current road warning, a distance plate below it and, where the warning has
 * one, a picture inside the sign; a tap switches the warning sounds. Every method asks
 * m_source.roadWarnings() anew and copes with null, so the panel holds no warning state beyond the
 * key that normalImage() hands out by reference. setBounds() makes room for the sign and plate
 * heights together, and paint() divides the rectangle again at the sign's natural height.
 */
#include "screens/map/WarningSignPanel.h"

#include "gfx/Canvas.h"
#include "gps/ValueFormat.h"
#include "screens/map/MapGauge.h"
#include "screens/map/MapOverlaySource.h"
#include "skin/box/SkinBox.h"
#include "skin/images/ImageNameRegistry.h"
#include "skin/images/SkinDrawing.h"
#include "skin/text/Font.h"
#include "ui/settings/Settings.h"

#include <algorithm>

namespace {

// Zero for a missing font or an empty text, so that paint() can add the widths without checking
// either.
int32_t textInkWidth(Font* font, const os::String& text)
{
    return font && !text.isEmpty() ? font->measureGlyphs(text.c_str(), text.length()).width : 0;
}

}  // namespace

WarningSignPanel::WarningSignPanel(Control* parent, ImageCache& cache, Settings& settings, MapOverlaySource& source)
    : MapControl(parent, cache, settings, namedImage(NamedImage::n_warn_default),
                 namedImage(NamedImage::n_warn_default))
    , m_source(source)
{
}

WarningSignPanel::~WarningSignPanel() = default;

int32_t WarningSignPanel::state() const
{
    RoadWarningAlertSource* alerts = m_source.roadWarnings();
    return alerts && alerts->hasCurrent() ? 1 : -1;
}

// The reference is to m_signImage, which each call overwrites, so a caller that needs the key for
// longer copies it, as paint() does. The key is empty when there is no source or the source has no
// sign.
const ImageKey& WarningSignPanel::normalImage() const
{
    m_signImage = ImageKey();
    if (RoadWarningAlertSource* alerts = m_source.roadWarnings()) {
        ImageKey key;
        if (alerts->currentSignImage(key))
            m_signImage = key;
    }
    return m_signImage;
}

const ImageKey& WarningSignPanel::pressedImage() const
{
    return normalImage();
}

// A request to show is granted only while a warning is current. The state is read at the moment of
// the call, so the call has to be repeated when a warning starts or ends.
bool WarningSignPanel::setHidden(bool hidden)
{
    return MapControl::setHidden(hidden || state() == -1);
}

void WarningSignPanel::setBounds(gfx::Point origin, ui::ControlSize)
{
    // The size passed in is ignored: the pictures decide. Without a warning the default sign is
    // measured instead, since normalImage() would give an empty key. A sign of 80 x 80 with a
    // plate 24 high gives 80 x 104.
    const ImageKey sign = state() == -1 ? namedImage(NamedImage::n_warn_default) : normalImage();
    const SkinBox signBox = overlayBox(cache(), sign);
    const SkinBox plateBox = overlayBox(cache(), namedImage(NamedImage::warn_distance));
    Control::setBounds(origin, ui::ControlSize{signBox.naturalWidth, signBox.naturalHeight + plateBox.naturalHeight});
}

void WarningSignPanel::activate()
{
    RoadWarningAlertSource* alerts = m_source.roadWarnings();
    // The new value is the opposite of what the current warning does, or of WarnsSoundMute when
    // there is no source. Both settings receive it, so two families that differed agree after one
    // tap.
    const bool muted = alerts ? alerts->isCurrentSoundMuted() : settings().WarnsSoundMute.get();
    settings().WarnsSoundMute.set(!muted);
    settings().SpeedLimitsSoundMute.set(!muted);
}

gfx::Rect WarningSignPanel::plateRect(const gfx::Rect& rect, int32_t signHeight, int32_t plateLeast, int32_t needed)
{
    gfx::Rect plate = rect;
    // The sum is made in 64 bits and stops at the lower edge, so a sign that fills the rectangle
    // leaves a plate of no height, which paint() skips.
    plate.minY = int32_t(std::min<int64_t>(int64_t(rect.minY) + signHeight, rect.maxY));
    int64_t w = std::max(plateLeast, needed);
    const int64_t W = std::max(rect.maxX - rect.minX, 0);
    // An even difference gives equal margins. With W = 101 and w = 60 the difference 41 is odd, so
    // w becomes 61 and the plate runs from 20 to 81 in a rectangle starting at 0. Content wider
    // than the rectangle keeps its width and sticks out on both sides.
    if (W - w > 0 && (W - w) % 2 == 1)
        ++w;
    plate.minX = int32_t(rect.minX + (W - w) / 2);
    plate.maxX = int32_t(std::clamp<int64_t>(int64_t(plate.minX) + w, INT32_MIN, INT32_MAX));
    return plate;
}

void WarningSignPanel::paint(os::Canvas& canvas)
{
    if (state() == -1)
        return;
    const gfx::Rect rect = getRect();
    if (rect.maxX <= rect.minX || rect.maxY <= rect.minY)
        return;
    const ImageKey sign = isPressed() ? pressedImage() : normalImage();
    drawImageKeyInRect(cache(), canvas, rect, sign, 255);
    RoadWarningAlertSource* alerts = m_source.roadWarnings();
    const int32_t signHeight = overlayBox(cache(), sign).naturalHeight;

    int32_t metres = 0;
    // The plate carries the stepped value, not the measured one: 137 m is formatted as 100 m.
    if (alerts && alerts->currentDistance(metres) && shownDistance(metres) >= 0) {
        os::String number;
        os::String unit;
        formatDistanceCoarseParts(float(shownDistance(metres)), m_source.unitOptions(), number, unit);
        Font* valueFont = overlayFont(distanceFont);
        Font* unitFont = overlayFont(distanceUnitFont);
        const ImageKey& plateKey = namedImage(NamedImage::warn_distance);
        const SkinBox least = overlayBox(cache(), plateKey);
        const int64_t needed = int64_t(textInkWidth(valueFont, number)) + textInkWidth(unitFont, unit) +
                               2 * overlayLogPixel() + least.horizontalPadding(0);
        // The cap is applied before narrowing, so the width still fits 32 bits when plateRect()
        // adds its extra pixel.
        gfx::Rect plate =
            plateRect(rect, signHeight, least.naturalWidth, int32_t(std::min<int64_t>(needed, INT32_MAX / 2)));
        if (plate.maxX > plate.minX && plate.maxY > plate.minY) {
            drawImageKeyInRect(cache(), canvas, plate, plateKey, 255);
            SkinBox box;
            // The box is computed for the plate's final size, and its padding then reduces the
            // plate to the area for the texts. The picture therefore has to be drawn before this.
            imageKeyBox(cache(), box, plateKey, ImageSize{plate.maxX - plate.minX, plate.maxY - plate.minY});
            box.applyPadding(plate, 0);
            drawGaugeValue(canvas, plate, number, unit, valueFont, unitFont, box.colours[0].corner,
                           box.colours[0].row, false, false);
        }
    }

    ImageKey kind;
    if (alerts && alerts->currentOverlayImage(kind)) {
        gfx::Rect area = rect;
        area.maxY = int32_t(std::min<int64_t>(int64_t(rect.minY) + signHeight, rect.maxY));
        if (area.maxY <= area.minY)
            return;
        // The box of the sign, not of the overlay picture, places the picture. It goes in the
        // sign's last state, and a box without states is skipped because the index would be -1.
        SkinBox box;
        imageKeyBox(cache(), box, sign, ImageSize{area.maxX - area.minX, area.maxY - area.minY});
        if (box.stateCount > 0)
            drawBoxStateImage(cache(), canvas, area, box, kind, box.stateCount - 1, 255);
    }
}
