#pragma once

#include "gfx/geometry/Rect.h"
#include "os/core/Types.h"
#include "skin/text/Size.h"

#include <cstdint>

class Font;
class TextLayout;

namespace os {
class Bitmap;
class Canvas;
}

// The three values that pick a list icon of the style.
struct ListIconKey {
    uint32_t a = 0;
    uint32_t b = 0;
    uint32_t c = 0;
};

// The style's list and type icons, as the list rows ask for them. The style object
// implements it; until one is installed the rows have no icons (sizes 0 x 0, nothing drawn).
class ListIconSource {
public:
    virtual ~ListIconSource();
    virtual Size primaryIconSize() = 0;
    virtual Size secondaryIconSize() = 0;
    // True when an icon was drawn.
    virtual bool drawListIcon(const ListIconKey& key, os::Canvas& canvas, int32_t x, int32_t y, int32_t width,
                              int32_t height) = 0;
    virtual bool drawTypeIcon(os::Canvas& canvas, int32_t x, int32_t y, uint16_t type) = 0;
    // The style's icon of a map object of a kind (0 point, 1 line, 2 and 3 area) and type,
    // its top-left corner at (x, y), width x height pixels; false when the style has none.
    virtual bool drawObjectIcon(os::Canvas& canvas, int32_t kind, uint16_t type, int32_t x, int32_t y, int32_t width,
                                int32_t height) = 0;
};

// The source the rows use; null restores the one without icons.
void setListIconSource(ListIconSource* source);
ListIconSource& listIconSource();

// The texts of a list row: a title at the top, a detail block at the bottom and a value in
// the bottom right corner, each a terminated text or null. Colours are read through their
// pointers; a null pointer is the colour 0.
struct ItemTexts {
    const os::Char* title = nullptr;
    Font* titleFont = nullptr;
    TextLayout* titlePainter = nullptr;
    const os::Char* detail = nullptr;
    Font* detailFont = nullptr;
    TextLayout* detailPainter = nullptr;
    const os::Char* value = nullptr;
    Font* valueFont = nullptr;
    const uint32_t* titleColour = nullptr;
    const uint32_t* detailColour = nullptr;
    const uint32_t* valueColour = nullptr;
    const uint32_t* titleOutlineColour = nullptr;
    const uint32_t* titleShadowColour = nullptr;
    const uint32_t* detailOutlineColour = nullptr;
    const uint32_t* detailShadowColour = nullptr;
};

// Measures the row (box.maxY becomes the height it needs) or draws it, with picture (gap
// included) kept free at the top left. gap is in style pixels; raw hands the texts to the
// painters without decoding label codes.
void layOutItemTexts(os::Canvas& canvas, gfx::Rect& box, uint32_t labelContext, Size picture, const ItemTexts& texts,
                     bool measureOnly, int32_t gap, bool raw);
void drawItemTexts(os::Canvas& canvas, gfx::Rect& box, uint32_t labelContext, const ItemTexts& texts,
                   bool measureOnly, int32_t gap, bool raw);
// The image at the row's top left.
void drawItemTextsWithImage(os::Canvas& canvas, gfx::Rect& box, uint32_t labelContext, const os::Bitmap* image,
                            uint8_t alpha, const ItemTexts& texts, bool measureOnly, int32_t gap, bool raw);
// The image centred in a cell at the row's top left; the cell stays free without an image.
void drawItemTextsWithCentredImage(os::Canvas& canvas, gfx::Rect& box, uint32_t labelContext,
                                   const os::Bitmap* image, int32_t cellWidth, int32_t cellHeight, uint8_t alpha,
                                   const ItemTexts& texts, bool measureOnly, int32_t gap, bool raw);
void drawItemTextsWithPrimaryIcon(os::Canvas& canvas, gfx::Rect& box, uint32_t labelContext, const ListIconKey& icon,
                                  const ItemTexts& texts, bool measureOnly, int32_t gap, bool raw);
void drawItemTextsWithTypeIcon(os::Canvas& canvas, gfx::Rect& box, uint32_t labelContext, uint16_t type,
                               const ItemTexts& texts, bool measureOnly, int32_t gap, bool raw);

// The width of a blank in the font.
int32_t spaceWidth(Font& font);
