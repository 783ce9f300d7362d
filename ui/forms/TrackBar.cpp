/*
 * A slider that turns pointer positions and keys into float values and draws them over track
 * pictures prepared in layout. Value changes go through setValue, which clamps, keeps the gap
 * between the thumbs and reports a changed rounded value. A press records the values it found, the
 * first accepted move sets m_captured, and the release then either commits or puts the start value
 * back. The click after an uncaptured release commits the tap instead. Until layout has made the
 * pictures, paint draws nothing.
 */
#include "ui/forms/TrackBar.h"

#include "gfx/Canvas.h"
#include "os/core/FastMath.h"
#include "skin/SkinStyle.h"
#include "skin/box/SkinBox.h"
#include "skin/images/ImageCache.h"
#include "skin/images/ImageNameRegistry.h"
#include "skin/images/SkinDrawing.h"
#include "ui/controls/ControlEvent.h"
#include "ui/controls/SoundControl.h"
#include "ui/controls/ValueNotification.h"
#include "ui/lists/BoxMinimum.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

// Halves go up, also below zero: 2.5 gives 3 and -2.5 gives -2.
int32_t roundValue(float v)
{
    return os::floorToInt(v + 0.5f);
}

// Converting NaN or a double outside the int32_t range to an integer is undefined, so both are
// dealt with before the cast. Fractions are cut towards zero.
int32_t trackClamp(double value)
{
    if (!(value == value))
        return 0;
    return int32_t(std::clamp(value, double(INT32_MIN), double(INT32_MAX)));
}

}  // namespace

TrackBar::TrackBar(Control* parent, ImageCache& cache, int32_t minimum, int32_t maximum, bool rangeMode)
    : Control(parent, Align::FillWidth)
    , m_cache(cache)
    , m_rangeMode(rangeMode)
    , m_minimum(minimum)
    , m_maximum(maximum)
    , m_low(float(minimum))
    , m_high(float(maximum))
{
    readHandleSize();
}

TrackBar::~TrackBar()
{
    m_selected.release();
    m_track.release();
}

int32_t TrackBar::uiScale()
{
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    return style ? std::max<int32_t>(style->pixelScale(), 1) : 1;
}

// Without a handle picture both sizes are 0 and the thumb positions span the full width. Read
// again in each layout, since another skin may bring another handle.
void TrackBar::readHandleSize()
{
    ImageRef handle = m_cache.get(namedImage(NamedImage::ds_track_handle));
    m_handleWidth = handle ? handle.canvas()->width() : 0;
    m_handleHeight = handle ? handle.canvas()->height() : 0;
}

int32_t TrackBar::lowValue() const
{
    return roundValue(m_low);
}

int32_t TrackBar::highValue() const
{
    return roundValue(m_high);
}

// An event reports the named thumb alone; when the gap pushes the other thumb, that change is not
// reported here. A thumb number other than HighThumb is taken as LowThumb.
void TrackBar::setValue(float value, ControlEvent* event, uint8_t thumb)
{
    if (std::isnan(value))
        return;
    thumb = thumb == HighThumb ? HighThumb : LowThumb;
    const int32_t old = roundValue(valueOf(thumb));
    // Bounds in double and held to the range: float sums of values near 2^31 would round
    // past it.
    const double minimum = m_minimum;
    const double maximum = m_maximum;
    const double gap = m_minGap;
    const auto inRange = [&](double v) { return std::max(std::min(v, maximum), minimum); };
    // With a range of 0 to 100 and a gap of 10, a low value of 95 is held at 90 and pushes the
    // high thumb to 100. A high value of 20 pulls a low thumb at 15 down to 10.
    double v = value;
    if (thumb == LowThumb) {
        v = std::min(v, inRange(maximum - gap));
        v = std::max(v, minimum);
        m_low = float(v);
        if (double(m_low) + gap > m_high)
            m_high = float(inRange(double(m_low) + gap));
    } else {
        v = std::min(v, maximum);
        v = std::max(v, inRange(minimum + gap));
        m_high = float(v);
        if (!(double(m_high) - gap > m_low))
            m_low = float(inRange(double(m_high) - gap));
    }
    // Compares rounded values: a move from 4.4 to 4.6 is reported as 5, one from 4.6 to 5.4 is
    // not.
    const int32_t now = roundValue(valueOf(thumb));
    if (event && now != old)
        event->attach(new ValueNotification(valueChangedNotification, this, now));
}

