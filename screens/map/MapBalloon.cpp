#include "screens/map/MapBalloon.h"

#include "gfx/Canvas.h"
#include "os/sys/ApplicationLink.h"
#include "os/text/Format.h"
#include "os/text/Translator.h"
#include "render/painter/MapPainter.h"
#include "render/view/MapView.h"
#include "screens/roadevents/RoadEventTypes.h"
#include "skin/SkinStyle.h"
#include "skin/text/Font.h"
#include "ui/controls/ControlEvent.h"
#include "ui/settings/Settings.h"
#include "ui/widgets/MenuButtonList.h"

#include <algorithm>

namespace {

// The body's font in the style's table, its padding and colours.
constexpr uint32_t balloonFont = 21;
constexpr int32_t balloonPadding = 6;
constexpr uint32_t balloonFill = 0xFFFFFFFF;
constexpr uint32_t balloonFrame = 0xFF606060;
constexpr uint32_t balloonText = 0xFF000000;
constexpr uint32_t buttonFill = 0xFFE8E8E8;
constexpr uint32_t buttonPressedFill = 0xFFB0B0B0;
// Without a style font: a line of this many pixels, characters of this width.
constexpr int32_t fallbackLineHeight = 16;
constexpr int32_t fallbackCharWidth = 8;

Font* balloonBodyFont()
{
    const os::RefPtr<SkinStyle> style = SkinStyle::current();
    Font* font = style ? style->font(balloonFont) : nullptr;
    return font && font->hasSize() ? font : nullptr;
}

int32_t widthOf(Font* font, const os::String& text)
{
    if (!font)
        return int32_t(std::min<uint32_t>(text.length(), 4096)) * fallbackCharWidth;
    return font->measureText(text.c_str(), text.length(), true).width;
}

int32_t lineHeightOf(Font* font)
{
    if (!font)
        return fallbackLineHeight;
    return std::max(font->measureText(u"Ag", 2, true).height, 1);
}

// The words of the text wrapped into lines of at most width pixels, up to the limit; a
// word wider than a line is cut at the line's end.
void wrapLines(Font* font, const os::String& text, int32_t width, uint32_t limit, os::Vector<os::String>& lines)
{
    lines.resize(0);
    os::String line;
    auto flush = [&] {
        if (lines.size() < limit)
            lines.push_back(line);
        line = os::String();
    };
    const uint32_t n = text.length();
    const os::Char* chars = text.c_str();
    uint32_t at = 0;
    while (at < n && lines.size() < limit) {
        const os::Char c = chars[at];
        if (c == u'\n') {
            flush();
            ++at;
            continue;
        }
        uint32_t end = at;
        while (end < n && chars[end] != u' ' && chars[end] != u'\n')
            ++end;
        os::String word = text.substr(at, end - at);
        os::String candidate = line;
        if (!candidate.isEmpty())
            candidate.append(u' ');
        candidate.append(word);
        if (widthOf(font, candidate) <= width || line.isEmpty()) {
            line = candidate;
            // A single word too wide for the line: cut it.
            while (widthOf(font, line) > width && line.length() > 1)
                line = line.substr(0, line.length() - 1);
        } else {
            flush();
            continue;
        }
        at = end;
        while (at < n && chars[at] == u' ')
            ++at;
    }
    if (!line.isEmpty() && lines.size() < limit)
        lines.push_back(line);
}

}  // namespace

os::String roadEventText(const cache::RoadEventInfo& event, int64_t now)
{
    os::Translator& translator = os::Translator::instance();
    os::String text = roadevents::roadEventTypeShortName(event.kind);
    text.append(u", ");
    text.append(roadEventAge(now, event.time));
    const os::String lanes = event.lanesText(translator);
    if (!lanes.isEmpty()) {
        text.append(u'\n');
        text.append(lanes);
    }
    if (!event.description.isEmpty()) {
        text.append(u'\n');
        text.append(event.description);
    }
    return text;
}

