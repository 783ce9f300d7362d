/*
 * Lays out, paints and hit-tests the text plates over the map. A paint draws the background first
 * and the content second; both steps are virtual, so a subclass replaces either one and keeps the
 * order. The words come from the virtual text(), which is asked again at each use instead of being
 * cached. InfoBar measures its text while painting the background and keeps the resulting
 * rectangle for hitTest, so its touch area follows the last paint, not the last layout.
 */
#include "screens/map/InfoPanels.h"

#include "gfx/Canvas.h"
#include "gps/ValueFormat.h"
#include "screens/map/MapGauge.h"
#include "screens/map/MapOverlaySource.h"
#include "skin/SkinStyle.h"
#include "skin/box/SkinBox.h"
#include "skin/images/ImageNameRegistry.h"
#include "skin/images/SkinDrawing.h"
#include "skin/text/Font.h"
#include "ui/controls/ControlEvent.h"
#include "ui/settings/Settings.h"
#include "ui/widgets/ImageControls.h"

#include <algorithm>

namespace {

constexpr uint32_t barValueFont = 24;
constexpr uint32_t barUnitFont = 26;

// Gives 0 when there is no current style, so callers need no check of their own.
uint32_t styleColour(uint32_t number)
{
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    return style ? uint32_t(style->colour(number)) : 0u;
}

bool isEmptyRect(const gfx::Rect& rect)
{
    return rect.maxX <= rect.minX || rect.maxY <= rect.minY;
}

// Resolves the picture's box at the size it will be drawn, so that the padding fits that
// rectangle. Each side is raised to at least 1, so a collapsed rectangle asks for a 1 x 1 picture
// and not for a zero or negative size.
SkinBox boxAtSize(ImageCache& cache, const ImageKey& key, const gfx::Rect& rect)
{
    SkinBox box;
    imageKeyBox(cache, box, key, ImageSize{std::max(rect.maxX - rect.minX, 1), std::max(rect.maxY - rect.minY, 1)});
    return box;
}

}  // namespace

InfoPanel::InfoPanel(Control* parent, ImageCache& cache, int32_t width, int32_t height, uint32_t valueFont,
                     uint32_t unitFont)
    : Control(parent, 0)
    , m_cache(cache)
    , m_background(noImageKey())
    , m_valueFont(valueFont)
    , m_unitFont(unitFont)
{
    setSize(width, height);
}

InfoPanel::~InfoPanel() = default;

void InfoPanel::setSize(int32_t width, int32_t height)
{
    setOriginAndSize(origin(), ui::ControlSize{width, height});
    // Cleared first, so that a call with real sizes ends a fill set by an earlier call.
    setAlignment(0);
    if (width == 0)
        setAlignment(ui::Align::FillWidth);
    if (height == 0)
        setAlignment(ui::Align::FillHeight);
}

void InfoPanel::sizeToBackground()
{
    if (m_background.kind == ImageKey::Kind::None || m_background == noImageKey())
        return;
    setOriginAndSize(origin(), ui::pictureSize(m_cache, m_background));
}

// A background set by now overrides the size given to the constructor; without one that size
// stands.
void InfoPanel::onAttached(Control* parent)
{
    Control::onAttached(parent);
    sizeToBackground();
}

void InfoPanel::paint(os::Canvas& canvas)
{
    paintBackground(canvas);
    paintContent(canvas);
}

void InfoPanel::paintContent(os::Canvas& canvas)
{
    os::String value;
    os::String unit;
    text(value, unit);
    drawPanelValue(*this, canvas, value, unit, styleColour(textColourNumber), styleColour(shadowColourNumber), false);
}

void InfoPanel::paintBackground(os::Canvas& canvas)
{
    if (m_background == noImageKey())
        return;
    ui::drawPicture(m_cache, canvas, m_background, origin());
}

void InfoPanel::onClick(ui::ControlEvent& event)
{
    event.handled = 1;
}

void InfoPanel::onPress(ui::ControlEvent& event)
{
    event.handled = 1;
}

void InfoPanel::onRelease(ui::ControlEvent& event)
{
    event.handled = 1;
}

void drawPanelValue(const InfoPanel& panel, os::Canvas& canvas, const os::String& value, const os::String& unit,
                    uint32_t colour, uint32_t shadowColour, bool leftAligned)
{
    drawGaugeValue(canvas, panel.getRect(), value, unit, overlayFont(panel.valueFont()), overlayFont(panel.unitFont()),
                   colour, shadowColour, leftAligned, false);
}

