/*
 * Builds, places and repaints the balloons that stand over a point of the map for places, road
 * events and friends. A derived balloon composes its text and icon button and passes them to
 * MapBalloon::build, which adds the tail and calls place. From then on place does all the
 * geometry: it lets the body wrap its text, asks placeBalloon for the position and sets out the
 * parts side by side above the tail. A moved map comes in through updatePosition, and a click on a
 * part leaves through handleEvent as a menu command.
 */
#include "screens/map/MapBalloon.h"

#include "gfx/Canvas.h"
#include "os/sys/ApplicationLink.h"
#include "os/text/Format.h"
#include "os/text/Translator.h"
#include "render/painter/AreaStyles.h"
#include "render/painter/MapPainter.h"
#include "render/style/StyleLookups.h"
#include "render/view/MapView.h"
#include "screens/friends/FriendMarker.h"
#include "screens/roadevents/RoadEventTypes.h"
#include "skin/SkinStyle.h"
#include "skin/images/ImageCache.h"
#include "skin/images/ImageNameRegistry.h"
#include "skin/images/SkinDrawing.h"
#include "skin/text/Font.h"
#include "skin/text/ItemTexts.h"
#include "ui/controls/ControlEvent.h"
#include "ui/lists/WaypointSymbolList.h"
#include "ui/settings/Settings.h"
#include "ui/widgets/ImageControls.h"
#include "ui/widgets/MenuButtonList.h"

#include <algorithm>

namespace {

// Without a style font: a line of this many pixels, characters of this width.
constexpr int32_t fallbackLineHeight = 16;
// These fallbacks keep the layout working without a font, although BalloonTextBody::paint then
// draws no text.
constexpr int32_t fallbackCharWidth = 8;
// The object types whose areas are buildings: their balloons show the building picture.
constexpr uint16_t buildingTypes[] = {6, 19, 108, 109, 110, 111};

Font* balloonBodyFont()
{
    const os::RefPtr<SkinStyle> style = SkinStyle::current();
    Font* font = style ? style->font(BalloonTextBody::fontIndex) : nullptr;
    // A font without a size counts as no font, which sends the measuring helpers to their
    // fallbacks.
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
    // The two letters reach above and below the baseline. The minimum of 1 keeps a line from
    // having no height.
    return std::max(font->measureText(u"Ag", 2, true).height, 1);
}

// The words of the text wrapped into lines of at most width pixels, up to the limit; a
// word wider than a line is cut at the line's end.
void wrapLines(Font* font, const os::String& text, int32_t width, uint32_t limit, os::Vector<os::String>& lines)
{
    // The caller's vector is reused from one layout to the next, so the old lines go first.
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
            // A newline closes the line even when it is empty, so two in a row leave a blank line.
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
        // With 8-pixel characters and a width of 80, "north gate road" puts "north gate" (80) on
        // the first line and "road" on the second. An empty line accepts any word, so a word sent
        // round again after a flush is taken and the loop moves on.
        if (widthOf(font, candidate) <= width || line.isEmpty()) {
            line = candidate;
            // A single word too wide for the line: cut it to the longest start that fits
            // (one unit at least). A start is never narrower than a shorter one, so a
            // halving search finds it with a few measurements even for a name of thousands
            // of letters.
            if (widthOf(font, line) > width && line.length() > 1) {
                uint32_t fits = 1;
                uint32_t longest = line.length() - 1;
                while (fits < longest) {
                    // Rounding up makes fits grow on each success; rounded down, fits 10 and
                    // longest 11 would repeat 10 without end. For 25 letters of 8 pixels in a
                    // width of 80 the tries are 13, 7, 10 and 11, and 10 letters stay.
                    const uint32_t mid = fits + (longest - fits + 1) / 2;
                    if (widthOf(font, line.substr(0, mid)) <= width)
                        fits = mid;
                    else
                        longest = mid - 1;
                }
                // The rest of the word is dropped, not carried to the next line, because at moves
                // past the whole word below.
                line = line.substr(0, fits);
            }
        } else {
            flush();
            // at has not moved, so the same word is tried again on the fresh line.
            continue;
        }
        at = end;
        // A run of spaces is skipped whole; the single space between words comes from the
        // candidate above.
        while (at < n && chars[at] == u' ')
            ++at;
    }
    if (!line.isEmpty() && lines.size() < limit)
        lines.push_back(line);
}