BalloonPlacement placeBalloon(const gfx::Point& anchor, int32_t width, int32_t height, int32_t viewWidth,
                              int32_t tailWidth)
{
    BalloonPlacement out;
    const int64_t W = std::max(width, 0), H = std::max(height, 0), w = viewWidth, T = std::max(tailWidth, 0) / 2;
    const int64_t px = anchor.x;
    int64_t x = 0, tail = 0;
    if (px < W / 2) {
        tail = std::max<int64_t>(px - T, 0);
        x = 0;
        if (px < T) {
            x = px - T;
            out.fits = false;
        }
    } else if (px > w - W / 2) {
        tail = std::min<int64_t>(W - (w - px) - T, W);
        x = w - W;
        if (px > w - T) {
            x = px - (W - T);
            out.fits = false;
        }
    } else {
        x = px - W / 2;
        tail = W / 2 - T;
    }
    const int64_t y = int64_t(anchor.y) - H;
    if (y < 0)
        out.fits = false;
    out.x = int32_t(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX));
    out.y = int32_t(std::clamp<int64_t>(y, INT32_MIN, INT32_MAX));
    out.tailOffset = int32_t(std::clamp<int64_t>(tail, INT32_MIN, INT32_MAX));
    return out;
}

os::String roadEventAge(int64_t now, int64_t created)
{
    const int64_t age = created < now ? now - created : 0;
    const int64_t minutes = std::max<int64_t>(age / 60, 1);
    const int64_t hours = minutes / 60, days = hours / 24, weeks = days / 7;
    os::Translator& translator = os::Translator::instance();
    os::String format;
    int64_t count = minutes;
    if (weeks != 0) {
        format = translator.translatePlural(u"one week", u"%d weeks", int32_t(std::min<int64_t>(weeks, INT32_MAX)));
        count = weeks;
    } else if (days != 0) {
        format = translator.translatePlural(u"one day", u"%d days", int32_t(days));
        count = days;
    } else if (hours != 0) {
        format = translator.translatePlural(u"one hour", u"%d hours", int32_t(hours));
        count = hours;
    } else {
        format = translator.translate(u"%d min.");
    }
    // The catalogue's text is the format; the count is a checked integer argument.
    os::Char buffer[256];
    if (os::formatWide(buffer, 256, format.c_str(), int32_t(std::min<int64_t>(count, INT32_MAX))) < 0)
        return format;
    return os::String(buffer);
}

MapBalloon::MapBalloon(const gfx::Point& anchor, const MapView& view, int32_t viewWidth)
    : ui::Control(nullptr, 0)
    , m_anchor(anchor)
    , m_viewWidth(viewWidth)
{
    m_anchorPixel = view.mapToScreen(anchor);
}

void MapBalloon::setText(const os::String& text)
{
    Font* font = balloonBodyFont();
    // The body takes at most two thirds of the view.
    const int32_t maxWidth =
        std::max(int32_t(int64_t(m_viewWidth) * 2 / 3) - buttonsWidth() - 2 * balloonPadding, 1);
    wrapLines(font, text, maxWidth, maxLines, m_lines);
    int32_t widest = 0;
    for (const os::String& line : m_lines)
        widest = std::max(widest, widthOf(font, line));
    m_bodyWidth = std::max(widest + 2 * balloonPadding, tailWidth + 2 * balloonPadding) + buttonsWidth();
    m_bodyHeight = int32_t(std::max<uint32_t>(m_lines.size(), 1)) * lineHeightOf(font) + 2 * balloonPadding;
    place();
}

void MapBalloon::setButtons(bool left, bool right)
{
    m_leftWidth = left ? buttonWidth : 0;
    m_rightWidth = right ? buttonWidth : 0;
}