// The width of 0 passed on is what makes setSize choose FillWidth.
TextPanel::TextPanel(Control* parent, ImageCache& cache, int32_t height, uint32_t valueFont, uint32_t unitFont)
    : InfoPanel(parent, cache, 0, height, valueFont, unitFont)
{
}

TextPanel::~TextPanel() = default;

uint32_t TextPanel::textColour() const
{
    return styleColour(textColourNumber);
}

// The height of 1 is a placeholder: 0 would make setSize choose FillHeight. The icon's natural
// size then replaces it through setOriginAndSize, which leaves the FillWidth alignment as setSize
// made it.
IconPanel::IconPanel(Control* parent, ImageCache& cache, const ImageKey& icon, uint32_t valueFont, uint32_t unitFont)
    : TextPanel(parent, cache, 1, valueFont, unitFont)
    , m_icon(icon)
{
    const SkinBox box = overlayBox(cache, icon);
    setOriginAndSize(origin(), ui::ControlSize{box.naturalWidth, box.naturalHeight});
}

IconPanel::~IconPanel() = default;

// Left empty so that the base does not size the panel to its background; the icon gives the size
// here.
void IconPanel::onAttached(Control*) {}

// An axis the icon can stretch keeps a larger size it was given, while a fixed axis snaps to the
// natural size. With a natural width of 40 and a given width of 300, the result is 300 if
// stretchable and 40 if not.
void IconPanel::layout()
{
    const SkinBox box = overlayBox(cache(), m_icon);
    ui::ControlSize size = this->size();
    size.width = (box.stretchable & SkinBox::StretchX) ? std::max(size.width, box.naturalWidth) : box.naturalWidth;
    size.height =
        (box.stretchable & SkinBox::StretchY) ? std::max(size.height, box.naturalHeight) : box.naturalHeight;
    setSizeDirectly(size);
}

void IconPanel::paintBackground(os::Canvas& canvas)
{
    if (!isEmptyRect(getRect()))
        drawImageKeyInRect(cache(), canvas, getRect(), m_icon, 255);
}

void IconPanel::paintContent(os::Canvas& canvas)
{
    gfx::Rect rect = getRect();
    const SkinBox box = boxAtSize(cache(), m_icon, rect);
    // Shrinks rect from the whole panel to the icon's text box; everything measured below refers
    // to that box.
    box.applyPadding(rect, 0);
    os::String value;
    os::String unit;
    text(value, unit);
    Font* font = overlayFont(valueFont());
    if (!font || value.isEmpty() || isEmptyRect(rect))
        return;
    const uint32_t flags = box.alignment | TextFlags::oneLine;
    const Size measured = font->measureText(value.c_str(), value.length(), true);
    if (box.alignment & SkinBox::AlignCentreX) {
        const int32_t w = rect.maxX - rect.minX;
        const int32_t h = rect.maxY - rect.minY;
        // Across, the text's own box, centred: the painter then draws it where it stands
        // instead of centring it a second time in what is left of the plate.
        if (measured.width < w) {
            // With 200 units of room and a text 100 wide, the box runs from 51 to 151. The extra 1
            // cannot push it past the right edge, because half the spare room plus 1 is at most
            // the spare room once there is any.
            rect.minX += (w - measured.width) / 2 + 1;
            rect.maxX = rect.minX + measured.width;
        }
        // Only the top edge moves, by half the spare height; the bottom stays where the padding
        // put it.
        if (measured.height < h)
            rect.minY += (h - measured.height) / 2;
    }
    // A font taller than the bar would otherwise reach over the controls beside it.
    const gfx::Rect bounds = getRect();
    // The clip is narrowed, not replaced, so a partial repaint stays within its area. The early
    // return below comes before the clip is changed and so has nothing to restore.
    const gfx::Rect previous = canvas.clipRect();
    const gfx::Rect clip{std::max(previous.minX, bounds.minX), std::max(previous.minY, bounds.minY),
                         std::min(previous.maxX, bounds.maxX), std::min(previous.maxY, bounds.maxY)};
    if (clip.maxX <= clip.minX || clip.maxY <= clip.minY)
        return;
    canvas.setClipRect(clip);
    font->drawTextInRect(canvas, value.c_str(), value.length(), rect, flags, box.colours[0].corner,
                         box.colours[0].row, box.colours[0].column);
    canvas.setClipRect(previous);
}

