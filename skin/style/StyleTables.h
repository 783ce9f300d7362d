#pragma once

#include "skin/style/SkinStyleData.h"
#include "skin/style/SkinStyleReader.h"
#include "skin/style/StyleTypes.h"

#include <cstdint>

// The keywords of the style text and the built-in defaults of the indexes they name.
namespace StyleTables {

constexpr uint32_t colourNameCount = 67;
constexpr uint32_t fontNameCount = 79;

// Colour keywords with their indexes 0-66, in lookup order.
extern const StyleName colourNames[colourNameCount];
extern const Colour defaultColours[SkinStyleData::colourCount];
extern const WidthSpec defaultWidths[SkinStyleData::colourCount];
// Font keywords with their indexes 1-79, in lookup order.
extern const StyleName fontNames[fontNameCount];
// Every default is smoothed with an outline of 1, apart from index 0.
extern const FontSpec defaultFonts[SkinStyleData::namedFontCount];

}