bool MapBalloon::partAt(const gfx::Point& point, uint16_t& command) const
{
    const gfx::Rect r = getRect();
    if (point.x < r.minX || point.x >= r.minX + m_bodyWidth || point.y < r.minY || point.y >= r.minY + m_bodyHeight)
        return false;
    const int32_t x = point.x - r.minX;
    if (x < m_leftWidth)
        command = leftCommand();
    else if (x >= m_bodyWidth - m_rightWidth)
        command = rightCommand();
    else
        command = bodyCommand();
    return true;
}

void MapBalloon::onPress(ui::ControlEvent& event)
{
    uint16_t command = 0;
    if (!event.hasPoint || partAt(event.point, command)) {
        m_pressedPart = event.hasPoint ? event.point : gfx::Point{-1, -1};
        event.handled = 1;
        os::requestRedraw(false);
    }
}

void MapBalloon::onRelease(ui::ControlEvent& event)
{
    m_pressedPart = gfx::Point{-1, -1};
    event.handled = 1;
    os::requestRedraw(false);
}

void MapBalloon::onClick(ui::ControlEvent& event)
{
    uint16_t command = 0;
    if (!partAt(event.point, command))
        return;
    event.handled = 1;
    // attach plays the press sound unless the event already has.
    event.attach(new ui::MenuCommandNotification(partNotification, this, command));
}

void MapBalloon::place()
{
    const BalloonPlacement p = placeBalloon(m_anchorPixel, m_bodyWidth, m_bodyHeight + tailHeight, m_viewWidth,
                                            tailWidth);
    m_fits = p.fits;
    m_tailOffset = p.tailOffset;
    gfx::Point origin{p.x, p.y};
    if (ui::Control* layer = parent()) {
        const gfx::Rect area = layer->getRect();
        origin.x += area.minX;
        origin.y += area.minY;
    }
    m_placing = true;
    setBounds(origin, ui::ControlSize{m_bodyWidth, m_bodyHeight + tailHeight});
    m_placing = false;
}

void MapBalloon::layout()
{
    // Setting the bounds lays the balloon out again: the place is computed once.
    if (!m_placing)
        place();
    ui::Control::layout();
}

gfx::Point MapBalloon::tailTip() const
{
    const gfx::Rect r = getRect();
    return {r.minX + m_tailOffset + tailWidth / 2, r.maxY};
}

void MapBalloon::updatePosition(const MapView& view, int32_t viewWidth, int32_t viewHeight)
{
    gfx::Rect visible;
    visible.setEmpty();
    view.visibleMapRect(ScreenSize{viewWidth, viewHeight}, visible);
    setHidden(!view.isPointVisible(visible, m_anchor));
    if (isHidden())
        return;
    const gfx::Point pixel = view.mapToScreen(m_anchor);
    if (pixel == m_anchorPixel && viewWidth == m_viewWidth)
        return;
    m_anchorPixel = pixel;
    m_viewWidth = viewWidth;
    place();
}

void MapBalloon::paint(os::Canvas& canvas)
{
    const gfx::Rect r = getRect();
    const int32_t bodyBottom = r.minY + m_bodyHeight;
    canvas.fillRect(r.minX, r.minY, m_bodyWidth, m_bodyHeight, balloonFill);
    // The buttons beside the body, darker while pressed.
    auto button = [&](int32_t left, int32_t width) {
        if (width <= 0)
            return;
        const bool pressed = m_pressedPart.x >= left && m_pressedPart.x < left + width &&
                             m_pressedPart.y >= r.minY && m_pressedPart.y < bodyBottom;
        canvas.fillRect(left, r.minY, width, m_bodyHeight, pressed ? buttonPressedFill : buttonFill);
        canvas.drawFrame(gfx::Rect{left, r.minY, left + width, bodyBottom}, balloonFrame, 1);
    };
    button(r.minX, m_leftWidth);
    button(r.minX + m_bodyWidth - m_rightWidth, m_rightWidth);
    canvas.drawFrame(gfx::Rect{r.minX, r.minY, r.minX + m_bodyWidth, bodyBottom}, balloonFrame, 1);
    // The tail: a triangle narrowing to its tip at the anchor.
    const int32_t left = r.minX + m_tailOffset;
    for (int32_t row = 0; row < tailHeight; ++row) {
        const int32_t inset = (tailWidth / 2) * row / tailHeight;
        const int32_t x1 = left + inset, x2 = left + tailWidth - inset;
        if (x2 > x1)
            canvas.fillRect(x1, bodyBottom + row, x2 - x1, 1, balloonFill);
    }
    Font* font = balloonBodyFont();
    if (!font)
        return;
    const int32_t lineHeight = lineHeightOf(font);
    int32_t y = r.minY + balloonPadding;
    for (const os::String& line : m_lines) {
        const gfx::Rect box{r.minX + m_leftWidth + balloonPadding, y,
                            r.minX + m_bodyWidth - m_rightWidth - balloonPadding, y + lineHeight};
        font->drawTextInRectPlain(canvas, line.c_str(), line.length(), box, 0, balloonText);
        y += lineHeight;
    }
}