// The wide picture becomes the panel's icon, so size, padding and text colours come from it even
// when the plate is drawn.
InfoBar::InfoBar(Control* parent, ImageCache& cache, MapOverlaySource& source, const ImageKey& wide,
                 const ImageKey& plate)
    : IconPanel(parent, cache, wide, barValueFont, barUnitFont)
    , m_source(source)
    , m_plate(plate)
{
}

InfoBar::~InfoBar() = default;

void InfoBar::onAttached(Control*)
{
    setSize(0, overlayBox(cache(), icon()).naturalHeight);
}

void InfoBar::layout()
{
    os::String value;
    os::String unit;
    text(value, unit);
    // An empty text lets touches through; this is decided again at each layout.
    setPassThrough(value.isEmpty());
    IconPanel::layout();
}

// The far edges are exclusive: a rectangle from 10 to 110 takes x from 10 to 109.
bool InfoBar::hitTest(gfx::Point point) const
{
    return point.x >= m_touchRect.minX && point.x < m_touchRect.maxX && point.y >= m_touchRect.minY &&
           point.y < m_touchRect.maxY;
}

// Computes the background's rectangle; IconPanel::paintContent still places the text within the
// whole padded bar.
gfx::Rect InfoBar::shownRect(bool& narrow)
{
    narrow = false;
    os::String value;
    os::String unit;
    text(value, unit);
    const gfx::Rect rect = getRect();
    if (value.isEmpty() || isEmptyRect(rect))
        return gfx::Rect{};
    const SkinBox box = boxAtSize(cache(), icon(), rect);
    const int64_t textWidth = [&]() -> int64_t {
        Font* font = overlayFont(valueFont());
        return font ? font->measureText(value.c_str(), value.length(), true).width : 0;
    }();
    // The plate is at least as wide as the wide picture's natural width. Without a font the text
    // counts as 0, leaving that width or the padding, whichever is larger.
    const int64_t needed =
        std::max<int64_t>(overlayBox(cache(), icon()).naturalWidth, textWidth + box.horizontalPadding(0));
    const int64_t width = int64_t(rect.maxX) - rect.minX;
    gfx::Rect drawn = rect;
    // For a bar from 0 to 480 that needs 170, the plate runs from 155 to 325. A need equal to the
    // bar's width or above keeps the whole bar and the wide picture.
    if (needed < width) {
        drawn.minX = int32_t(rect.minX + (width - needed) / 2);
        drawn.maxX = int32_t(drawn.minX + needed);
        narrow = true;
    }
    return drawn;
}

void InfoBar::paintBackground(os::Canvas& canvas)
{
    bool narrow = false;
    // Stored before the emptiness check, so a bar that has lost its text also drops its old touch
    // area.
    m_touchRect = shownRect(narrow);
    if (isEmptyRect(m_touchRect))
        return;
    drawImageKeyInRect(cache(), canvas, m_touchRect, narrow ? m_plate : icon(), 255);
}

TopInfoBar::TopInfoBar(Control* parent, ImageCache& cache, MapOverlaySource& source)
    : InfoBar(parent, cache, source, namedImage(NamedImage::np_top_info_bar),
              namedImage(NamedImage::np_top_info_bar_edged))
{
}

TopInfoBar::~TopInfoBar() = default;

void TopInfoBar::text(os::String& value, os::String& unit) const
{
    // Both results are reset first; without a route the value stays empty, which hides the bar.
    value = os::String();
    unit = os::String();
    if (source().hasActiveRoute())
        value = source().nextManeuverStreet();
}

BottomInfoBar::BottomInfoBar(Control* parent, ImageCache& cache, Settings& settings, MapOverlaySource& source)
    : InfoBar(parent, cache, source, namedImage(NamedImage::np_bottom_info_bar),
              namedImage(NamedImage::np_bottom_info_bar_edged))
    , m_settings(settings)
{
}

BottomInfoBar::~BottomInfoBar() = default;

void BottomInfoBar::text(os::String& value, os::String& unit) const
{
    unit = os::String();
    const bool route = source().hasActiveRoute();
    value = route ? source().nextPointName() : os::String();
    // A route whose next point has no name skips the road name and goes straight to the compass
    // point below.
    if (value.isEmpty() && !route && m_settings.LockOnRoad.get() != 0)
        value = source().matchedRoadName();
    if (value.isEmpty())
        value = cardinalDirectionName(cardinalDirectionIndex(source().smoothedCourse()));
}