void TrackBar::setValueInt(int32_t value, ControlEvent* event, uint8_t thumb)
{
    setValue(float(value), event, thumb);
}

void TrackBar::setMinGap(float gap, ControlEvent* event)
{
    if (std::isnan(gap))
        return;
    // A gap wider than the range, or below 0, would put a thumb outside the range or the
    // thumbs out of order: it is held to [0, maximum - minimum].
    const double span = std::max(double(m_maximum) - m_minimum, 0.0);
    m_minGap = float(std::clamp(double(gap), 0.0, span));
    // Thumbs that are too close are parted by moving the high one up by the whole gap. In a range
    // of 0 to 100 with a gap of 10, 40 and 45 become 40 and 55, while 95 and 98 become 90 and 100.
    if (m_high - m_low < m_minGap)
        setValue(m_high + m_minGap, event, HighThumb);
}

// Gives the thumb's left edge, not its centre. With the origin at 10, a width of 220, a handle of
// 20 and a range of 0 to 100, the value 25 lies at 10 + 25 * 200 / 100 = 60.
int32_t TrackBar::valueToPosition(uint8_t thumb) const
{
    const double span = double(m_maximum) - m_minimum;
    const double track = double(width()) - m_handleWidth;
    if (span <= 0 || track <= 0)
        return origin().x;
    const double v = thumb == HighThumb ? m_high : m_low;
    return trackClamp(double(origin().x) + (v - m_minimum) * track / span);
}

// Takes x as the thumb's centre, hence the half handle: in the bar of valueToPosition's example,
// 70 gives back 25. The result is not clamped; setValue does that for the callers here.
float TrackBar::positionToValue(int32_t x) const
{
    const double span = double(m_maximum) - m_minimum;
    const double track = double(width()) - m_handleWidth;
    if (span <= 0 || track <= 0)
        return float(m_minimum);
    return float(m_minimum + (double(x) - origin().x - m_handleWidth / 2) * span / track);
}

bool TrackBar::getPressArea(gfx::Rect& area) const
{
    const int64_t m = 15 * int64_t(uiScale());
    const gfx::Rect r = getRect();
    area = gfx::Rect{trackClamp(r.minX - m), trackClamp(r.minY - m), trackClamp(r.maxX + m), trackClamp(r.maxY + m)};
    return true;
}

// A drag under way is undone whichever way the state is set. With no event passed, putting the
// value back is not reported.
void TrackBar::setDisabled(bool disabled)
{
    Control::setDisabled(disabled);
    cancelDrag(nullptr);
}

void TrackBar::cancelDrag(ControlEvent* event)
{
    if (!m_dragging)
        return;
    setValue(m_startValue, event, m_activeThumb);
    m_dragging = 0;
}

// Both thumbs are compared with their values at the press, because the gap can push the other one:
// with no gap, dragging low from 40 to 60 past a high of 55 commits both.
void TrackBar::commit(int32_t x, ControlEvent* event)
{
    setValue(positionToValue(x), event, m_activeThumb);
    if (lowValue() != m_pressLow)
        valueCommitted(LowThumb);
    if (m_rangeMode && highValue() != m_pressHigh)
        valueCommitted(HighThumb);
}

void TrackBar::onPress(ControlEvent& event)
{
    const int64_t x = event.point.x;
    const int64_t pl = valueToPosition(LowThumb);
    const int64_t ph = valueToPosition(HighThumb);
    const int64_t w = m_handleWidth;
    const int64_t m = 15 * int64_t(uiScale());
    const bool onLow = x >= pl - m && x <= pl + w + m;
    const bool onHigh = m_rangeMode && x >= ph - m && x <= ph + w + m;
    // Every press begins without a captured move, so the tap after a press away from the
    // thumbs still moves the active thumb, also after an earlier drag.
    m_captured = 0;
    if (!onLow && !onHigh)
        return;
    const float v = positionToValue(event.point.x);
    m_dragging = 1;
    m_captured = 0;
    // A press inside both thumbs matches neither branch and keeps the active thumb, the one
    // paintThumbs draws on top. Otherwise the nearer centre wins, and equal distances go to the
    // low thumb.
    if (!m_rangeMode) {
        m_activeThumb = LowThumb;
    } else if (x < pl || x > pl + w || x < ph || x > ph + w) {
        // Thumbs in one place are told apart by the side of their centre the press is on.
        const bool highNearer = pl == ph ? x > pl + w / 2 : std::llabs(x - ph - w / 2) < std::llabs(x - pl - w / 2);
        m_activeThumb = highNearer ? HighThumb : LowThumb;
    }
    // Recorded before setValue moves the thumb: commit compares against these values and
    // cancelDrag returns to m_startValue.
    m_pressLow = lowValue();
    if (m_rangeMode)
        m_pressHigh = highValue();
    m_startValue = valueOf(m_activeThumb);
    setValue(v, &event, m_activeThumb);
    event.handled = 1;
}

