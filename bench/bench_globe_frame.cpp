// One globe frame of the globe picture map against a plain float cube-map sampler written
// here: per pixel a square root for the depth, the view's rotation in floats, the major
// axis and two divisions. Pairs are "GlobeFrame/ours" and "GlobeFrame/float".

#include "gfx/Canvas.h"
#include "map/qtx/QtxMap.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// A radius of 220 around the frame's centre keeps the whole globe inside: columns 20 to 459 and
// rows 180 to 619.
constexpr int32_t frameWidth = 480, frameHeight = 800, faceSize = 512, radius = 220;
constexpr double pi = 3.14159265358979323846;

// An image of 1536 by 1024 pixels, three faces across and two down, filled on the first call and
// shared by both benchmarks.
os::Canvas& texture()
{
    static os::Canvas canvas(os::format32, 3 * faceSize, 2 * faceSize);
    static bool filled = false;
    if (!filled) {
        // The product wraps at 32 bits and is shifted down by 8 before the OR, which leaves the
        // top byte free for full opacity. Neighbouring pixels get unlike colours.
        for (int32_t y = 0; y < canvas.height(); ++y)
            for (int32_t x = 0; x < canvas.width(); ++x)
                canvas.row(y)[x] = 0xFF000000u | uint32_t(x * 31 + y * 17) * 2654435761u >> 8;
        filled = true;
    }
    return canvas;
}

// Looks at latitude 48, longitude 11, turned by 20 degrees, in fixed point: the rotation is scaled
// by 1024 and the other angles by 32768. The cosine of 20 degrees becomes 962 and the sine of 48
// degrees 24351.
MapPainterView::GlobeParameters view()
{
    MapPainterView::GlobeParameters g;
    const double latitude = 48 * pi / 180, longitude = 11 * pi / 180, rotation = 20 * pi / 180;
    g.scaleNumerator = 1;
    // 2^30 / 220 is cut to 4880644, and shifting that down by 15 bits gives a globeFactor of 148.
    g.scaleDenominator = uint32_t((uint64_t(1) << 30) / radius);
    g.globeFactor = int32_t(g.scaleDenominator >> 15);
    g.rotationDegrees = 20;
    g.rotationCos = int32_t(std::lround(std::cos(rotation) * 1024));
    g.rotationSin = int32_t(std::lround(std::sin(rotation) * 1024));
    g.sinLatitude = int32_t(std::lround(std::sin(latitude) * 32768));
    g.cosLatitude = int32_t(std::lround(std::cos(latitude) * 32768));
    g.sinLongitude = int32_t(std::lround(std::sin(-longitude) * 32768));
    g.cosLongitude = int32_t(std::lround(std::cos(-longitude) * 32768));
    g.centerPixel = {frameWidth / 2, frameHeight / 2};
    return g;
}

void globeOurs(benchmark::State& state)
{
    os::Canvas frame(os::format32, frameWidth, frameHeight);
    const MapPainterView::GlobeParameters g = view();
    for (auto _ : state) {
        drawTexturedGlobe(g, radius, g.centerPixel, texture(), frame);
        benchmark::DoNotOptimize(frame.row(frameHeight / 2));
        benchmark::ClobberMemory();
    }
}

