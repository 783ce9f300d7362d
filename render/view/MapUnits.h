#pragma once

#include "gfx/geometry/Point.h"
#include "skin/style/StyleTypes.h"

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

// Colour and its named constants are the skin style's (one type for both).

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
