#include "gfx/Canvas.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace thickline_peer_test {

using gfx::Point;

constexpr int32_t canvasSize = 120;

struct Stroke {
    std::vector<Point> points;
    int32_t width;
    bool roundCaps;
    bool roundJoins;
};

// Random open polylines whose segments are long against the width (ours merges short
// ones) and whose turns stay below 150 degrees.
std::vector<Stroke> randomStrokes(uint32_t seed, int32_t count, const std::vector<int32_t>& widths)
{
    std::mt19937 random(seed);
    std::vector<Stroke> out;
    while (int32_t(out.size()) < count) {
        Stroke s;
        s.width = widths[random() % widths.size()];
        s.roundCaps = random() % 2;
        s.roundJoins = random() % 2;
        const int32_t n = 2 + int32_t(random() % 5);
        for (int32_t i = 0; i < n && int32_t(s.points.size()) < n; ++i) {
            Point p{int32_t(15 + random() % 90), int32_t(15 + random() % 90)};
            if (!s.points.empty()) {
                const Point& q = s.points.back();
                if (std::hypot(p.x - q.x, p.y - q.y) < 2.5 * s.width + 12)
                    continue;
                if (s.points.size() >= 2) {
                    const Point& r = s.points[s.points.size() - 2];
                    const double ax = q.x - r.x, ay = q.y - r.y, bx = p.x - q.x, by = p.y - q.y;
                    const double cosine = (ax * bx + ay * by) / std::hypot(ax, ay) / std::hypot(bx, by);
                    if (cosine < std::cos(150 * M_PI / 180))
                        continue;
                }
            }
            s.points.push_back(p);
        }
        if (s.points.size() >= 2)
            out.push_back(s);
    }
    return out;
}

// cairo's stroke of the same points at pixel centres on a canvas of ours.
void cairoStroke(os::Canvas& canvas, const Stroke& s, cairo_antialias_t antialias)
{
    cairo_surface_t* surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(canvas.pixels()),
                                                                   CAIRO_FORMAT_ARGB32, canvas.width(),
                                                                   canvas.height(), canvas.stride());
    cairo_t* cr = cairo_create(surface);
    cairo_set_antialias(cr, antialias);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_line_width(cr, s.width);
    cairo_set_line_cap(cr, s.roundCaps ? CAIRO_LINE_CAP_ROUND : CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, s.roundJoins ? CAIRO_LINE_JOIN_ROUND : CAIRO_LINE_JOIN_BEVEL);
    for (const Point& p : s.points)
        cairo_line_to(cr, p.x + 0.5, p.y + 0.5);
    cairo_stroke(cr);
    cairo_surface_flush(surface);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

