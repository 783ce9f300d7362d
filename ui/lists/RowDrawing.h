#pragma once

#include "gfx/geometry/Rect.h"
#include "os/core/String.h"
#include "skin/box/SkinBox.h"
#include "skin/text/Size.h"

#include <cstdint>

class Font;
class ImageCache;
class TextLayout;
struct ImageKey;

namespace os {
class Bitmap;
class Canvas;
}

// The common row layouts that list models draw from their row content: an icon with a
// text flowing beside it, a product row with a status, a flag row, a two-line row with
// details left and right, a title over a detail, a friend row with an avatar. The
// rectangle is the row's content rectangle; with measure set nothing is drawn and its
// bottom moves to the height the row needs. Fonts are numbers of the current style;
// colours come from a row box's per-state records (their first value); texts that are
// shortened end in "..".
namespace ui {

// The key of the skin's flag picture for a country code, the "default" flag when the code
// has none; false (key untouched) when the skin has neither.
bool flagImageKey(ImageCache& cache, const os::String& countryCode, ImageKey& key);

// The text when it fits the width on one line (an exact fit included), else the
// characters that fit in width less the width of "..", and "..".
os::String ellipsizeText(const os::String& text, Font& font, int32_t width);

// The size a text takes beside an icon (a space's width after it) in a box of the width:
// the text's width and the larger of its height and the icon's.
Size measureIconText(ImageCache& cache, const ImageKey* icon, const os::String& text, Font& font, int32_t width);

// The icon at the rectangle's top left and the text beside it and under it; a text lower
// than the icon is centred against it.
void drawIconText(os::Canvas& canvas, const gfx::Rect& rect, const os::Bitmap* picture, const os::String& text,
                  TextLayout& layout, Font& font, uint32_t colour, bool ellipsize);
void drawIconTextKey(os::Canvas& canvas, ImageCache& cache, const gfx::Rect& rect, const ImageKey* icon,
                     const os::String& text, Font& font, uint32_t colour, bool ellipsize);

// A title block (icon and title in font 46) with a status text in font 8 at the bottom
// right, in the colour of record 3 or, when that is 0, of record 1.
void drawProductRow(os::Canvas& canvas, ImageCache& cache, gfx::Rect& rect, bool measure, const ImageKey* icon,
                    const os::String& title, const os::String& status, const SkinBoxColours& record1,
                    const SkinBoxColours& record3);
// The product row with the country's flag as its icon (none when the skin has no flag).
void drawFlagRow(os::Canvas& canvas, ImageCache& cache, gfx::Rect& rect, bool measure, const os::String& countryCode,
                 const os::String& title, const os::String& status, const SkinBoxColours& record1,
                 const SkinBoxColours& record3);

// A first line (picture and shortened title) and, when the rectangle leaves room, a second
// line with a shortened left detail and a right-aligned right detail in font 48, both in
// the colour of the box's record 2.
void drawTwoLineRow(os::Canvas& canvas, const gfx::Rect& rect, const os::Bitmap* picture, const os::String& title,
                    const os::String& leftDetail, const os::String& rightDetail, TextLayout& layout,
                    const SkinBox& box, int32_t gapUnits, uint32_t titleFont, uint32_t detailFont);

// The two-line row (fonts 46 and 47) with the style's picture of the type as its icon, drawn
// at the style's primary icon size.
void drawTypeIconRow(os::Canvas& canvas, const gfx::Rect& rect, uint16_t type, const os::String& title,
                     const os::String& leftDetail, const os::String& rightDetail, TextLayout& layout,
                     const SkinBox& box, int32_t gapUnits);
// The two-line row (fonts 46 and 47) with the style's icon of the map object's kind (0
// point, 1 line, 2 and 3 area) and type, drawn at the style's primary icon size.
void drawObjectIconRow(os::Canvas& canvas, const gfx::Rect& rect, int32_t kind, uint16_t type,
                       const os::String& title, const os::String& leftDetail, const os::String& rightDetail,
                       TextLayout& layout, const SkinBox& box, int32_t gapUnits);
// One line shortened to the rectangle's width in the font, in the colours of the box's
// record 1 and with the box's alignment.
void drawBoxTextLine(os::Canvas& canvas, const gfx::Rect& rect, const os::String& text, const SkinBox& box,
                     uint32_t fontNumber);
// A list's header strip: the box's picture stretched over the rectangle, and the text on
// one line as drawBoxTextLine draws it, inside the box's paddings.
void drawHeaderStrip(os::Canvas& canvas, ImageCache& cache, const gfx::Rect& rect, const ImageKey& picture,
                     const SkinBox& box, const os::String& text, uint32_t fontNumber);

// A title in font 10 over a detail text in font 2, centred together in the rectangle.
void drawTitleDetail(os::Canvas& canvas, gfx::Rect& rect, bool measure, const os::String& title,
                     const os::String& detail, const SkinBox& box);
// An avatar picture at the top left and the title and detail beside it.
void drawFriendRow(os::Canvas& canvas, ImageCache& cache, gfx::Rect& rect, bool measure, const ImageKey& avatar,
                   const os::String& title, const os::String& detail, const SkinBox& box);

}  // namespace ui
