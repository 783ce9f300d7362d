/*
 * Shows the keys of a KeyboardLayout and turns touches and key events into KeyNotifications that
 * carry a kind and a text. layout() finds the area left free by covering controls, places the
 * keys, and derives keypad offsets and font sizes from their rectangles; painting and hit testing
 * then read those results. m_keyRects and m_keyEnabled are indexed like the layout's keys, so they
 * have to follow a change of layout or filter. A press sets m_pressedKey, a move or long press
 * changes it or opens the alternatives bubble, and commitPressedKey sends the outcome.
 */
#include "ui/keyboard/Keyboard.h"

#include "gfx/Canvas.h"
#include "os/sys/ApplicationLink.h"
#include "os/sys/Screen.h"
#include "os/text/Locale.h"
#include "skin/SkinPackage.h"
#include "skin/SkinStyle.h"
#include "skin/box/SkinBox.h"
#include "skin/images/ImageCache.h"
#include "skin/images/ImageNameRegistry.h"
#include "skin/images/SkinDrawing.h"
#include "skin/text/Font.h"
#include "ui/widgets/ImageControls.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ui {

namespace {

constexpr uint32_t kbrdBackgroundColour1 = 65;
constexpr uint32_t kbrdBackgroundColour2 = 66;
constexpr uint32_t keypadSmallFont = 4;
constexpr uint32_t keypadBigFont = 5;
constexpr uint32_t hintFallbackFont = 9;

// Saturates instead of wrapping; the geometry below is computed in 64 bits and brought back
// through here.
int32_t clampInt(int64_t v)
{
    return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

bool isEmptyRect(const gfx::Rect& r)
{
    return r.maxX <= r.minX || r.maxY <= r.minY;
}

// The max edges are outside, so of two keys that share an edge just one contains a point on it.
bool containsPoint(const gfx::Rect& r, gfx::Point p)
{
    return p.x >= r.minX && p.x < r.maxX && p.y >= r.minY && p.y < r.maxY;
}

// Disjoint inputs give an inverted rectangle, not a zero one: 0..10 and 20..30 yield 20..10.
// isEmptyRect recognises that, so ask it before using the size.
gfx::Rect intersection(const gfx::Rect& a, const gfx::Rect& b)
{
    return gfx::Rect{std::max(a.minX, b.minX), std::max(a.minY, b.minY), std::min(a.maxX, b.maxX),
                     std::min(a.maxY, b.maxY)};
}

const ImageKey& named(NamedImage image)
{
    return namedImage(image);
}

// The layout record of a named picture: its natural size, insets and stretch bits.
SkinBox boxOf(ImageCache& cache, NamedImage image)
{
    SkinBox box;
    imageKeyBox(cache, box, named(image), {1, 1});
    return box;
}

// Whether the skin holds the picture (optional ones may be absent).
bool skinHas(ImageCache& cache, NamedImage image)
{
    const SkinPackage* package = cache.package();
    return package && package->hasImage(int32_t(named(image).body.named.id));
}

// Null for a size of zero or less and when there is no current style, so callers have to check.
Font* boldFont(int32_t size)
{
    if (size <= 0)
        return nullptr;
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    return style ? style->makeFont(size, 1, 1, 1) : nullptr;
}

Font* styleFont(uint32_t index)
{
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    return style && style->fontCount() ? style->font(index) : nullptr;
}

// Rows below the baseline that the character's ink reaches.
int32_t glyphDepth(Font& font, os::Char c)
{
    // top is relative to the baseline and negative above it: top -10 with 14 rows reaches 4 rows
    // below, with 10 rows it reaches 0.
    const Glyph& g = font.glyph(c);
    return std::max(g.image.top + g.image.bodyRows, 0);
}

// A binary search, so the vector has to be in ascending order; setAllowedCharacters sorts it.
bool sortedContains(const os::Vector<os::Char>& sorted, os::Char c)
{
    return std::binary_search(sorted.begin(), sorted.end(), c);
}

void screenSize(int32_t& width, int32_t& height)
{
    // Zeroed first, so callers see 0 by 0 if the metrics call leaves them unset.
    width = 0;
    height = 0;
    os::Screen::metrics(&width, &height, nullptr);
}

// Restores the clip rectangle on every exit.
class ClipGuard {
public:
    ClipGuard(os::Canvas& canvas, const gfx::Rect& clip)
        : m_canvas(canvas)
        , m_saved(canvas.clipRect())
    {
        // Intersected with the clip already set, so a nested guard can narrow the drawing area but
        // not widen it.
        canvas.setClipRect(intersection(clip, m_saved));
    }
    ~ClipGuard() { m_canvas.setClipRect(m_saved); }
    ClipGuard(const ClipGuard&) = delete;
    ClipGuard& operator=(const ClipGuard&) = delete;

private:
    os::Canvas& m_canvas;
    gfx::Rect m_saved;
};

}  // namespace

// The code is the only type check before the cast, so nothing but a KeyNotification may carry it.
const KeyNotification* lastKeyNotification(const ControlEvent& event)
{
    const ControlNotification* n = event.lastNotification();
    return n && n->code == KeyNotification::code ? static_cast<const KeyNotification*>(n) : nullptr;
}

// Returns the centre x and the baseline for a caption. The height of a reference glyph, not of c
// itself, is centred, so letters on equal keys share one baseline. For y 0..40 and a reference 20
// tall the baseline is (0 + 40 + 20) / 2 = 30 and the ink spans 10..30. A character that reaches
// 12 rows lower would end at 42, so its baseline moves up to 28.
gfx::Point captionAnchor(const gfx::Rect& rect, os::Char c, Font& font)
{
    const bool digit = c >= u'0' && c <= u'9';
    const int32_t reference = font.glyph(digit ? u'1' : u'A').inkHeight;
    int64_t baseline = (int64_t(rect.minY) + rect.maxY + reference) / 2;
    const int32_t depth = glyphDepth(font, c);
    if (baseline + depth > rect.maxY)
        baseline = int64_t(rect.maxY) - depth;
    return gfx::Point{clampInt((int64_t(rect.minX) + rect.maxX) / 2), clampInt(baseline)};
}

// The alternatives bubble.

KeyAlternativesPopup::KeyAlternativesPopup(ImageCache& cache, const gfx::Rect& keyArea, int32_t keyCentreX,
                                           int32_t keyTop, const os::String& alternatives, ImageSize keySize,
                                           int32_t fontSize)
    : m_hint(cache, keyArea, keyCentreX, keyTop, alternatives, keySize, fontSize)
{
    // The cells lie inside the balloon picture's padding; cellRect and track both measure from
    // m_content.
    m_content = m_hint.rect;
    SkinBox balloon = boxOf(cache, NamedImage::keyboard_hint_middle);
    balloon.applyPadding(m_content, 0);
}

// A charsPerRow of 0 or less means a single row that holds all the characters.
int32_t KeyAlternativesPopup::cellsPerRow() const
{
    return m_hint.charsPerRow > 0 ? m_hint.charsPerRow : int32_t(m_hint.text.length());
}

// Multiplying before dividing spreads the rounding remainder and leaves no gap between cells: 100
// wide in 3 columns has its edges at 0, 33, 66 and 100.
gfx::Rect KeyAlternativesPopup::cellRect(int32_t index) const
{
    const int32_t columns = std::max(cellsPerRow(), 1);
    const int64_t width = int64_t(m_content.maxX) - m_content.minX;
    const int64_t height = int64_t(m_content.maxY) - m_content.minY;
    const int32_t row = index / columns;
    const int32_t column = index % columns;
    const int32_t rows = rowCount();
    return gfx::Rect{clampInt(m_content.minX + width * column / columns),
                     clampInt(m_content.minY + height * row / rows),
                     clampInt(m_content.minX + width * (column + 1) / columns),
                     clampInt(m_content.minY + height * (row + 1) / rows)};
}

void KeyAlternativesPopup::track(gfx::Point point)
{
    m_hint.selected = -1;
    if (!containsPoint(m_content, point))
        return;
    const int32_t columns = std::max(cellsPerRow(), 1);
    const int64_t cellWidth = (int64_t(m_content.maxX) - m_content.minX) / columns;
    const int64_t cellHeight = (int64_t(m_content.maxY) - m_content.minY) / rowCount();
    if (cellWidth <= 0 || cellHeight <= 0)
        return;
    // The cell size is rounded down, so a point near the far edge can land one past the end: 100
    // wide in 3 columns gives 33, and 99 / 33 is column 3, brought back to 2.
    const int64_t column = std::min<int64_t>((point.x - m_content.minX) / cellWidth, columns - 1);
    const int64_t row = std::min<int64_t>((point.y - m_content.minY) / cellHeight, rowCount() - 1);
    const int64_t index = column + row * columns;
    // The last row may be partly filled: 5 characters in rows of 3 leave cell 5 without one, and
    // the selection stays at -1.
    if (index < int64_t(m_hint.text.length()))
        m_hint.selected = int32_t(index);
}

void KeyAlternativesPopup::paint(ImageCache& cache, os::Canvas& canvas) const
{
    ClipGuard clip(canvas, m_hint.rect);
    drawPicture(cache, canvas, m_hint.image, {m_hint.rect.minX, m_hint.rect.minY});
    Font* font = boldFont(m_hint.fontSize);
    const int32_t count = int32_t(m_hint.text.length());
    for (int32_t i = 0; i < count; ++i) {
        const gfx::Rect cell = cellRect(i);
        const NamedImage image = i == m_hint.selected ? NamedImage::np_kbrd_btn_sel : NamedImage::np_kbrd_btn;
        drawImageKeyInRect(cache, canvas, cell, named(image), 255);
        if (!font)
            continue;
        SkinBox box = boxOf(cache, image);
        gfx::Rect content = cell;
        box.applyPadding(content, 0);
        const os::Char c = m_hint.text.c_str()[i];
        const gfx::Point anchor = captionAnchor(content, c, *font);
        font->drawTextAtWithDirectedShadow(canvas, &c, 1, anchor.x, anchor.y, TextFlags::centreX | TextFlags::bottom,
                                           box.colours[0].corner, box.colours[0].row, 90, 1);
    }
}

// The keyboard.

Keyboard::Keyboard(Control* parent, ImageCache& cache)
    : Control(parent, Align::FillBoth)
    , m_cache(cache)
{
    int32_t w = 0;
    int32_t h = 0;
    screenSize(w, h);
    m_keyAreaSize = {w, h};
    setBounds({0, 0}, {0, 0});
}

Keyboard::~Keyboard() = default;

// The caller's height is ignored; the layout's share of the screen height is used, cut to whole
// pixels. The negated test also catches NaN, so 0, NaN and 1.5 all fall back to the default share.
// A share of 0.45 on a screen 801 high gives 360.
void Keyboard::setBounds(gfx::Point origin, ControlSize size)
{
    int32_t w = 0;
    int32_t h = 0;
    screenSize(w, h);
    double share = m_layout ? m_layout->heightShare(w, h) : 0.0;
    if (!(share > 0.0) || share > 1.0)
        share = KeyboardLayout::defaultHeightShare;
    size.height = clampInt(int64_t(std::trunc(double(std::max(h, 0)) * share)));
    Control::setBounds(origin, size);
}

// The order matters: keys are placed inside the key area, and keypad offsets and fonts are
// measured on the placed keys. The bubble goes first because its rectangle belongs to the old
// geometry.
void Keyboard::layout()
{
    m_popup.reset();
    computeKeyArea();
    if (m_layout) {
        placeKeys();
        computeKeypadMetrics();
    }
    fitCaptionFonts();
    Control::layout();
}

// Cuts the area down past each covering control in turn. A cover leaves four possible remainders
// and the largest is kept, but those beside the cover count half, so a full-width remainder is
// preferred.
void Keyboard::computeKeyArea()
{
    gfx::Rect area = getRect();
    os::Vector<gfx::Rect> covering;
    if (parent())
        parent()->collectCoveringRects(this, covering);
    for (const gfx::Rect& cover : covering) {
        const gfx::Rect i = intersection(area, cover);
        if (isEmptyRect(i) || isEmptyRect(area))
            continue;
        // For an area of 800 by 400 and a cover on x 600..800, y 300..400, above is 300 * 800 =
        // 240000 and left is 600 * 400 / 2 = 120000, so the bottom 100 rows go. The next cover is
        // clipped against the reduced area.
        const int64_t w = int64_t(area.maxX) - area.minX;
        const int64_t h = int64_t(area.maxY) - area.minY;
        const int64_t above = (int64_t(i.minY) - area.minY) * w;
        const int64_t below = (int64_t(area.maxY) - i.maxY) * w;
        const int64_t left = (int64_t(i.minX) - area.minX) * h / 2;
        const int64_t right = (int64_t(area.maxX) - i.maxX) * h / 2;
        if (above >= left && above >= below && above >= right)
            area.maxY = i.minY;
        else if (left >= below && left >= right)
            area.maxX = i.minX;
        else if (below >= right)
            area.minY = i.maxY;
        else
            area.minX = i.maxX;
    }
    // With nothing left free, the previous key area stays in force.
    if (isEmptyRect(area))
        return;
    if (skinHas(m_cache, NamedImage::np_bk_kbrd)) {
        SkinBox box = boxOf(m_cache, NamedImage::np_bk_kbrd);
        box.applyPadding(area, 0);
        // Padding larger than the area would leave it inverted; it is collapsed to a point
        // instead.
        if (isEmptyRect(area))
            area = gfx::Rect{area.minX, area.minY, area.minX, area.minY};
    }
    m_keyAreaOrigin = {area.minX, area.minY};
    m_keyAreaSize = {std::max(area.maxX - area.minX, 0), std::max(area.maxY - area.minY, 0)};
}

// Needs a layout, which the callers check. The sheet is chosen for the area first, and the
// rectangles are then computed from the layout in that state.
void Keyboard::placeKeys()
{
    m_layout->chooseSheet(m_keyAreaSize.width, m_keyAreaSize.height);
    m_layout->computeKeyRects(m_keyRects, m_keyAreaOrigin, m_keyAreaSize.width, m_keyAreaSize.height);
}

gfx::Rect Keyboard::contentRect(const gfx::Rect& rect, NamedImage image) const
{
    gfx::Rect content = rect;
    SkinBox box = boxOf(m_cache, image);
    box.applyPadding(content, 0);
    return content;
}

// Works out one set of offsets from the smallest key content, so that digits and letters sit alike
// on all keypad keys. The glyph 6 stands for the digits and f for the small letters. The first
// attempt puts one line of letters above the digit and one below.
void Keyboard::computeKeypadMetrics()
{
    int32_t minW = std::numeric_limits<int32_t>::max();
    int32_t minH = std::numeric_limits<int32_t>::max();
    for (const gfx::Rect& r : m_keyRects) {
        if (isEmptyRect(r))
            continue;
        const gfx::Rect c = contentRect(r, NamedImage::np_kbrd_btn);
        minW = std::min(minW, c.maxX - c.minX);
        minH = std::min(minH, c.maxY - c.minY);
    }
    // With no visible key the sizes become 0 instead of the search's start value.
    if (minW == std::numeric_limits<int32_t>::max())
        minW = minH = 0;
    Font* big = styleFont(keypadBigFont);
    Font* small = styleFont(keypadSmallFont);
    int32_t w6 = 0;
    int32_t h6 = 0;
    int32_t wf = 0;
    int32_t hf = 0;
    int32_t descender = 0;
    if (big) {
        w6 = big->glyph(u'6').inkWidth;
        h6 = big->glyph(u'6').inkHeight;
    }
    if (small) {
        const Size f = small->measureText(u"f", 1, true);
        wf = f.width;
        hf = f.height;
        descender = std::abs(int32_t(small->descender()));
    }
    const int32_t d = std::max(descender, (minH - h6) / 6);
    m_keypadBigX = (minW - w6) / 2;
    m_keypadBigY = (minH + h6) / 2;
    m_keypadSmallX = minW / 2;
    m_keypadLine1Y = (minH - h6) / 2 - d;
    m_keypadLine2Y = clampInt(int64_t(minH + h6) / 2 + d + hf);
    m_keypadTwoLineMode = false;
    if (m_keypadLine2Y > minH) {
        const int32_t t = clampInt((int64_t(minW) - 4 * int64_t(wf) - w6) / 3);
        const int32_t u = clampInt((int64_t(minH) - 2 * int64_t(hf)) / 3);
        m_keypadBigX = t;
        m_keypadSmallX = clampInt(int64_t(t) + w6 + t + 2 * int64_t(wf));
        m_keypadLine1Y = clampInt(int64_t(u) + hf);
        m_keypadLine2Y = clampInt(int64_t(m_keypadLine1Y) + u + hf);
        m_keypadTwoLineMode = true;
    }
}

// Tells whether the key's label at this size stays inside the content of the pressed picture. A
// key without a label, or a size that yields no font, counts as fitting, so it does not hold up
// the shrinking loops.
bool Keyboard::captionFits(int32_t size, uint32_t index)
{
    KeyboardKey* k = key(index);
    if (!k || k->label().isEmpty())
        return true;
    Font* font = boldFont(size);
    if (!font)
        return true;
    const gfx::Rect content = contentRect(keyRect(index), NamedImage::np_kbrd_btn_sel);
    const os::String& label = k->label();
    const gfx::Point anchor = captionAnchor(content, label.c_str()[0], *font);
    int64_t width = 0;
    int64_t height = 0;
    if (label.length() == 1) {
        const Glyph& g = font->glyph(label.c_str()[0]);
        width = g.inkWidth;
        height = g.inkHeight;
    } else {
        const Size s = font->measureText(label.c_str(), label.length(), true);
        width = s.width;
        height = s.height;
    }
    // Mirrors the centred drawing, with half the width left of the anchor. Ink below the baseline
    // is not counted, as captionAnchor has already raised the baseline for the first character.
    const int64_t left = int64_t(anchor.x) - int64_t(uint32_t(width) / 2);
    const int64_t right = left + width;
    const int64_t top = int64_t(anchor.y) - height;
    const int64_t bottom = anchor.y;
    return left >= content.minX && right <= content.maxX && top >= content.minY && bottom <= content.maxY;
}

void Keyboard::fitCaptionFonts()
{
    int32_t w = 0;
    int32_t h = 0;
    screenSize(w, h);
    // The reference is the first one-character key outside the keypad style; without one, the
    // style's own font sizes are taken unfitted.
    int32_t reference = -1;
    for (uint32_t i = 0; m_layout && i < m_layout->keyCount(); ++i) {
        const KeyboardKey* k = m_layout->key(i);
        if (k->kind() == KeyKind::character && k->label().length() == 1 && k->displayStyle() != KeyStyle::keypad) {
            reference = int32_t(i);
            break;
        }
    }
    if (reference < 0) {
        Font* big = styleFont(keypadBigFont);
        Font* hint = styleFont(hintFallbackFont);
        m_charFontSize = m_textFontSize = big ? int32_t(big->pixelSize()) : 0;
        m_hintFontSize = hint ? int32_t(hint->pixelSize()) : 0;
        return;
    }
    const gfx::Rect content = contentRect(keyRect(uint32_t(reference)), NamedImage::np_kbrd_btn_sel);
    // The search for both caption fonts starts at the shorter side of the content. The hint font
    // is a sixth of the shorter screen side: 80 on a screen of 480 by 800.
    const int32_t start = std::max(std::min(content.maxX - content.minX, content.maxY - content.minY), 0);
    m_charFontSize = m_textFontSize = start;
    m_hintFontSize = std::max(std::min(w, h) / 6, 0);
    Font* font = boldFont(start);
    if (!font)
        return;
    // The keys hardest to fit: the widest and the tallest first character among the
    // character keys, the widest and the tallest label among the other text keys.
    int32_t widestChar = -1, tallestChar = -1, widestText = -1, tallestText = -1;
    // The keys are measured once at the start size, and just these four are tested while
    // shrinking, which spares measuring each key at each size. Starting from -1 lets the first key
    // win, and a tie keeps the earlier one.
    int32_t widestCharW = -1, tallestCharH = -1, widestTextW = -1, tallestTextH = -1;
    for (uint32_t i = 0; i < m_layout->keyCount(); ++i) {
        const KeyboardKey* k = m_layout->key(i);
        const os::String& label = k->label();
        if (label.isEmpty() || isEmptyRect(keyRect(i)))
            continue;
        if (k->kind() == KeyKind::character) {
            const Glyph& g = font->glyph(label.c_str()[0]);
            if (g.inkWidth > widestCharW) {
                widestCharW = g.inkWidth;
                widestChar = int32_t(i);
            }
            if (g.inkHeight > tallestCharH) {
                tallestCharH = g.inkHeight;
                tallestChar = int32_t(i);
            }
        } else if (k->displayStyle() != KeyStyle::icon) {
            const Size s = font->measureText(label.c_str(), label.length(), true);
            if (s.width > widestTextW) {
                widestTextW = s.width;
                widestText = int32_t(i);
            }
            if (s.height > tallestTextH) {
                tallestTextH = s.height;
                tallestText = int32_t(i);
            }
        }
    }
    auto fits = [this](int32_t size, int32_t a, int32_t b) {
        return (a < 0 || captionFits(size, uint32_t(a))) && (b < 0 || captionFits(size, uint32_t(b)));
    };
    // Steps down one pixel at a time. Reaching 0 means that no size fitted, and the start size is
    // used after all.
    while (m_charFontSize != 0 && !fits(m_charFontSize, widestChar, tallestChar))
        --m_charFontSize;
    if (m_charFontSize == 0)
        m_charFontSize = start;
    while (m_textFontSize != 0 && !fits(m_textFontSize, widestText, tallestText))
        --m_textFontSize;
    if (m_textFontSize == 0)
        m_textFontSize = start;
}

bool Keyboard::acceptsFocus(const Control* control) const
{
    return control == this && !isDisabled() && !isHidden();
}

void Keyboard::setLayout(KeyboardLayout* layout)
{
    m_layout = layout;
    const uint32_t count = m_layout ? m_layout->keyCount() : 0;
    // An index past the new key count would point at no key; one that still exists is kept.
    if (m_pressedKey != -1 && uint32_t(m_pressedKey) >= count)
        m_pressedKey = -1;
    // The old rectangles belong to the old keys. Until they are computed again, keyAt finds
    // nothing.
    m_keyRects.resize(0);
    refreshAllKeys();
    // The height follows the new layout's rules.
    setBounds(origin(), size());
}

void Keyboard::setHasText(bool hasText)
{
    if (hasText == m_hasText)
        return;
    m_hasText = hasText;
    refreshKeysOfKind(KeyKind::backspace);
}

void Keyboard::setEnterEnabled(bool enabled)
{
    if (enabled == m_enterEnabled)
        return;
    m_enterEnabled = enabled;
    refreshKeysOfKind(KeyKind::enter);
}

// This flag governs the caretRight keys; caretLeft has a flag of its own, m_kind9Enabled.
void Keyboard::setKind10KeysEnabled(bool enabled)
{
    if (enabled == m_kind10Enabled)
        return;
    m_kind10Enabled = enabled;
    refreshKeysOfKind(KeyKind::caretRight);
}

void Keyboard::refreshKeysOfKind(int32_t kind)
{
    for (uint32_t i = 0; m_layout && i < m_layout->keyCount(); ++i)
        if (m_layout->key(i)->kind() == kind)
            refreshKey(i);
}

void Keyboard::refreshAllKeys()
{
    const uint32_t count = m_layout ? m_layout->keyCount() : 0;
    if (m_keyEnabled.size() != count)
        m_keyEnabled.resize(count);
    for (uint32_t i = 0; i < count; ++i)
        refreshKey(i);
}

// -1 stands for no key. Without a layout, or with an index outside it, the call changes nothing.
void Keyboard::setPressedKey(int32_t index)
{
    if (!m_layout || index == m_pressedKey || index < -1 || (index >= 0 && uint32_t(index) >= m_layout->keyCount()))
        return;
    m_pressedKey = index;
}

// An override that lasts until the key is next refreshed, when its kind and the filter decide
// again.
void Keyboard::setKeyEnabled(uint32_t index, bool enabled)
{
    if (index < m_keyEnabled.size())
        m_keyEnabled[index] = enabled ? 1 : 0;
}

bool Keyboard::isKindEnabled(int32_t kind) const
{
    switch (kind) {
    case KeyKind::backspace:
        return m_hasText;
    case KeyKind::enter:
        return m_enterEnabled;
    case KeyKind::caretLeft:
        return m_kind9Enabled;
    case KeyKind::caretRight:
        return m_kind10Enabled;
    case KeyKind::spacer:
        return false;
    default:
        return true;
    }
}

// Under a filter, a character key stays usable if one non-zero character of its text is allowed:
// with only 2 allowed, a key with the text 2abc is enabled. Its alternatives are narrowed
// separately in onLongPress.
void Keyboard::refreshKey(uint32_t index)
{
    const KeyboardKey* k = key(index);
    if (!k || index >= m_keyEnabled.size())
        return;
    bool enabled = isKindEnabled(k->kind());
    if (k->kind() == KeyKind::character && !m_noFilter) {
        enabled = false;
        for (uint32_t i = 0; i < k->text().length() && !enabled; ++i) {
            const os::Char c = k->text().c_str()[i];
            enabled = c != 0 && sortedContains(m_filter, c);
        }
    }
    m_keyEnabled[index] = enabled ? 1 : 0;
}

// Null lifts the filter, while an empty vector allows no character at all. The characters are
// copied and then sorted, as sortedContains needs them in order.
void Keyboard::setAllowedCharacters(const os::Vector<os::Char>* characters)
{
    m_filter.resize(0);
    m_noFilter = characters == nullptr;
    if (characters) {
        m_filter.append(characters->data(), characters->size());
        std::sort(m_filter.begin(), m_filter.end());
    }
    // When the layout reports that it was rebuilt, the rectangles no longer match its keys and are
    // computed again; the flags are then refreshed to the new count.
    if (m_layout && m_layout->rebuildForFilter(characters ? &m_filter : nullptr)) {
        placeKeys();
        computeKeypadMetrics();
    }
    refreshAllKeys();
}

// A filter that is empty or holds just a zero character leaves nothing to type.
bool Keyboard::canTypeAnything() const
{
    return m_noFilter || m_filter.size() >= 2 || (m_filter.size() == 1 && m_filter[0] != 0);
}

bool Keyboard::acceptsCharacter(os::Char c) const
{
    // Carriage return, tab and escape are turned down even when the filter lists them.
    if (c == 13 || c == 9 || c == 27)
        return false;
    if (m_noFilter)
        return os::Locale::instance()->isPrint(c);
    return sortedContains(m_filter, c);
}

void Keyboard::notifyKey(ControlEvent& event, int32_t kind, const os::String& text)
{
    // ControlEvent::attach runs the press hook for the first notification of the event.
    event.attach(new KeyNotification(this, kind, text));
}

int32_t Keyboard::keyAt(gfx::Point point) const
{
    for (uint32_t i = 0; i < m_keyRects.size(); ++i)
        if (containsPoint(m_keyRects[i], point))
            return int32_t(i);
    return -1;
}

void Keyboard::handleEvent(ControlEvent& event)
{
    // The event counts as handled even if no enabled key matches. What is sent is the key's whole
    // text, provided that one of its characters is acceptable, and not the typed character alone.
    if (event.type == ControlEvent::Key && m_layout) {
        event.handled = 1;
        const os::Char c = os::Char(event.key);
        KeyboardKey* k = nullptr;
        const int32_t index = m_layout->findKeyForChar(c, &k);
        if (index < 0 || !isKeyEnabled(uint32_t(index)))
            return;
        for (uint32_t i = 0; i < k->text().length(); ++i) {
            if (acceptsCharacter(k->text().c_str()[i])) {
                notifyKey(event, k->kind(), k->text());
                return;
            }
        }
        return;
    }
    if (event.type == ControlEvent::CommandKey && m_layout && (event.command & 0xFF) == 8 && m_hasText) {
        notifyKey(event, KeyKind::backspace, os::String());
        event.handled = 1;
        return;
    }
    Control::handleEvent(event);
}

void Keyboard::onPress(ControlEvent& event)
{
    setPressedKey(-1);
    setPressedKey(keyAt(event.point));
    event.handled = 1;
}

void Keyboard::onMove(ControlEvent& event)
{
    event.handled = 1;
    if (!m_layout)
        return;
    const gfx::Point point = event.currentPoint;
    // With the bubble open the pressed key stays fixed and the point only chooses a cell. Without
    // it the press slides along to the key under the point, or to none over a gap.
    if (m_popup) {
        m_popup->track(point);
        return;
    }
    if (m_pressedKey >= 0 && containsPoint(keyRect(uint32_t(m_pressedKey)), point))
        return;
    setPressedKey(-1);
    setPressedKey(keyAt(point));
}

// Opens the alternatives bubble over the pressed key if at least two characters remain to choose
// from. Those the filter rejects are dropped first: of three alternatives with one allowed, one is
// left and no bubble opens.
void Keyboard::onLongPress(ControlEvent& event)
{
    event.handled = 1;
    if (m_popup || m_pressedKey < 0)
        return;
    const KeyboardKey* k = key(uint32_t(m_pressedKey));
    if (!k || k->text().length() < 2 || !isKeyEnabled(uint32_t(m_pressedKey)) ||
        k->displayStyle() == KeyStyle::keypad)
        return;
    os::String alternatives;
    for (uint32_t i = 0; i < k->alternatives().length(); ++i) {
        const os::Char c = k->alternatives().c_str()[i];
        if (m_noFilter || acceptsCharacter(c))
            alternatives.append(c);
    }
    if (alternatives.length() < 2)
        return;
    const gfx::Rect r = keyRect(uint32_t(m_pressedKey));
    const gfx::Rect area{m_keyAreaOrigin.x, m_keyAreaOrigin.y, clampInt(int64_t(m_keyAreaOrigin.x) + m_keyAreaSize.width),
                         clampInt(int64_t(m_keyAreaOrigin.y) + m_keyAreaSize.height)};
    m_popup.reset(new KeyAlternativesPopup(m_cache, area, clampInt((int64_t(r.minX) + r.maxX) / 2), r.minY, alternatives,
                                       ImageSize{r.maxX - r.minX, r.maxY - r.minY}, m_charFontSize));
}

void Keyboard::onRelease(ControlEvent& event)
{
    os::String chosen;
    // The choice has to be read before the bubble is destroyed, and the key committed before
    // m_pressedKey is cleared.
    if (m_popup && m_popup->selected() >= 0)
        chosen = os::String(m_popup->alternatives().c_str()[m_popup->selected()]);
    m_popup.reset();
    commitPressedKey(event, chosen);
    m_pressedKey = -1;
    event.handled = 1;
    os::requestRedraw(true);
}

void Keyboard::onActivate(ControlEvent& event)
{
    // The commit runs on a temporary event of the same type, which is not given this event's
    // point. The feedback flag is copied in and back, so feedback given on one event is known to
    // the other, and the notifications are taken over at the end.
    ControlEvent temporary(event.type);
    temporary.feedbackGiven = event.feedbackGiven;
    commitPressedKey(temporary, os::String());
    event.feedbackGiven = temporary.feedbackGiven;
    event.takeNotifications(temporary);
    event.handled = 1;
}

void Keyboard::commitPressedKey(ControlEvent& event, const os::String& chosen)
{
    if (!m_layout || m_pressedKey < 0 || !isKeyEnabled(uint32_t(m_pressedKey)))
        return;
    const uint32_t index = uint32_t(m_pressedKey);
    // Lifting the finger off the key cancels it, unless a character was chosen in the bubble,
    // whose cells can lie away from the key.
    if (event.type == ControlEvent::Release && chosen.isEmpty() && event.hasPoint &&
        !containsPoint(keyRect(index), event.point))
        return;
    const KeyboardKey* k = key(index);
    notifyKey(event, k->kind(), chosen.isEmpty() ? k->text() : chosen);
    event.handled = 1;
}

// Painting.

void Keyboard::paintBackground(os::Canvas& canvas)
{
    // With zelkStyle set nothing is painted here. Otherwise the skin's picture takes precedence,
    // and the two style colours serve when it has none.
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    if (style && style->data().layout.zelkStyle)
        return;
    const gfx::Rect rect = getRect();
    if (skinHas(m_cache, NamedImage::np_bk_kbrd)) {
        drawImageKeyInRect(m_cache, canvas, rect, named(NamedImage::np_bk_kbrd), 255);
        return;
    }
    if (!style)
        return;
    const uint32_t top = style->colour(kbrdBackgroundColour1).value;
    const uint32_t bottom = style->colour(kbrdBackgroundColour2).value;
    if (top == bottom)
        canvas.fillRect(rect, top);
    else
        canvas.fillGradientVertical(rect, top, bottom, 0, rect.minY, rect.maxY - rect.minY);
}

void Keyboard::paint(os::Canvas& canvas)
{
    paintBackground(canvas);
    // The keys come first, so that the bubble or the hint lies over them. An open bubble replaces
    // the hint.
    for (uint32_t i = 0; m_layout && i < m_layout->keyCount(); ++i)
        paintKey(canvas, i);
    if (m_pressedKey >= 0) {
        if (m_popup) {
            m_popup->paint(m_cache, canvas);
        } else {
            os::RefPtr<SkinStyle> style = SkinStyle::current();
            if (m_showKeyHint && (!style || style->data().layout.showKeyboardHints))
                paintKeyHint(canvas);
        }
    }
    paintChildren(canvas);
}

void Keyboard::paintKey(os::Canvas& canvas, uint32_t index)
{
    const KeyboardKey* k = key(index);
    const gfx::Rect rect = keyRect(index);
    if (!k || isEmptyRect(rect) || k->kind() == KeyKind::spacer)
        return;
    if (k->kind() == KeyKind::character && k->text().isEmpty())
        return;
    const bool enabled = isKeyEnabled(index);
    NamedImage image = k->kind() == KeyKind::character ? NamedImage::np_kbrd_btn : NamedImage::np_kbrd_func_btn;
    // Disabled wins over pressed, so a disabled key under the finger does not light up.
    if (!enabled)
        image = NamedImage::np_kbrd_btn_d;
    else if (int32_t(index) == m_pressedKey)
        image = NamedImage::np_kbrd_btn_sel;
    {
        // The inner block ends the clip before the icon or caption is drawn.
        ClipGuard clip(canvas, rect);
        drawImageKeyInRect(m_cache, canvas, rect, named(image), 255);
    }
    if (k->displayStyle() == KeyStyle::icon) {
        paintKeyIcon(canvas, rect, k->icon(), k->kind(), k->caption());
        return;
    }
    const os::String& label = k->label();
    if (label.isEmpty())
        return;
    SkinBox box = boxOf(m_cache, image);
    gfx::Rect content = rect;
    box.applyPadding(content, 0);
    // The keypad form needs a first character and something after it; a single character is drawn
    // as a plain caption.
    if (k->displayStyle() == KeyStyle::keypad && label.length() >= 2) {
        paintKeypadCaption(canvas, rect, label);
        return;
    }
    Font* font = boldFont(k->kind() == KeyKind::character ? m_charFontSize : m_textFontSize);
    if (font)
        paintCaption(canvas, content, label, *font, box.colours[0].corner, box.colours[0].row);
}

void Keyboard::paintCaption(os::Canvas& canvas, const gfx::Rect& rect, const os::String& caption, Font& font,
                            uint32_t colour, uint32_t shadowColour)
{
    if (caption.isEmpty())
        return;
    const gfx::Point anchor = captionAnchor(rect, caption.c_str()[0], font);
    font.drawTextAtWithDirectedShadow(canvas, caption.c_str(), caption.length(), anchor.x, anchor.y,
                                      TextFlags::centreX | TextFlags::bottom, colour, shadowColour, 90, 1);
}

void Keyboard::paintKeypadCaption(os::Canvas& canvas, const gfx::Rect& rect, const os::String& caption)
{
    Font* big = styleFont(keypadBigFont);
    Font* small = styleFont(keypadSmallFont);
    if (!big || !small || caption.isEmpty())
        return;
    os::RefPtr<SkinStyle> style = SkinStyle::current();
    SkinBox box = boxOf(m_cache, NamedImage::np_kbrd_btn);
    const uint32_t colour = box.colours[0].corner;
    const os::Char* text = caption.c_str();
    big->drawTextAt(canvas, text, 1, clampInt(int64_t(rect.minX) + m_keypadBigX),
                    clampInt(int64_t(rect.minY) + m_keypadBigY), TextFlags::bottom, colour, 0, false);
    const int32_t x = clampInt(int64_t(rect.minX) + m_keypadSmallX);
    const uint32_t feed = caption.find(u'\n', 1);
    if (feed != os::npos) {
        small->drawTextAt(canvas, text + 1, feed - 1, x, clampInt(int64_t(rect.minY) + m_keypadLine1Y),
                          TextFlags::bottom, colour, 0, false);
        small->drawTextAt(canvas, text + feed + 1, caption.length() - feed - 1, x,
                          clampInt(int64_t(rect.minY) + m_keypadLine2Y), TextFlags::bottom, colour, 0, false);
        return;
    }
    // Beside the digit, a single line goes halfway between the two: lines at 24 and 48 give 36.
    const int32_t line = m_keypadTwoLineMode ? clampInt((int64_t(m_keypadLine1Y) + m_keypadLine2Y) / 2) : m_keypadLine1Y;
    small->drawTextAt(canvas, text + 1, caption.length() - 1, x, clampInt(int64_t(rect.minY) + line),
                      TextFlags::bottom, colour, 0, false);
}

void Keyboard::paintKeyIcon(os::Canvas& canvas, const gfx::Rect& rect, const ImageKey& icon, int32_t kind,
                            const os::String& caption)
{
    ImageKey picture = icon;
    // A picture that comes with the key wins; the kind picks one only when there is none. The
    // numbered kinds get a picture just for the caption sp, and if none results nothing is drawn.
    if (picture.kind == ImageKey::Kind::None) {
        const bool space = caption == u"sp";
        switch (kind) {
        case KeyKind::backspace:
            picture = named(NamedImage::keyboard_02);
            break;
        case KeyKind::enter:
            picture = named(NamedImage::keyboard_03);
            break;
        case KeyKind::caretLeft:
            picture = named(NamedImage::keyboard_05);
            break;
        case KeyKind::caretRight:
            picture = named(NamedImage::keyboard_04);
            break;
        case KeyKind::shift:
            picture = named(NamedImage::keyboard_00);
            break;
        case KeyKind::twoState:
            picture = named(NamedImage::keyboard_07);
            break;
        case 1: case 2: case 5: case 6: case 7: case 8: case 11: case 12: case 13: case 16: case 17: case 18:
        case 21:
            if (space)
                picture = named(NamedImage::keyboard_08);
            break;
        default:
            break;
        }
        if (picture.kind == ImageKey::Kind::None)
            return;
    }
    // Grey marks the whole keyboard as disabled; a single disabled key is shown by its button
    // picture in paintKey.
    if (isDisabled())
        picture.effect = ImageKey::Effect::Grey;
    const ControlSize size = pictureSize(m_cache, picture);
    drawPicture(m_cache, canvas, picture,
                {clampInt((int64_t(rect.minX) + rect.maxX - size.width) / 2),
                 clampInt((int64_t(rect.minY) + rect.maxY - size.height) / 2)});
}

// Gives the bubble that stands on the top edge of the pressed key. The result is empty, and *image
// untouched, unless that key is an enabled character key in text style with a one-character label
// and a visible rectangle.
gfx::Rect Keyboard::keyHintRect(NamedImage* image) const
{
    if (m_pressedKey < 0)
        return gfx::Rect{};
    const uint32_t index = uint32_t(m_pressedKey);
    const KeyboardKey* k = key(index);
    const gfx::Rect r = keyRect(index);
    if (!k || !isKeyEnabled(index) || k->kind() != KeyKind::character || k->displayStyle() != KeyStyle::text ||
        k->label().length() != 1 || isEmptyRect(r))
        return gfx::Rect{};
    const int32_t fontSize = m_hintFontSize;
    SkinBox middle = boxOf(m_cache, NamedImage::keyboard_hint_middle);
    const int64_t width = int64_t(fontSize) * 6 / 5;
    const int64_t centre = (int64_t(r.minX) + r.maxX) / 2;
    int64_t left = centre - width / 2;
    int64_t right = left + width;
    NamedImage chosen = NamedImage::keyboard_hint_middle;
    int32_t canvasWidth = 0;
    int32_t canvasHeight = 0;
    screenSize(canvasWidth, canvasHeight);
    // Near a screen edge the bubble lines up with the key's own side and takes the matching
    // picture. A hint font of 80 makes it 96 wide; for a key on x 10..50 the centre is 30, left
    // would be -18, and the bubble becomes 10..106.
    if (left < 0) {
        left = r.minX;
        right = left + width;
        chosen = NamedImage::keyboard_hint_left;
    } else if (right > canvasWidth) {
        right = r.maxX;
        left = right - width;
        chosen = NamedImage::keyboard_hint_right;
    }
    SkinBox box = chosen == NamedImage::keyboard_hint_middle ? middle : boxOf(m_cache, chosen);
    if (image)
        *image = chosen;
    return gfx::Rect{clampInt(left), clampInt(int64_t(r.minY) - fontSize - box.verticalPadding(0)), clampInt(right),
                     r.minY};
}

void Keyboard::paintKeyHint(os::Canvas& canvas)
{
    NamedImage image = NamedImage::keyboard_hint_middle;
    const gfx::Rect bubble = keyHintRect(&image);
    // A bubble that is not empty also proves that a key is pressed and exists, which the label
    // lookup below relies on.
    if (isEmptyRect(bubble))
        return;
    Font* font = boldFont(m_hintFontSize);
    ClipGuard clip(canvas, bubble);
    drawImageKeyInRect(m_cache, canvas, bubble, named(image), 255);
    if (!font)
        return;
    SkinBox box = boxOf(m_cache, image);
    gfx::Rect content = bubble;
    box.applyPadding(content, 0);
    paintCaption(canvas, content, key(uint32_t(m_pressedKey))->label(), *font, box.colours[0].corner,
                 box.colours[0].row);
}

}  // namespace ui