// The content area of a button's picture at its size.
gfx::Rect paddedRect(const ui::Button& button)
{
    SkinBox box;
    button.getBackgroundImage(box);
    gfx::Rect rect = button.getRect();
    // A box without a state mode has no padding to apply, so the whole button rectangle is the
    // content area.
    if (box.stateMode != SkinBox::StateModeNone)
        box.applyPadding(rect, 0);
    return rect;
}

bool isBuildingType(uint16_t type)
{
    return std::find(std::begin(buildingTypes), std::end(buildingTypes), type) != std::end(buildingTypes);
}

}  // namespace

// The kind and age share the first line. Lanes and description each get a line of their own, and
// an empty one adds no newline, so no blank line appears.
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

// Centres the balloon over the anchor and, near a side of the view, slides it back inside while
// the tail moves along it. Take a balloon of 200, a view of 480 and a tail of 20. An anchor at 240
// gives x 140 and tail 90; at 50 it gives x 0 and tail 40; at 450 it gives x 280 and tail 160. In
// each case x + tail + 10 is the anchor again.
BalloonPlacement placeBalloon(const gfx::Point& anchor, int32_t width, int32_t height, int32_t viewWidth,
                              int32_t tailWidth)
{
    BalloonPlacement out;
    // T is half the tail's width. The 64-bit sums keep an anchor far outside the view from
    // overflowing before the results are clamped.
    const int64_t W = std::max(width, 0), H = std::max(height, 0), w = viewWidth, T = std::max(tailWidth, 0) / 2;
    const int64_t px = anchor.x;
    int64_t x = 0, tail = 0;
    if (px < W / 2) {
        tail = std::max<int64_t>(px - T, 0);
        x = 0;
        // Closer to the edge than half a tail, the balloon itself must stick out: an anchor at 5
        // gives x -5 and tail 0, and the balloon is reported as not fitting.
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
    // The height includes the tail, so the bottom edge lies on the anchor. A balloon reaching
    // above the view's top does not fit.
    const int64_t y = int64_t(anchor.y) - H;
    if (y < 0)
        out.fits = false;
    out.x = int32_t(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX));
    out.y = int32_t(std::clamp<int64_t>(y, INT32_MIN, INT32_MAX));
    out.tailOffset = int32_t(std::clamp<int64_t>(tail, INT32_MIN, INT32_MAX));
    return out;
}

// Gives the age in its largest whole unit, rounded down: 7200 seconds are 2 hours, and 10 days are
// one week. A creation time in the future counts as age 0, and anything below a minute is shown as
// 1 minute.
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
    // The singular forms have no placeholder, so the count goes unused there. If formatting fails,
    // the unformatted text is returned instead.
    if (os::formatWide(buffer, 256, format.c_str(), int32_t(std::min<int64_t>(count, INT32_MAX))) < 0)
        return format;
    return os::String(buffer);
}

BalloonTextBody::BalloonTextBody(ImageCache& images, const os::String& text)
    : ui::PanelButtonBase(nullptr, images, namedImage(NamedImage::np_event_message_body),
                          namedImage(NamedImage::np_event_message_body_p), namedImage(NamedImage::np_event_message_body))
    , m_text(text)
{
    // A first limit from the current font; setBounds works it out again, since the style's font
    // may have changed by then.
    m_maxHeight = int32_t(maxLines) * lineHeightOf(balloonBodyFont());
}

BalloonTextBody* BalloonTextBody::forPlace(ImageCache& images, const PlaceRecord& place, bool streetFirst)
{
    return new BalloonTextBody(images, PlaceBalloon::bodyText(place, streetFirst));
}

BalloonTextBody* BalloonTextBody::forRoadEvent(ImageCache& images, const cache::RoadEventInfo& event, int64_t now)
{
    return new BalloonTextBody(images, roadEventText(event, now));
}

void BalloonTextBody::setText(const os::String& text)
{
    m_text = text;
    // Setting the bounds is what wraps the text again. The size passed is ignored, and an
    // enclosing balloon must be placed afresh because the body may have grown or shrunk.
    setBounds(origin(), size());
}