PlaceBalloon::PlaceBalloon(const PlaceRecord& place, bool fixedAnchor, const render::MapPainter* painter,
                           const MapView& view, int32_t viewWidth)
    : MapBalloon(place.position, view, viewWidth)
    , m_place(place)
    , m_fixedAnchor(fixedAnchor)
    , m_painter(painter)
{
    // Objects of the kinds 0 to 4 have an icon button; the arrow is always there.
    setButtons(place.objectKind <= 4, true);
    setText(bodyText(place));
}

os::String PlaceBalloon::bodyText(const PlaceRecord& place)
{
    const bool streetFirst = Settings::instance().OptionPA_StreetAddressFormat.get() != 0;
    os::String address;
    PlaceRecord::composeDescription(os::String(), os::String(), place.street, place.house, streetFirst, address);
    os::String second = !address.isEmpty() ? address : place.description;
    os::String text = place.name;
    if (text.isEmpty())
        return second;
    if (!second.isEmpty() && !second.startsWith(text)) {
        text.append(u'\n');
        text.append(second);
    }
    return text;
}

void PlaceBalloon::updatePosition(const MapView& view, int32_t viewWidth, int32_t viewHeight)
{
    gfx::Rect symbol;
    if (!m_fixedAnchor && m_painter && m_painter->selectedLabelRect(symbol) && !symbol.isEmpty())
        m_anchor = view.screenToMap(gfx::Point{symbol.minX + (symbol.maxX - symbol.minX) / 2, symbol.minY});
    MapBalloon::updatePosition(view, viewWidth, viewHeight);
}

RoadEventBalloon::RoadEventBalloon(const cache::RoadEventInfo& event, const gfx::Point& anchor, const MapView& view,
                                   int32_t viewWidth, int64_t now)
    : MapBalloon(anchor, view, viewWidth)
    , m_event(event)
{
    setText(roadEventText(event, now));
}

os::String friendBalloonText(const FriendSnapshot& friendInfo)
{
    os::Translator& translator = os::Translator::instance();
    os::String text = friendInfo.name;
    text.append(u'\n');
    text.append(translator.translate(friendInfo.online ? u"online" : u"offline", u"Friends"));
    return text;
}

FriendBalloon::FriendBalloon(const FriendSnapshot& friendInfo, uint32_t listFlag, const MapView& view,
                             int32_t viewWidth)
    : MapBalloon(friendInfo.position, view, viewWidth)
    , m_friend(friendInfo)
    , m_listFlag(listFlag)
{
    setText(friendBalloonText(friendInfo));
}

void FriendBalloon::refresh(const FriendSnapshot& friendInfo, const MapView& view)
{
    m_friend = friendInfo;
    m_anchor = friendInfo.position;
    m_anchorPixel = view.mapToScreen(m_anchor);
    setText(friendBalloonText(friendInfo));
}
