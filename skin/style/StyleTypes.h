#pragma once

#include "os/core/Relocatable.h"
#include "os/core/String.h"
#include "os/core/Vector.h"

#include <cstdint>

namespace os {
class Canvas;
}

// A colour as the bytes blue, green, red, alpha: the word reads 0xAARRGGBB; alpha 0 is no
// colour. It converts to and from its word, so colours compute as plain words.
struct Colour {
    uint32_t value = 0;

    constexpr Colour() = default;
    constexpr Colour(uint32_t word)
        : value(word)
    {
    }
    constexpr operator uint32_t() const { return value; }

    static const Colour black, white, lightGray, gray, darkGray, red, darkRed, green, darkGreen, blue, azure,
        darkBlue, yellow, darkYellow, cyan, darkCyan, magenta, darkMagenta, magentaAlt;
};

inline constexpr Colour Colour::black{0xFF000000};
inline constexpr Colour Colour::white{0xFFFFFFFF};
inline constexpr Colour Colour::lightGray{0xFFC0C0C0};
inline constexpr Colour Colour::gray{0xFF808080};
inline constexpr Colour Colour::darkGray{0xFF606060};
inline constexpr Colour Colour::red{0xFFFF0000};
inline constexpr Colour Colour::darkRed{0xFF800000};
inline constexpr Colour Colour::green{0xFF00FF00};
inline constexpr Colour Colour::darkGreen{0xFF008000};
inline constexpr Colour Colour::blue{0xFF0000FF};
inline constexpr Colour Colour::azure{0xFF0080FF};
inline constexpr Colour Colour::darkBlue{0xFF000080};
inline constexpr Colour Colour::yellow{0xFFFFFF00};
inline constexpr Colour Colour::darkYellow{0xFF808000};
inline constexpr Colour Colour::cyan{0xFF00FFFF};
inline constexpr Colour Colour::darkCyan{0xFF008080};
inline constexpr Colour Colour::magenta{0xFFFF00FF};
inline constexpr Colour Colour::darkMagenta{0xFF800080};
inline constexpr Colour Colour::magentaAlt{0xFFFF00FF};

// A line width: pixels, metres, or both (the larger applies when drawn). The mode is
// 1 pixels, 2 metres, 3 both; any other mode draws 1 pixel.
struct WidthSpec {
    enum Mode : uint8_t {
        pixelMode = 1,
        metreMode = 2,
        bothModes = 3,
    };

    uint8_t pixels = 0;
    uint8_t metres = 0;
    uint8_t mode = 0;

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

// How an area is filled: a solid colour, nothing, or a pattern canvas tiled.
struct FillSpec {
    enum Kind : uint32_t {
        solid = 0,
        none = 1,
        pattern = 3,
    };

    uint32_t kind = none;
    Colour colour = 0;
    os::Canvas* patternCanvas = nullptr;
};

// A pen of the interface: line style (0 solid), width in pixels and colour.
struct PenSpec {
    uint32_t lineStyle = 0;
    uint32_t width = 1;
    Colour colour = 0;
};

// The table key of an object type and kind; a type below 0x1000 with kind k shares the
// key of type + k x 0x1000 with kind 0.
constexpr uint16_t styleKey(uint32_t type, uint32_t kind)
{
    return uint16_t((type | kind << 12) & 0xFFFF);
}

// Image numbers of the records; this one means none.
constexpr int16_t noImageId = -1;

// One zoom variant of an area style. Pattern 255 is a solid fill, 254 no fill, any other
// number a brush of the skin's pattern strip.
struct PolygonStyleLevel {
    static constexpr uint8_t solidPattern = 255;
    static constexpr uint8_t noFillPattern = 254;

    uint8_t pattern = solidPattern;
    Colour fillColour = 0;
    Colour edgeColour = 0;
    Colour shadowColour = 0;
    // Prepared on first use; the pattern canvas belongs to the level.
    FillSpec fill;
    uint32_t labelFont = 13;
    Colour labelColour = 0;
    Colour labelHaloColour = 0;
    // The variant applies to view levels below this.
    int32_t maxLevel = 30;
};

// One zoom variant of a line style: the line (A) and its outline (B). widthA already
// includes the outline on both sides; lineKindB is -1 when there is no outline.
struct PolylineStyleLevel {
    // The copy evaluated for the view last looked up.
    struct Evaluated {
        int32_t kindA = 0;
        int32_t pixelWidthA = 0;
        Colour colourA = 0;
        int32_t kindB = 0;
        int32_t pixelWidthB = 0;
        Colour colourB = 0;
    };