void BalloonTextBody::setMaxWidth(int32_t width)
{
    m_maxWidth = std::max(width, 1);
    setBounds(origin(), size());
}

// The body sizes itself from its text and takes only the origin from the caller. With a maximum
// width of 200 and side paddings of 20 the text wraps at 180; if its widest line is 150, the body
// becomes 170 wide.
void BalloonTextBody::setBounds(gfx::Point origin, ui::ControlSize)
{
    Font* font = balloonBodyFont();
    const int32_t lineHeight = lineHeightOf(font);
    m_maxHeight = int32_t(maxLines) * lineHeight;
    SkinBox natural;
    // The final size is not known yet, so the box is asked for at a token size, just to read its
    // paddings.
    imageKeyBox(cache(), natural, normalImage(), {1, 1});
    const bool padded = natural.stateMode != SkinBox::StateModeNone;
    const int32_t across = padded ? natural.horizontalPadding(0) : 0;
    const int32_t down = padded ? natural.verticalPadding(0) : 0;
    // The paddings count in the maximum width: the balloon never takes more than its share
    // of the view.
    const int32_t textWidth = std::max(m_maxWidth - across, 1);
    wrapLines(font, m_text, textWidth, maxLines, m_lines);
    int32_t widest = 0;
    for (const os::String& line : m_lines)
        widest = std::max(widest, widthOf(font, line));
    // An empty text still takes the height of one line, so the body does not collapse.
    const int32_t textHeight = std::min(int32_t(std::max<uint32_t>(m_lines.size(), 1)) * lineHeight, m_maxHeight);
    ui::ImagePanel::setBounds(origin, ui::ControlSize{std::min(widest, textWidth) + across, textHeight + down});
}

void BalloonTextBody::paint(os::Canvas& canvas)
{
    ui::ImagePanel::paint(canvas);
    Font* font = balloonBodyFont();
    if (!font)
        return;
    gfx::Rect content = getRect();
    const SkinBox& skinBox = box();
    uint32_t colour = 0;
    if (skinBox.stateMode != SkinBox::StateModeNone) {
        skinBox.applyPadding(content, 0);
        colour = skinBox.colours[0].corner;
    }
    // Colour 0 stands for none given by the box: the style's colour is used, or opaque black
    // without a style.
    if (colour == 0)
        colour = SkinStyle::hasCurrent() ? uint32_t(SkinStyle::currentColour()) : 0xFF000000u;
    const int32_t lineHeight = lineHeightOf(font);
    // The lines in the middle of the content area, which the picture's minimum height may
    // make taller than they are.
    const int32_t shown = std::min(int32_t(m_lines.size()) * lineHeight, m_maxHeight);
    // Two lines of 16 in a content height of 60 start 14 pixels down. Text taller than the content
    // starts at its top, not above it.
    int32_t y = content.minY + std::max((content.height() - shown) / 2, 0);
    for (const os::String& line : m_lines) {
        if (y + lineHeight > content.minY + m_maxHeight)
            break;
        const gfx::Rect lineBox{content.minX, y, content.maxX, y + lineHeight};
        font->drawTextInRectPlain(canvas, line.c_str(), line.length(), lineBox, 0, colour);
        y += lineHeight;
    }
}

// The kind decides the picture once, here. Kind 4 reads the symbol as a waypoint symbol, whereas
// paint passes the same number to the type icon source when showsTypeIcon holds.
PlaceIconButton::PlaceIconButton(ImageCache& images, uint32_t placeKind, uint16_t symbol)
    : ui::Button(nullptr, images, os::String(), namedImage(NamedImage::np_poi_balloon_icon),
                 &namedImage(NamedImage::np_poi_balloon_icon_p), 0)
    , m_placeKind(placeKind)
    , m_symbol(symbol)
{
    switch (placeKind) {
    case 2:
        m_picture = namedImage(NamedImage::poi_building);
        m_hasPicture = true;
        break;
    case 3:
        m_picture = namedImage(NamedImage::poi_crossroad);
        m_hasPicture = true;
        break;
    case 4:
        ui::waypointSymbolPicture(symbol, m_picture);
        m_hasPicture = true;
        break;
    default:
        break;
    }
}

