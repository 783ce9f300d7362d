#pragma once

#include "gfx/geometry/Point.h"
#include "support/Tools.h"

#include <cstdint>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

// shapely's covers (edges and corners count as inside) as the reference of the coverage
// tests.
namespace shapelycheck {

using Polygon = std::vector<std::pair<int32_t, int32_t>>;

// The system interpreter when it has shapely, else empty.
inline std::string pythonWithShapely()
{
    const std::string python = KESTRUN_SYSTEM_PYTHON;
    if (python.empty() || run(quote(python) + " -c 'import shapely' >/dev/null 2>&1") != 0)
        return {};
    return python;
}

// Points on and beside the polygons' outlines: each corner, each edge's midpoint, and the
// midpoint moved one unit right and one unit down.
inline std::vector<gfx::Point> outlineProbes(const std::vector<Polygon>& polygons)
{
    std::vector<gfx::Point> points;
    for (const Polygon& polygon : polygons) {
        for (size_t i = 0; i < polygon.size(); ++i) {
            const auto a = polygon[i];
            const auto b = polygon[(i + 1) % polygon.size()];
            const int32_t midX = a.first + (b.first - a.first) / 2;
            const int32_t midY = a.second + (b.second - a.second) / 2;
            points.push_back({a.first, a.second});
            points.push_back({midX, midY});
            points.push_back({midX + 1, midY});
            points.push_back({midX, midY - 1});
        }
    }
    return points;
}

// Per point, the index of the first polygon that covers it, -1 for none; polygons of
// fewer than 3 points cover nothing. Empty when the script fails. dir holds its files.
inline std::vector<int64_t> firstCoveringPolygon(const std::string& python, const std::vector<Polygon>& polygons,
    const std::vector<gfx::Point>& points, const std::string& dir)
{
    run("mkdir -p " + quote(dir));
    {
        std::ofstream script(dir + "/covers.py");
        script << "import sys\nfrom shapely.geometry import Point, Polygon\n"
                  "polys = [Polygon(p) if len(p) >= 3 else None for p in " << "[";
        for (const Polygon& polygon : polygons) {
            script << "[";
            for (const auto& p : polygon)
                script << "(" << p.first << "," << p.second << "),";
            script << "],";
        }
        script << "]]\n"
                  "for line in sys.stdin:\n"
                  "    x, y = map(int, line.split())\n"
                  "    hit = [i for i, p in enumerate(polys) if p is not None and p.covers(Point(x, y))]\n"
                  "    print(hit[0] if hit else -1)\n";
        std::ofstream input(dir + "/points.txt");
        for (const gfx::Point& p : points)
            input << p.x << " " << p.y << "\n";
    }
    if (run(quote(python) + " " + quote(dir + "/covers.py") + " < " + quote(dir + "/points.txt") + " > " +
            quote(dir + "/expected.txt")) != 0)
        return {};
    std::ifstream expected(dir + "/expected.txt");
    std::vector<int64_t> out;
    int64_t value = 0;
    while (out.size() < points.size() && expected >> value)
        out.push_back(value);
    if (out.size() != points.size())
        return {};
    return out;
}

}