    Colour colourA = 0;
    WidthSpec widthA;
    Colour colourB = 0;
    WidthSpec widthB;
    Evaluated evaluated;
    // -1 none (not drawn), 0 solid, 1 dashed, 2 dotted, 5 null.
    int16_t lineKindA = 0;
    int16_t lineKindB = -1;
    uint32_t labelFont = 0;
    Colour labelColour = 0;
    Colour labelHaloColour = 0;
    uint8_t labelFlag = 0;
    int32_t maxLevel = -1;
    // The colour of the direction arrows; alpha 0 draws none.
    Colour extraColour = 0;
    // The two colours of the tilted-view line profiles.
    Colour sideColourA = 0;
    Colour sideColourB = 0;
};

// One zoom variant of a point style: three image pairs, flat and tilted view.
struct PointStyleLevel {
    int16_t image = noImageId;
    int16_t imageTilted = noImageId;
    int16_t image2 = noImageId;
    int16_t image2Tilted = noImageId;
    int16_t image3 = noImageId;
    int16_t image3Tilted = noImageId;
    uint8_t flag = 1;
    uint8_t flagTilted = 1;
    uint32_t labelFont = 0;
    Colour labelColour = 0;
    Colour labelHaloColour = 0;
    uint8_t labelFlag = 0;
    int32_t maxLevel = 30;
};

// One record line of a map section: a type range (and a kind range for lines) and its
// zoom variants in text order.
template <typename Level>
struct StyleRecordBase {
    using LevelType = Level;

    uint16_t typeFirst = 0xFFFF;
    uint16_t typeLast = 0xFFFF;
    uint16_t kindFirst = 0;
    uint16_t kindLast = 0;
    os::Vector<Level> levels;
};

struct PolygonStyle : StyleRecordBase<PolygonStyleLevel> {
    // The level choice of the object drawing, keyed by the zoom's bit pattern.
    int32_t cachedStamp = -1;
    int32_t cachedLevel = -1;
    // The level handed out by the first-level lookup, and whether its fill is prepared.
    uint32_t chosenLevel = 0xFFFFFFFFu;
    uint32_t prepared = 0;
};

struct PolylineStyle : StyleRecordBase<PolylineStyleLevel> {
    // The level chosen for the zoom value last seen.
    int32_t chosenLevel = -1;
    uint32_t cachedZoom = 0xFFFFFFFFu;
    uint32_t firstLevelIndex = 0;
    uint8_t firstLevelReady = 0;
};

struct PointStyle : StyleRecordBase<PointStyleLevel> {
    int32_t cachedStamp = -1;
    int32_t cachedLevel = -1;

    bool addStyle(const PointStyleLevel& level) { return levels.push_back(level); }
};

// The icons lists and menus show for a type (or a range when typeLast is not 0).
struct InterfacePointStyle {
    uint16_t typeFirst = 0;
    uint16_t typeLast = 0;
    int16_t firstImage = noImageId;
    int16_t secondImage = noImageId;

    bool matches(uint16_t type) const
    {
        return type == typeFirst || (typeLast != 0 && type >= typeFirst && type <= typeLast);
    }
};

// The far-point rule of the tilted view: shares in percent and the levels they use.
struct DepthLevelRule {
    int32_t firstShare = 0;
    int32_t secondShare = 0;
    int32_t thirdShare = 0;
    int32_t firstLevel = 0;
    int32_t secondLevel = 0;
    int32_t ownLevel = 0;
};

// A country code and its byte, handed to the skin package to bind country pictures.
struct CountryCodeRecord {
    os::String code;
    uint8_t flag = 0;
};

namespace os {
template <>
struct IsRelocatable<PolygonStyle> : std::true_type {};
template <>
struct IsRelocatable<PolylineStyle> : std::true_type {};
template <>
struct IsRelocatable<PointStyle> : std::true_type {};
}