void PlaceIconButton::paint(os::Canvas& canvas)
{
    ui::Button::paint(canvas);
    const gfx::Rect area = paddedRect(*this);
    auto centred = [&](ui::ControlSize size) {
        return gfx::Point{area.minX + (area.width() - size.width) / 2, area.minY + (area.height() - size.height) / 2};
    };
    if (showsTypeIcon()) {
        const os::RefPtr<SkinStyle> style = SkinStyle::current();
        const IconSize size = style ? style->pointIconSizeOf() : IconSize{};
        const gfx::Point at = centred(ui::ControlSize{size.width, size.height});
        // Without a style, or when the source draws no icon for the type, the button falls through
        // to the unknown-place picture and does not stay blank.
        if (style && listIconSource().drawTypeIcon(canvas, at.x, at.y, m_symbol))
            return;
        const ImageKey& unknown = namedImage(NamedImage::poi_unknown);
        ui::drawPicture(cache(), canvas, unknown, centred(ui::pictureSize(cache(), unknown)));
        return;
    }
    if (m_hasPicture)
        ui::drawPicture(cache(), canvas, m_picture, centred(ui::pictureSize(cache(), m_picture)));
}

// The view is copied, so the sample keeps the view it was made with while the map's own view moves
// on.
LineSampleButton::LineSampleButton(ImageCache& images, uint16_t type, const MapView& view)
    : ui::Button(nullptr, images, os::String(), namedImage(NamedImage::np_poi_balloon_icon),
                 &namedImage(NamedImage::np_poi_balloon_icon_p), 0)
    , m_type(type)
    , m_view(new MapView(view))
{
}

LineSampleButton::~LineSampleButton() = default;

void LineSampleButton::paint(os::Canvas& canvas)
{
    ui::Button::paint(canvas);
    const os::RefPtr<SkinStyle> style = SkinStyle::current();
    const gfx::Rect area = paddedRect(*this);
    if (style && area.width() > 0 && area.height() > 0)
        render::drawLineSample(*style, *m_view, canvas, area.minX, area.minY, area.width(), area.height(), m_type);
}

AreaColourButton::AreaColourButton(ImageCache& images, uint16_t type)
    : ui::Button(nullptr, images, os::String(), namedImage(NamedImage::np_poi_balloon_icon),
                 &namedImage(NamedImage::np_poi_balloon_icon_p), 0)
    , m_type(type)
{
}

void AreaColourButton::paint(os::Canvas& canvas)
{
    ui::Button::paint(canvas);
    const os::RefPtr<SkinStyle> style = SkinStyle::current();
    const gfx::Rect area = paddedRect(*this);
    if (!style || area.width() <= 0 || area.height() <= 0)
        return;
    // For example 0x0080C040 is filled as 0xFF80C040, while 0x8080C040 keeps its alpha.
    const uint32_t colour = areaColour(*style, m_type);
    // A style colour without alpha is opaque.
    canvas.fillRect(area, (colour >> 24) == 0 ? colour | 0xFF000000u : colour);
}

AvatarButton::AvatarButton(ImageCache& images, uint32_t userId, bool online)
    : ui::Button(nullptr, images, os::String(), namedImage(NamedImage::np_friend_balloon_icon),
                 &namedImage(NamedImage::np_friend_balloon_icon_p), 0)
    , m_userId(userId)
    , m_online(online)
{
}

void AvatarButton::setUser(uint32_t userId, bool online)
{
    // paint makes the avatar key from these values each time, so storing them is enough for the
    // next paint to show the new user.
    m_userId = userId;
    m_online = online;
}

void AvatarButton::paint(os::Canvas& canvas)
{
    ui::Button::paint(canvas);
    const gfx::Rect area = paddedRect(*this);
    ImageKey avatar;
    ImageKey::initAvatar(avatar, m_userId, 1);
    gfx::Rect picture{area.minX, area.minY, area.minX, area.minY};
    // Called with an empty rectangle to learn the avatar's size, which is read back from it. The
    // second call draws: in an area 60 wide, an avatar of 48 starts 6 pixels in.
    friends::drawAvatar(canvas, cache(), picture, avatar, true, m_online, nullptr, false);
    const int32_t w = picture.width(), h = picture.height();
    picture = gfx::Rect{area.minX + (area.width() - w) / 2, area.minY + (area.height() - h) / 2, 0, 0};
    picture.maxX = picture.minX + w;
    picture.maxY = picture.minY + h;
    friends::drawAvatar(canvas, cache(), picture, avatar, false, m_online, nullptr, false);
}