void TrackBar::onMove(ControlEvent& event)
{
    if (isDisabled() || !m_dragging)
        return;
    // Only the first move has to lie inside the press area. Once captured, the drag follows the
    // pointer anywhere; a first move outside ends it and restores the value.
    if (!m_captured) {
        gfx::Rect area;
        getPressArea(area);
        if (!gfx::Rect::containsHalfOpen(area, event.currentPoint)) {
            cancelDrag(&event);
            return;
        }
        m_captured = 1;
    }
    if (m_handleWidth <= width()) {
        setValue(positionToValue(event.currentPoint.x), &event, m_activeThumb);
        event.handled = 1;
    }
}

void TrackBar::onRelease(ControlEvent& event)
{
    // m_captured stays set after a drag, so that the click that follows does not commit a second
    // time. The next press clears it.
    if (!m_captured)
        cancelDrag(&event);
    else
        commit(event.point.x, &event);
    m_dragging = 0;
}

void TrackBar::onClick(ControlEvent& event)
{
    if (hitTest(event.point) && !event.feedbackGiven) {
        event.feedbackGiven = 1;
        SoundControl::onControlPressed();
    }
    event.handled = 1;
    if (!m_captured)
        commit(event.point.x, &event);
}

void TrackBar::onCommandKey(ControlEvent& event)
{
    switch (uint8_t(event.command >> 8)) {
    case commandLeft:
    case commandRight: {
        const int32_t step = uint8_t(event.command >> 8) == commandLeft ? -1 : 1;
        // Steps from the rounded value, so 4.6 goes right to 6. The sum is 64-bit because a step
        // at the int32_t limits would overflow.
        const int64_t target = int64_t(roundValue(valueOf(m_activeThumb))) + step;
        setValueInt(int32_t(std::clamp<int64_t>(target, INT32_MIN, INT32_MAX)), &event, m_activeThumb);
        event.handled = 1;
        valueCommitted(m_activeThumb);
        return;
    }
    // Up and down are marked handled only when they switch the thumb.
    case commandUp:
        if (m_activeThumb == HighThumb) {
            m_activeThumb = LowThumb;
            event.handled = 1;
        }
        return;
    case commandDown:
        if (m_activeThumb == LowThumb && m_rangeMode) {
            m_activeThumb = HighThumb;
            event.handled = 1;
        }
        return;
    default:
        return;
    }
}

void TrackBar::layout()
{
    readHandleSize();
    if (width() < 1) {
        m_selected.release();
        m_track.release();
        return;
    }
    const ImageKey& trackKey = namedImage(NamedImage::np_trackbox);
    SkinBox box(ImageSize{1, 1});
    imageKeyBox(m_cache, box, trackKey, {width(), std::max(height(), 1)});
    const ControlSize minimum = boxMinimumSize(m_cache, trackKey);
    int32_t w = width();
    // A picture that does not stretch is tiled: the bar keeps whole tiles. A tile width of 0
    // keeps the width (the picture is then drawn once).
    if ((box.stretchable & SkinBox::StretchX) == 0 && minimum.width > 0)
        w -= w % minimum.width;
    // The height comes from the picture, and the width may have shrunk: 205 with tiles of 10
    // becomes 200, and a bar narrower than one tile becomes 0 and gets no pictures.
    setSizeDirectly({w, minimum.height});
    Control::layout();
    if (w < 1 || minimum.height < 1) {
        m_selected.release();
        m_track.release();
        return;
    }
    // The pictures are drawn again for another size, or when the cache has dropped the
    // style's pictures since (a change of skin or of its day or night style).
    if (m_track && m_track.canvas()->width() == w && m_track.canvas()->height() == minimum.height &&
        m_renderedClears == m_cache.clearCount())
        return;
    m_renderedClears = m_cache.clearCount();
    m_track = ImageRef::adopt(new CachedImage(w, minimum.height));
    m_selected = ImageRef::adopt(new CachedImage(w, minimum.height));
    renderTrack(m_track, trackKey);
    renderTrack(m_selected, namedImage(NamedImage::np_trackbox_selected));
}