// The float sampler: the same faces and image places as the globe map's table.
void globeFloat(benchmark::State& state)
{
    os::Canvas frame(os::format32, frameWidth, frameHeight);
    const MapPainterView::GlobeParameters g = view();
    // The factors are taken back from the rounded integers, not from the angles, so both samplers
    // start from the same view.
    const float rc = g.rotationCos / 1024.0f, rs = g.rotationSin / 1024.0f;
    const float sp = g.sinLatitude / 32768.0f, cp = g.cosLatitude / 32768.0f;
    const float sl = g.sinLongitude / 32768.0f, cl = g.cosLongitude / 32768.0f;
    const os::Canvas& tex = texture();
    const int32_t F = faceSize, h = F / 2, hw = tex.width() / 2, hh = tex.height() / 2;
    const int32_t cx = g.centerPixel.x, cy = g.centerPixel.y;
    for (auto _ : state) {
        for (int32_t py = std::max(0, cy - radius); py < std::min(frameHeight, cy + radius); ++py) {
            uint32_t* row = frame.row(py);
            // Half a pixel is added to sample at pixel centres, so the offsets run evenly from
            // -219.5 to 219.5.
            const float dy = float(py - cy) + 0.5f;
            for (int32_t px = std::max(0, cx - radius); px < std::min(frameWidth, cx + radius); ++px) {
                const float dx = float(px - cx) + 0.5f;
                // The squared depth of the sphere at this pixel. Below zero the pixel lies outside
                // the disc and is left as it was, which also keeps the square root defined.
                const float d2 = float(radius) * radius - dx * dx - dy * dy;
                if (d2 < 0)
                    continue;
                // Screen rows count downwards, so y is negated to point up.
                float ax = dx, ay = -dy;
                const float az = std::sqrt(d2);
                // Both results are computed before ax and ay are overwritten, since each needs the
                // two old values.
                const float rx = rc * ax + rs * ay, ry = rc * ay - rs * ax;
                ax = rx;
                ay = ry;
                // Tilts by the latitude, then the next line turns by the longitude. At the globe's
                // centre Y is about 163 and Z about 145, so the middle of this view falls on the
                // positive Y face.
                const float t = cp * az - sp * ay;
                const float Y = sp * az + cp * ay, X = cl * ax - sl * t, Z = sl * ax + cl * t;
                const float absX = std::fabs(X), absY = std::fabs(Y), absZ = std::fabs(Z);
                int32_t ix, iy;
                // The largest component picks the face, with ties going to X and then to Y. The
                // point lies on a sphere of radius 220, so that component is not zero and can be
                // divided by.
                if (absX >= absY && absX >= absZ) {
                    const float inv = h / absX;
                    // floor, unlike a plain cast, rounds negative values down too, so the texels
                    // on both sides of zero are equally wide.
                    const int32_t uY = int32_t(std::floor(Y * inv)), uZ = int32_t(std::floor(Z * inv));
                    // The X faces lie in the lower row, positive at the right and negative at the
                    // left, with positive Z between them. The upper row holds negative Y, positive
                    // Y and negative Z from left to right.
                    ix = X > 0 ? hw + F - uZ - 1 : hw - F + uZ + 1;
                    iy = hh + h - uY - 1;
                } else if (absY >= absZ) {
                    const float inv = h / absY;
                    const int32_t uX = int32_t(std::floor(X * inv)), uZ = int32_t(std::floor(Z * inv));
                    ix = Y > 0 ? hw + uX : hw - F + uX;
                    iy = Y > 0 ? hh - h + uZ + 1 : hh - h - uZ - 1;
                } else {
                    const float inv = h / absZ;
                    const int32_t uX = int32_t(std::floor(X * inv)), uY = int32_t(std::floor(Y * inv));
                    ix = Z > 0 ? hw + uX : hw + F - uX - 1;
                    iy = Z > 0 ? hh + h - uY - 1 : hh - h - uY - 1;
                }
                // A point exactly on a cube edge can land one texel outside the image: on the
                // negative Y face, uZ = 256 gives row -1.
                ix = std::clamp(ix, 0, tex.width() - 1);
                iy = std::clamp(iy, 0, tex.height() - 1);
                row[px] = tex.row(iy)[ix];
            }
        }
        benchmark::DoNotOptimize(frame.row(frameHeight / 2));
        benchmark::ClobberMemory();
    }
}

}

BENCHMARK(globeOurs)->Name("GlobeFrame/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(globeFloat)->Name("GlobeFrame/float")->Unit(benchmark::kMicrosecond);