// Chooses the left button by the kind of map object: an icon for 0, a line sample for 1, an area
// or its picture for 2 and 3, an empty button for 4. Any other kind gives null, which
// MapBalloon::build accepts as no button.
ui::Button* createPlaceIconButton(ImageCache& images, uint32_t objectKind, uint32_t placeKind, uint16_t symbol,
                                  const MapView& view)
{
    switch (objectKind) {
    case 0:
        return new PlaceIconButton(images, placeKind, symbol);
    case 1:
        return new LineSampleButton(images, symbol, view);
    case 2:
    case 3:
        // Tested before the colour patch, so a listed type without a place kind gets the building
        // picture of kind 2.
        if (placeKind == 0 && isBuildingType(symbol))
            return new PlaceIconButton(images, 2, symbol);
        if (placeKind == 2 || placeKind == 3)
            return new PlaceIconButton(images, placeKind, symbol);
        return new AreaColourButton(images, symbol);
    case 4:
        return new ui::Button(nullptr, images, os::String(), namedImage(NamedImage::np_poi_balloon_icon),
                              &namedImage(NamedImage::np_poi_balloon_icon_p), 0);
    default:
        return nullptr;
    }
}

// Sets the anchor alone. The derived constructor must call build before lines or setText is used,
// as both reach into the body without a check.
MapBalloon::MapBalloon(ImageCache& images, const gfx::Point& anchor, const MapView& view, int32_t viewWidth)
    : ui::Control(nullptr, 0)
    , m_anchor(anchor)
    , m_viewWidth(viewWidth)
    , m_cache(images)
{
    m_anchorPixel = view.mapToScreen(anchor);
}

void MapBalloon::build(BalloonTextBody* body, ui::Button* left, ui::Button* right)
{
    m_body = body;
    m_left = left;
    m_right = right;
    m_buttonsWidth = 0;
    for (ui::Button* button : {left, right}) {
        if (!button)
            continue;
        // The same picture widths are used again in place, so the sum matches the room the buttons
        // really take.
        m_buttonsWidth += ui::pictureSize(m_cache, button->normalImage()).width;
        // The buttons take the body's height.
        button->setAlignment(ui::Align::FillHeight);
        ui::Control::addChild(this, button);
    }
    ui::Control::addChild(this, body);
    m_tail = new ui::ImageControl(this, m_cache, namedImage(NamedImage::np_event_message_cursor));
    // Comes last because the placement needs the body, the buttons' width and the tail's size
    // together.
    place();
}

const os::Vector<os::String>& MapBalloon::lines() const
{
    return m_body->lines();
}

void MapBalloon::setText(const os::String& text)
{
    m_body->setText(text);
    // The new text may have changed the body's size, so the buttons, the tail and the balloon's
    // own position are worked out again.
    place();
}

// Right and bottom edges are outside, so a point on the border of two neighbouring parts belongs
// to one of them. The tail has no command: a point on it gives false and leaves the command
// untouched.
bool MapBalloon::partAt(const gfx::Point& point, uint16_t& command) const
{
    auto inside = [&](const ui::Control* part) {
        if (!part || part->isHidden())
            return false;
        const gfx::Rect r = part->getRect();
        return point.x >= r.minX && point.x < r.maxX && point.y >= r.minY && point.y < r.maxY;
    };
    if (inside(m_left))
        command = leftCommand();
    else if (inside(m_right))
        command = rightCommand();
    else if (inside(m_body))
        command = bodyCommand();
    else
        return false;
    return true;
}

void MapBalloon::handleEvent(ui::ControlEvent& event)
{
    ui::Control::handleEvent(event);
    // The base class's handling may have removed this balloon, so that is asked before any member
    // is read.
    if (event.wasRemoved(this) || !event.handled)
        return;
    const ui::ControlNotification* last = event.lastNotification();
    if (!last || last->code != ui::ControlNotification::clicked)
        return;
    uint16_t command = 0;
    // A balloon may lack a button, and its pointer is then null. Testing the sender first keeps a
    // null sender from matching it.
    if (last->sender && last->sender == m_right)
        command = rightCommand();
    else if (last->sender && last->sender == m_left)
        command = leftCommand();
    else if (last->sender && last->sender == m_body)
        command = bodyCommand();
    else
        return;
    // attach plays the press sound unless the event already has.
    event.attach(new ui::MenuCommandNotification(partNotification, this, command));
}