void TrackBar::renderTrack(ImageRef& picture, const ImageKey& image)
{
    os::Canvas& canvas = *picture.canvas();
    if (!canvas.isValid())
        return;
    SkinBox box(ImageSize{1, 1});
    imageKeyBox(m_cache, box, image, {canvas.width(), canvas.height()});
    canvas.fillRect(0, 0, canvas.width(), canvas.height(), 0);
    const int32_t tile = boxMinimumSize(m_cache, image).width;
    if ((box.stretchable & SkinBox::StretchX) == 0 && tile > 0) {
        // The tile width is this picture's own and may not divide the bar, whose width was fitted
        // to the plain track. The last tile then runs over the right edge.
        for (int64_t x = 0; x < canvas.width(); x += tile)
            drawImageKeyInRect(m_cache, canvas, {int32_t(x), 0, int32_t(x + tile), canvas.height()}, image, 255);
        return;
    }
    drawImageKeyInRect(m_cache, canvas, {0, 0, canvas.width(), canvas.height()}, image, 255);
}

void TrackBar::paint(os::Canvas& canvas)
{
    if (!m_track)
        return;
    m_track.canvas()->bitmap().drawTo(canvas, origin(), 255, true);
    paintThumbs(canvas);
}

void TrackBar::paintThumbs(os::Canvas& canvas)
{
    ImageKey lowKey = namedImage(NamedImage::ds_track_handle);
    ImageKey highKey = lowKey;
    if (isDisabled()) {
        lowKey.effect = ImageKey::Effect::Grey;
        highKey.effect = ImageKey::Effect::Grey;
    } else if (m_dragging || (isFocused() && isHighlighted())) {
        (m_activeThumb == HighThumb ? highKey : lowKey) = namedImage(NamedImage::ds_track_handle_p);
    }
    const int32_t y = trackClamp(double(origin().y) + (double(height()) - m_handleHeight) / 2);
    const int32_t lowX = valueToPosition(LowThumb);
    const int32_t half = m_handleWidth / 2;
    // Needs the pictures from layout. Paint tests m_track alone, which is enough because layout
    // makes and releases the two together.
    const os::Bitmap& selected = m_selected.canvas()->bitmap();
    ImageRef lowPicture = m_cache.get(lowKey);
    if (!m_rangeMode) {
        const int32_t right = trackClamp(double(lowX) + half);
        if (right > origin().x)
            selected.drawRectTo(canvas, {origin().x, origin().y, right, origin().y + height()}, {0, 0}, 255, true);
        if (lowPicture)
            lowPicture.canvas()->bitmap().drawTo(canvas, {lowX, y}, 255, true);
        return;
    }
    const int32_t highX = valueToPosition(HighThumb);
    const int32_t from = trackClamp(double(lowX) + half);
    const int32_t to = trackClamp(double(highX) + half);
    // The source offset keeps the selected picture in line with the track: with the origin at 10,
    // a part starting at 70 is taken from 60 on.
    if (to > from)
        selected.drawRectTo(canvas, {from, origin().y, to, origin().y + height()}, {from - origin().x, 0}, 255, true);
    ImageRef highPicture = m_cache.get(highKey);
    const auto draw = [&](const ImageRef& picture, int32_t x) {
        if (picture)
            picture.canvas()->bitmap().drawTo(canvas, {x, y}, 255, true);
    };
    // The active thumb goes last, so it covers the other where they overlap.
    if (m_activeThumb == HighThumb) {
        draw(lowPicture, lowX);
        draw(highPicture, highX);
    } else {
        draw(highPicture, highX);
        draw(lowPicture, lowX);
    }
}

}  // namespace ui