double segmentDistance(double x, double y, Point a, Point b)
{
    const double ax = a.x + 0.5, ay = a.y + 0.5, dx = b.x - a.x, dy = b.y - a.y;
    const double t = std::clamp(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    return std::hypot(x - ax - t * dx, y - ay - t * dy);
}

// Inside the stroke with butt ends and no joins (only the segments' rectangles, with round
// caps when asked), or inside it with round joins as well.
bool insideWithoutJoins(const Stroke& s, double x, double y)
{
    const double r = s.width / 2.0;
    for (size_t i = 1; i < s.points.size(); ++i) {
        const Point a = s.points[i - 1], b = s.points[i];
        const double dx = b.x - a.x, dy = b.y - a.y, length = std::hypot(dx, dy);
        const double along = ((x - a.x - 0.5) * dx + (y - a.y - 0.5) * dy) / length;
        const double across = std::fabs((x - a.x - 0.5) * dy - (y - a.y - 0.5) * dx) / length;
        if (along >= 0 && along <= length && across <= r)
            return true;
    }
    if (s.roundCaps) {
        const Point f = s.points.front(), l = s.points.back();
        if (std::hypot(x - f.x - 0.5, y - f.y - 0.5) <= r || std::hypot(x - l.x - 0.5, y - l.y - 0.5) <= r)
            return true;
    }
    return false;
}

bool insideWithRoundJoins(const Stroke& s, double x, double y)
{
    for (size_t i = 1; i < s.points.size(); ++i)
        if (segmentDistance(x, y, s.points[i - 1], s.points[i]) <= s.width / 2.0)
            return true;
    return insideWithoutJoins(s, x, y);
}

// Whether the disc of radius 1 round the pixel's centre reaches both into the stroke (round
// joins) and out of it (no joins): the pixel lies within a pixel of the ideal outline.
bool nearOutline(const Stroke& s, int32_t px, int32_t py, double radius)
{
    bool in = false, out = false;
    for (int k = -1; k < 24; ++k) {
        const double x = px + 0.5 + (k < 0 ? 0 : radius * std::cos(k * M_PI / 12));
        const double y = py + 0.5 + (k < 0 ? 0 : radius * std::sin(k * M_PI / 12));
        in = in || insideWithRoundJoins(s, x, y);
        out = out || !insideWithoutJoins(s, x, y);
    }
    return in && out;
}

// Plain strokes: ours and cairo's (no anti-aliasing; butt or round caps, bevel or round
// joins by the flags) differ only along the ideal outline: the pixels that differ lie
// within a pixel of it (their square within the band), but for the 4-connected brush's
// corners, the caps' corners and the unjoined corners of narrow lines, which reach a
// little further.
TEST(ThickPolylinePeerTest, PlainStrokesMatchCairoAlongTheOutline)
{
    const std::vector<Stroke> strokes = randomStrokes(7, 400, {3, 4, 6, 9, 12});
    const double band = 1.0 + std::sqrt(0.5);
    size_t differing = 0, painted = 0, outside = 0;
    for (size_t i = 0; i < strokes.size(); ++i) {
        const Stroke& s = strokes[i];
        os::Canvas ours(os::format32, canvasSize, canvasSize), peer(os::format32, canvasSize, canvasSize);
        ours.fill(0);
        peer.fill(0);
        ours.setRoundCaps(s.roundCaps);
        ours.setRoundJoins(s.roundJoins);
        ours.drawPolyline(s.points.data(), int32_t(s.points.size()), 0xFFFFFF, uint32_t(s.width), false);
        cairoStroke(peer, s, CAIRO_ANTIALIAS_NONE);
        for (int32_t y = 0; y < canvasSize; ++y) {
            for (int32_t x = 0; x < canvasSize; ++x) {
                const bool a = (ours.row(y)[x] & 0xFFFFFF) != 0, b = (peer.row(y)[x] & 0xFFFFFF) != 0;
                painted += a;
                if (a == b)
                    continue;
                ++differing;
                if (!nearOutline(s, x, y, band))
                    ++outside;
                // Lines up to 3 wide take axis brushes, a little thinner than the ideal line
                // on diagonals, which shows inside sharp corners.
                if (s.width > 3) {
                    ASSERT_TRUE(nearOutline(s, x, y, 2.5))
                        << "stroke " << i << " width " << s.width << " at " << x << "," << y
                        << (a ? " (ours only)" : " (cairo only)");
                }
            }
        }
    }
    std::printf("plain strokes against cairo: %.2f%% of our pixels differ; %zu of %zu beyond a pixel of the "
                "outline\n",
                100.0 * double(differing) / double(painted), outside, painted);
    EXPECT_LT(double(outside), 0.001 * double(painted));
}

double summedCoverage(const os::Canvas& canvas)
{
    double sum = 0;
    for (int32_t y = 0; y < canvas.height(); ++y)
        for (int32_t x = 0; x < canvas.width(); ++x)
            sum += double((canvas.row(y)[x] >> 8) & 0xFF) / 255.0;
    return sum;
}

// Smooth strokes: the summed coverage against cairo's grey stroke with round caps and
// joins. A smooth line of width w has a core of w pixels and a half-covered fringe pixel on
// each side, so it covers like an ideal line of width w + 1.
TEST(ThickPolylinePeerTest, SmoothStrokesCoverLikeCairo)
{
    const std::vector<Stroke> strokes = randomStrokes(11, 200, {4, 6, 9, 12});
    double ours = 0, sameWidth = 0, widerByOne = 0;
    for (const Stroke& base : strokes) {
        Stroke s = base;
        s.roundCaps = s.roundJoins = true;
        os::Canvas a(os::format32, canvasSize, canvasSize), b(os::format32, canvasSize, canvasSize),
            c(os::format32, canvasSize, canvasSize);
        a.fill(0);
        b.fill(0);
        c.fill(0);
        a.setSmoothing(1, 1, 5);
        a.setRoundCaps(1);
        a.drawPolyline(s.points.data(), int32_t(s.points.size()), 0xFFFFFF, uint32_t(s.width), false);
        cairoStroke(b, s, CAIRO_ANTIALIAS_GRAY);
        Stroke wider = s;
        wider.width += 1;
        cairoStroke(c, wider, CAIRO_ANTIALIAS_GRAY);
        ours += summedCoverage(a);
        sameWidth += summedCoverage(b);
        widerByOne += summedCoverage(c);
    }
    std::printf("smooth strokes: summed coverage %.3f of cairo's at the same width, %.3f at one more\n",
                ours / sameWidth, ours / widerByOne);
    EXPECT_NEAR(ours / widerByOne, 1.0, 0.05);
}

}  // namespace thickline_peer_test