void MapBalloon::place()
{
    if (!m_body)
        return;
    m_fits = true;
    // The balloon may take two thirds of the view, buttons included: a view of 480 with 60 pixels
    // of buttons leaves the body 260. This must precede reading the body's size, which the
    // wrapping decides.
    m_body->setMaxWidth(std::max(int32_t(int64_t(m_viewWidth) * 2 / 3) - m_buttonsWidth, 1));
    const ui::ControlSize tailSize =
        m_tail ? ui::pictureSize(m_cache, namedImage(NamedImage::np_event_message_cursor)) : ui::ControlSize{};
    const int32_t bodyWidth = m_body->width(), bodyHeight = m_body->height();
    const int32_t W = bodyWidth + m_buttonsWidth, H = bodyHeight + tailSize.height;
    const BalloonPlacement p = placeBalloon(m_anchorPixel, W, H, m_viewWidth, tailSize.width);
    m_fits = p.fits;
    m_tailOffset = p.tailOffset;
    gfx::Point origin{p.x, p.y};
    // placeBalloon counts from the view's corner, while bounds are set in the parent's
    // coordinates, so the parent's corner is added.
    if (ui::Control* layer = parent()) {
        const gfx::Rect area = layer->getRect();
        origin.x += area.minX;
        origin.y += area.minY;
    }
    // Keeps layout from calling place again while the bounds below are being set.
    m_placing = true;
    ui::Control::setBounds(origin, ui::ControlSize{W, H});
    int32_t x = origin.x;
    if (m_left) {
        const int32_t w = ui::pictureSize(m_cache, m_left->normalImage()).width;
        m_left->setBounds({x, origin.y}, ui::ControlSize{w, bodyHeight});
        x += w;
    }
    // The size passed has no effect; the body wraps to the maximum width set above and so keeps
    // the width just used.
    m_body->setBounds({x, origin.y}, m_body->size());
    x += bodyWidth;
    if (m_right)
        m_right->setBounds({x, origin.y}, ui::ControlSize{ui::pictureSize(m_cache, m_right->normalImage()).width,
                                                         bodyHeight});
    if (m_tail)
        m_tail->setBounds({origin.x + m_tailOffset, origin.y + bodyHeight}, tailSize);
    m_placing = false;
}

void MapBalloon::layout()
{
    // Setting the bounds lays the balloon out again: the place is computed once.
    if (!m_placing)
        place();
}

// The reverse of the placement: a left edge of 140, a tail offset of 90 and a tail 20 wide give
// 240. The y is the bottom edge, where the tail ends.
gfx::Point MapBalloon::tailTip() const
{
    const gfx::Rect r = getRect();
    const int32_t tailWidth = m_tail ? m_tail->width() : 0;
    return {r.minX + m_tailOffset + tailWidth / 2, r.maxY};
}

void MapBalloon::updatePosition(const MapView& view, int32_t viewWidth, int32_t viewHeight)
{
    gfx::Rect visible;
    visible.setEmpty();
    view.visibleMapRect(ScreenSize{viewWidth, viewHeight}, visible);
    // A hidden balloon returns with its old pixel kept, so on coming back into view it is placed
    // again if the anchor's pixel differs from that one.
    setHidden(!view.isPointVisible(visible, m_anchor));
    if (isHidden())
        return;
    const gfx::Point pixel = view.mapToScreen(m_anchor);
    // When neither the pixel nor the width has changed, the text need not be wrapped and measured
    // again.
    if (pixel == m_anchorPixel && viewWidth == m_viewWidth)
        return;
    m_anchorPixel = pixel;
    m_viewWidth = viewWidth;
    place();
}

