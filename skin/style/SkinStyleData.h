#pragma once

#include "os/core/OwnedPtr.h"
#include "os/core/Vector.h"
#include "skin/style/PatternStrip.h"
#include "skin/style/StyleTypes.h"

#include <cstdint>

// What a style text gives the style object: tables, records, layout settings and images.
struct SkinStyleData {
    static constexpr uint32_t colourCount = 79;
    static constexpr uint32_t namedFontCount = 80;
    static constexpr uint32_t countryCount = 15;

    struct Layout {
        uint32_t mapProgressBarHeight = 0;
        uint32_t listBottomMargin = 0;
        uint8_t listNoBackground = 0;
        uint32_t listEditWidth = 0;
        uint32_t mainMenuColumns = 0;
        float mainMenuRows = 0.0f;
        uint32_t menuColumns = 0;
        float menuRows = 0.0f;
        uint32_t horizontalMargin = 0;
        uint32_t bottomMargin = 0;
        uint32_t tripCompSmallGaugeRows = 0;
        uint32_t tripCompSmallGaugeColumns = 0;
        uint32_t tripCompBigGaugeRows = 0;
        uint32_t tripCompBigGaugeColumns = 0;
        uint8_t dlgBtnOldStyle = 1;
        uint8_t zelkStyle = 0;
        uint8_t logPixel = 1;
        uint8_t showKeyboardHints = 1;
    };

    // 0x10000 plus the minor version of the header.
    uint32_t version = 0;
    Colour colours[colourCount] = {};
    WidthSpec widths[colourCount] = {};
    // The named fonts 0-79, then the text's own fonts; a size of FontSpec::defaultSize
    // below 80 means the built-in default of the index.
    os::Vector<FontSpec> fonts;
    Layout layout;
    os::Vector<PolygonStyle> polygons;
    os::Vector<PolylineStyle> polylines;
    os::Vector<PointStyle> points;
    os::Vector<InterfacePointStyle> interfacePoints;
    os::OwnedPtr<PatternStrip> patternStrip;
    int32_t pointImage = -1;
    int32_t interfaceImages[3] = {-1, -1, -1};
    Colour polygonsColour = 0xFFFFFFFF;
    Colour polylinesColour = 0xFFC0C0C0;
    CountryCodeRecord countries[countryCount];
};
