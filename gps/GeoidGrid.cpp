/*
 * Finds the geoid's height at a point by picking the ten-degree grid cell that holds it and
 * blending the four corner values. On the last row or column the missing neighbour is replaced by
 * the node itself, which leaves a side without length that the interpolation has to handle.
 */
#include "gps/GeoidGrid.h"

#include <cmath>

const float geoidGrid[geoidGridRows * geoidGridColumns] = {
#include "gps/GeoidGrid.inc"
};

namespace {

// Sides shorter than this count as having no length, so the divisions below are not reached with
// one.
constexpr double degenerateSide = 1e-6;

}  // namespace

float interpolateBilinear(float x1, float y1, float x2, float y2, float x, float y, float q11, float q21, float q12,
                          float q22)
{
    const bool flatY = std::fabs(double(y1) - double(y2)) < degenerateSide;
    const bool flatX = std::fabs(double(x1) - double(x2)) < degenerateSide;
    if (flatY && flatX)
        return q11;
    // Both rows are the same here, so q11 and q22 stand for the left and right end of that row.
    if (flatY)
        return (q22 * (x - x1) + q11 * (x2 - x)) / (x2 - x1);
    if (flatX)
        return (q22 * (y - y1) + q11 * (y2 - y)) / (y2 - y1);
    return (q22 * (y - y1) * (x - x1) + q21 * (y2 - y) * (x - x1) + q12 * (y - y1) * (x2 - x) +
            q11 * (y2 - y) * (x2 - x)) /
           ((y2 - y1) * (x2 - x1));
}

float geoidHeight(float latitude, float longitude)
{
    // The row and column are checked as floats before they become indices: NaN and huge
    // values never reach the conversion, and a longitude past either end of a row does not
    // read the neighbouring row.
    const float row = std::floor((90.0f + latitude) / 10.0f);
    const float column = std::floor((180.0f + longitude) / 10.0f);
    if (!(row >= 0.0f && row < float(geoidGridRows)))
        return 0.0f;
    if (!(longitude >= -180.0f && longitude <= 180.0f))
        return 0.0f;
    const uint32_t r = uint32_t(row);
    const uint32_t c = uint32_t(column);
    const uint32_t r2 = r + 1 < geoidGridRows ? r + 1 : r;
    const uint32_t c2 = c + 1 < geoidGridColumns ? c + 1 : c;
    const float y1 = float(r) * 10.0f - 90.0f;
    const float y2 = float(r2) * 10.0f - 90.0f;
    const float x1 = float(c) * 10.0f - 180.0f;
    const float x2 = float(c2) * 10.0f - 180.0f;
    // At latitude 47, longitude 8 the cell is row 13, column 18 (40 to 50 and 0 to 10 degrees);
    // the corners weigh 0.06 (q11), 0.24 (q21), 0.14 (q12) and 0.56 (q22).
    return interpolateBilinear(x1, y1, x2, y2, longitude, latitude, geoidGrid[r * geoidGridColumns + c],
                               geoidGrid[r * geoidGridColumns + c2], geoidGrid[r2 * geoidGridColumns + c],
                               geoidGrid[r2 * geoidGridColumns + c2]);
}
