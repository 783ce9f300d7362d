/*
 * Compares two layouts for one screen as a ladder of tests, where the first test that tells them
 * apart decides. compare() settles the cases where a layout has exactly the screen's size, upright
 * or turned, and hands the rest to neitherHasTheSize(). That one prefers layouts that fit at the
 * exact resolution, then those with the screen's aspect ratio, then whatever fits at all. A
 * negative result puts a first and a positive one puts b first. Widths and heights of the layouts
 * must be above zero, since several steps divide by them.
 */
#include "skin/LayoutOrder.h"

#include <cstdlib>

namespace {

// Sizes come from folder names and may be large: products are taken in 64 bits.
int64_t area(const SkinLayout& layout)
{
    return int64_t(layout.width) * layout.height;
}

// The layout that alone has the property ranks first; 0 passes the decision on to the next test.
int32_t byFlags(bool a, bool b)
{
    if (a && !b)
        return -1;
    if (b && !a)
        return 1;
    return 0;
}

}

bool LayoutOrder::fitsEitherWay(const SkinLayout& layout) const
{
    const int32_t W = m_screen.width, H = m_screen.height;
    bool fits = layout.width <= W && layout.height <= H;
    bool fitsTurned = layout.width <= H && layout.height <= W;
    return fits || fitsTurned;
}

// Scales each layout to the screen width, or to the height if it would stick out below, and
// prefers the larger result. On a 480x800 screen a 320x480 layout becomes 480x720, area 345600,
// and beats a 480x480 one with 230400.
int32_t LayoutOrder::fittedArea(const SkinLayout& a, const SkinLayout& b) const
{
    const int64_t W = m_screen.width, H = m_screen.height;
    auto fitted = [&](const SkinLayout& x) {
        int64_t w = W;
        int64_t h = x.height * W / x.width;
        if (h > H) {
            h = H;
            w = x.width * H / x.height;
        }
        return w * h;
    };
    int64_t areaA = fitted(a), areaB = fitted(b);
    return areaA > areaB ? -1 : areaA < areaB ? 1 : 0;
}

int32_t LayoutOrder::resolution(const SkinLayout& a, const SkinLayout& b) const
{
    if (a.resolution == b.resolution)
        return 0;
    // The nearer resolution wins, and at equal distance the higher one: for a screen of 240, both
    // 160 and 320 are 80 away, so 320 ranks first.
    int64_t distanceA = std::llabs(int64_t(a.resolution) - m_screen.resolution);
    int64_t distanceB = std::llabs(int64_t(b.resolution) - m_screen.resolution);
    if (distanceA != distanceB)
        return distanceA < distanceB ? -1 : 1;
    return a.resolution > b.resolution ? -1 : 1;
}

int32_t LayoutOrder::orientation(const SkinLayout& a, const SkinLayout& b) const
{
    bool portraitA = a.height >= a.width;
    bool portraitB = b.height >= b.width;
    if (portraitA == portraitB) {
        // Height over width is kept as an integer scaled by 10000, so 480x800 gives 16666. The
        // guard covers a screen without a width.
        int64_t ratioScreen = int64_t(m_screen.height) * 10000 / (m_screen.width ? m_screen.width : 1);
        int64_t ratioA = int64_t(a.height) * 10000 / a.width;
        int64_t ratioB = int64_t(b.height) * 10000 / b.width;
        return std::llabs(ratioScreen - ratioA) < std::llabs(ratioScreen - ratioB) ? -1 : 1;
    }
    bool portraitScreen = m_screen.height >= m_screen.width;
    return portraitA == portraitScreen ? -1 : 1;
}

int32_t LayoutOrder::neitherHasTheSize(const SkinLayout& a, const SkinLayout& b) const
{
    const int64_t W = m_screen.width, H = m_screen.height, D = m_screen.resolution;
    auto fits = [&](const SkinLayout& x) { return x.width <= W && x.height <= H; };
    auto fitsTurned = [&](const SkinLayout& x) { return x.width <= H && x.height <= W; };
    const int64_t areaA = area(a), areaB = area(b);
    const bool fitsResA = fits(a) && a.resolution == D, fitsResB = fits(b) && b.resolution == D;
    const bool fitsTurnedResA = fitsTurned(a) && a.resolution == D;
    const bool fitsTurnedResB = fitsTurned(b) && b.resolution == D;

    // A larger area wins outright only with the exact resolution and a fit in one orientation;
    // otherwise the finer tests below decide.
    if (areaA > areaB && (fitsResA || fitsTurnedResA))
        return -1;
    if (areaA < areaB && (fitsResB || fitsTurnedResB))
        return 1;
    if (fitsResA && fitsResB) {
        int32_t f = fittedArea(a, b);
        return f ? f : orientation(a, b);
    }
    if (int32_t r = byFlags(fitsResA, fitsResB))
        return r;
    if (fitsTurnedResA && fitsTurnedResB) {
        int32_t f = fittedArea(a, b);
        return f ? f : orientation(a, b);
    }
    if (int32_t r = byFlags(fitsTurnedResA, fitsTurnedResB))
        return r;

    auto byWidth = [&]() {
        if (a.width != b.width)
            return a.width > b.width ? -1 : 1;
        return resolution(a, b);
    };
    // Equal ratios are tested by cross-multiplying in 64 bits, which avoids rounding: 240x400
    // matches 480x800 because 240 * 800 equals 400 * 480.
    const bool ratioA = fits(a) && a.width * H == a.height * W;
    const bool ratioB = fits(b) && b.width * H == b.height * W;
    if (ratioA && ratioB)
        return byWidth();
    if (int32_t r = byFlags(ratioA, ratioB))
        return r;
    const bool ratioTurnedA = fitsTurned(a) && a.width * W == a.height * H;
    const bool ratioTurnedB = fitsTurned(b) && b.width * W == b.height * H;
    if (ratioTurnedA && ratioTurnedB)
        return byWidth();
    if (int32_t r = byFlags(ratioTurnedA, ratioTurnedB))
        return r;

    const bool anyA = fits(a) || fitsTurned(a), anyB = fits(b) || fitsTurned(b);
    if (anyA && anyB) {
        if (areaA != areaB)
            return areaA > areaB ? -1 : 1;
        if (int32_t f = fittedArea(a, b))
            return f;
        if (int32_t r = resolution(a, b))
            return r;
        return orientation(a, b);
    }
    return byFlags(anyA, anyB);
}

int32_t LayoutOrder::compare(const SkinLayout& a, const SkinLayout& b) const
{
    if (a.width == b.width && a.height == b.height && a.resolution == b.resolution)
        return 0;
    const int32_t W = m_screen.width, H = m_screen.height;
    // Bits 1 and 2 say that a has the screen's size upright or turned, bits 4 and 8 say the same
    // of b. Code 9 is an upright a against a turned b, so a wins; code 6 is the reverse. Codes
    // such as 5 and 10, where both match alike, are left to the resolution.
    uint32_t code = (a.width == W && a.height == H ? 1 : 0) | (a.width == H && a.height == W ? 2 : 0) |
                    (b.width == W && b.height == H ? 4 : 0) | (b.width == H && b.height == W ? 8 : 0);
    switch (code) {
    case 1: case 2: case 3: case 9: case 11:
        return -1;
    case 4: case 6: case 8: case 12: case 14:
        return 1;
    case 0:
        return neitherHasTheSize(a, b);
    default:
        return resolution(a, b);
    }
}
