#pragma once

#include "os/core/Relocatable.h"
#include "os/core/String.h"
#include "os/core/Vector.h"

#include <cstdint>

// A colour of the style, 0xAARRGGBB (stored blue, green, red, alpha).
using Colour = uint32_t;

// A line width: pixels, metres, or both (the larger applies when drawn).
struct WidthSpec {
    enum Kind : uint8_t {
        pixelKind = 1,
        metreKind = 2,
    };

    uint8_t pixels = 0;
    uint8_t metres = 0;
    uint8_t kinds = 0;

    bool operator==(const WidthSpec&) const = default;
};

// A font of the style. The smoothing byte chooses anti-aliased (1) or 1-bit (0) glyphs;
// the outline width (1 or 2) is the thickness of the halo of outlined text.
struct FontSpec {
    // The size of a font entry that the text did not give: the built-in default applies.
    static constexpr uint32_t defaultSize = 0xFFFFFFFFu;
    // Sizes beyond this are read as this.
    static constexpr uint32_t largestSize = 512;

    uint32_t pixelSize = 0;
    uint8_t bold = 0;
    uint8_t smoothing = 1;
    uint32_t outlineWidth = 1;

    bool operator==(const FontSpec&) const = default;
};

// Image ids are 16 bits wide in the records; this one means none.
constexpr uint16_t noImageId = 0xFFFF;

struct PolygonStyle {
    int8_t fillPattern = -1;
    Colour fillColour = 0;
    Colour edgeColour = 0;
    Colour shadowColour = 0;
    int32_t fillState[3] = {};
    int32_t labelFont = 13;
    Colour labelTextColour = 0;
    Colour labelOutlineColour = 0;
    int32_t reserved = 0;
    int32_t zoomLimit = 30;
};

struct PolylineStyle {
    Colour lineColour = 0;
    WidthSpec lineWidth;
    Colour casingColour = 0;
    WidthSpec casingWidth;
    int32_t drawingState[6] = {};
    int16_t lineStyle = 0;
    int16_t casingStyle = -1;
    int32_t labelFont = 0;
    Colour labelTextColour = 0;
    Colour labelOutlineColour = 0;
    uint8_t labelFlag = 0;
    int32_t zoomLimit = -1;
    Colour endColour = 0;
    Colour alternativeColour1 = 0;
    Colour alternativeColour2 = 0;
};

struct PointStyle {
    uint16_t imageA[2] = {noImageId, noImageId};
    uint16_t imageB[2] = {noImageId, noImageId};
    uint16_t imageC[2] = {noImageId, noImageId};
    uint8_t topDownFlag = 1;
    uint8_t tiltedFlag = 1;
    int32_t labelFont = 0;
    Colour labelTextColour = 0;
    Colour labelOutlineColour = 0;
    uint8_t labelFlag = 0;
    int32_t zoomLimit = 30;
};

// One record line of a map section: a type range (and a subtype range for lines), the
// selection caches of the style object and the styles of the range, in zoom order.
template <typename Style>
struct StyleRecord {
    uint16_t firstType = 0xFFFF;
    uint16_t lastType = 0xFFFF;
    uint16_t firstSubtype = 0;
    uint16_t lastSubtype = 0;
    int32_t selection[2] = {-1, -1};
    os::Vector<Style> styles;
};

struct PolygonStyleRecord : StyleRecord<PolygonStyle> {};
struct PolylineStyleRecord : StyleRecord<PolylineStyle> {};
struct PointStyleRecord : StyleRecord<PointStyle> {
    bool addStyle(const PointStyle& style) { return styles.push_back(style); }
};

struct InterfacePointRecord {
    uint16_t firstType = 0;
    uint16_t lastType = 0;
    uint16_t firstImage = noImageId;
    uint16_t secondImage = noImageId;
};

// A country code and its byte, handed to the skin package to bind country pictures.
struct CountryCodeRecord {
    os::String code;
    uint8_t flag = 0;
};

namespace os {
template <>
struct IsRelocatable<PolygonStyleRecord> : std::true_type {};
template <>
struct IsRelocatable<PolylineStyleRecord> : std::true_type {};
template <>
struct IsRelocatable<PointStyleRecord> : std::true_type {};
}