PlaceBalloon::PlaceBalloon(ImageCache& images, Settings& settings, const PlaceRecord& place, bool fixedAnchor,
                           const render::MapPainter* painter, const MapView& view, int32_t viewWidth)
    : MapBalloon(images, place.position, view, viewWidth)
    , m_place(place)
    , m_fixedAnchor(fixedAnchor)
    , m_painter(painter)
{
    ui::Button* arrow = new ui::Button(nullptr, images, os::String(), namedImage(NamedImage::np_poi_balloon_arrow),
                                       &namedImage(NamedImage::np_poi_balloon_arrow_p), 0);
    // The icon is the left part and the arrow the right one, which decides the command each sends.
    // A place of an unknown object kind has no left button.
    build(BalloonTextBody::forPlace(images, place, settings.OptionPA_StreetAddressFormat.get() != 0),
          createPlaceIconButton(images, place.objectKind, place.kind, place.typeCode, view), arrow);
}

// The name comes first, then the address, or the description when there is no address. A second
// line that begins with the name is left out: "Harbour" with "Harbour museum" shows just
// "Harbour". Without a name the second text stands alone.
os::String PlaceBalloon::bodyText(const PlaceRecord& place, bool streetFirst)
{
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
    // The anchor follows the selected label unless it is fixed: a label from 100 to 140 across
    // with its top at 60 gives the point (120, 60). This has to precede the base call, which tests
    // and projects the anchor.
    if (!m_fixedAnchor && m_painter && m_painter->selectedLabelRect(symbol) && !symbol.isEmpty())
        m_anchor = view.screenToMap(gfx::Point{symbol.minX + (symbol.maxX - symbol.minX) / 2, symbol.minY});
    MapBalloon::updatePosition(view, viewWidth, viewHeight);
}

RoadEventBalloon::RoadEventBalloon(ImageCache& images, const cache::RoadEventInfo& event, const gfx::Point& anchor,
                                   const MapView& view, int32_t viewWidth, int64_t now)
    : MapBalloon(images, anchor, view, viewWidth)
    , m_event(event)
{
    ui::Button* accept = new ui::Button(nullptr, images, os::String(), namedImage(NamedImage::np_event_message_accept),
                                        &namedImage(NamedImage::np_event_message_accept_p), 0);
    ui::Button* reject = new ui::Button(nullptr, images, os::String(), namedImage(NamedImage::np_event_message_reject),
                                        &namedImage(NamedImage::np_event_message_reject_p), 0);
    // The age in the text is worked out once, from the time passed in. Accept becomes the left
    // part and reject the right one.
    build(BalloonTextBody::forRoadEvent(images, event, now), accept, reject);
}

os::String friendBalloonText(const FriendSnapshot& friendInfo)
{
    os::Translator& translator = os::Translator::instance();
    os::String text = friendInfo.name;
    text.append(u'\n');
    text.append(translator.translate(friendInfo.online ? u"online" : u"offline", u"Friends"));
    return text;
}

FriendBalloon::FriendBalloon(ImageCache& images, const FriendSnapshot& friendInfo, uint32_t listFlag,
                             const MapView& view, int32_t viewWidth)
    : MapBalloon(images, friendInfo.position, view, viewWidth)
    , m_friend(friendInfo)
    , m_listFlag(listFlag)
{
    // The pointer is kept beside the balloon's left part so that refresh can change the user
    // without building a new button.
    m_avatar = new AvatarButton(images, friendInfo.userId, friendInfo.online);
    ui::Button* arrow = new ui::Button(nullptr, images, os::String(), namedImage(NamedImage::np_poi_balloon_arrow),
                                       &namedImage(NamedImage::np_poi_balloon_arrow_p), 0);
    build(new BalloonTextBody(images, friendBalloonText(friendInfo)), m_avatar, arrow);
}

void FriendBalloon::refresh(const FriendSnapshot& friendInfo, const MapView& view)
{
    m_friend = friendInfo;
    m_anchor = friendInfo.position;
    // setText places the balloon from this pixel, so it must be updated first or the balloon would
    // stay at the friend's old position.
    m_anchorPixel = view.mapToScreen(m_anchor);
    if (m_avatar)
        m_avatar->setUser(friendInfo.userId, friendInfo.online);
    // Runs even when the text is the same, because its call to place is also what moves the
    // balloon.
    setText(friendBalloonText(friendInfo));
}
