#pragma once

#include "gfx/geometry/Point.h"

#include <cstdint>

// Map units: 2^31 units per 360 degrees of longitude, the same scale for latitudes and
// for map-unit angles (2^29 a quarter turn). One unit of latitude, and one of longitude at
// the equator, is metresPerMapUnit on the ground.

// pi * 6378137 in single precision.
inline constexpr float halfEquatorMetres = 3.1415927f * 6378137.0f;
inline constexpr float metresPerMapUnit = halfEquatorMetres * (1.0f / 1073741824.0f);
inline constexpr float feetPerMapUnit = metresPerMapUnit * 3.28084f;
inline constexpr float nauticalMilesPerMapUnit = metresPerMapUnit * 0.0005399568f;
inline constexpr float milesPerMapUnit = metresPerMapUnit * 0.00062138814f;
inline constexpr double mapUnitsPerRadian = 341782637.7882158;
inline constexpr double radiansPerMapUnit = 2.9258361585343192e-9;
// The latitude at which the Mercator ordinate reaches half a turn (85.0511287798066 degrees).
inline constexpr int32_t maxMapLatitude = 507349745;

inline constexpr int32_t quarterTurn = 1 << 29;
inline constexpr int32_t halfTurn = 1 << 30;

// 2 pi and 1 / (2 pi) in 16.16 fixed point.
inline constexpr int32_t twoPiFixed = 411774;
inline constexpr int32_t inverseTwoPiFixed = 10430;

// The distance unit systems, numbered as the unit options store them.
enum UnitSystem : int32_t { metricUnits = 0, nauticalUnits = 1, statuteUnits = 2 };

// floor(metres / metresPerMapUnit + 0.5) in single precision.
int32_t metresToMapUnits(float metres);
// floor(degrees * 5965232.355555556 + 0.5): halves round upward, negatives too.
int32_t degreesToMapUnits(double degrees);
double mapUnitsToDegrees(int32_t units);

// A longitude (or longitude difference) beyond +-2^30 brought back by a 32-bit wrap of 2^31.
int32_t wrapLongitude(int64_t x);

// A colour as the bytes blue, green, red, alpha: the word reads 0xAARRGGBB.
struct Colour {
    uint32_t value;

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

// The 18 named colours in their fixed order (black .. darkMagenta).
extern const Colour namedMapColours[18];

inline constexpr gfx::Point zeroPoint{0, 0};
inline constexpr gfx::Point invalidPoint{-1, -1};

// How a map view reports changes to its holder.
class MapViewListener {
public:
    virtual ~MapViewListener() = default;
    virtual void levelChanged(int32_t level, int32_t flag);
    virtual void centerChanged(int32_t x, int32_t y, int32_t flag);

    // The listener that does nothing, for internal moves of a view.
    static MapViewListener& none();
};
