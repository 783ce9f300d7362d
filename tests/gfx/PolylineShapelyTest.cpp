/*
 * Compares the clipping and simplification functions with shapely on random input. The test runs
 * each function, writes the input and result as one text line per case, and hands all lines to a
 * Python script that recomputes the answer and prints the disagreements. Fields are read by
 * position, so the order written in the test and the order the script indexes must change
 * together. Without an interpreter that can import shapely the test is skipped, not failed.
 */
#include "gfx/shapes/PolylineGeometry.h"

#include "GfxTestSupport.h"
#include "support/TempPath.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using gfx::Point;
using gfx::Rect;

// Tries the configured interpreter first, then the system one, and accepts a candidate only if it
// can import shapely; a Python without the module is passed over. An empty result means none was
// found.
std::string shapelyPython()
{
    for (std::string candidate : {std::string(KESTRUN_PYTHON), std::string("/usr/bin/python3")}) {
        if (!candidate.empty() && gfxtest::run(gfxtest::quote(candidate) + " -c 'import shapely' >/dev/null 2>&1") == 0)
            return candidate;
    }
    return {};
}

// The count goes first so that the script knows where the list ends: two points (3,4) and (5,6)
// become "2 3 4 5 6", and an empty list is just "0". No separator is written after the last
// number, so the caller adds it.
void writePoints(std::ostream& out, const Point* points, int32_t count)
{
    out << count;
    for (int32_t i = 0; i < count; ++i)
        out << " " << points[i].x << " " << points[i].y;
}

// Runs the checker over the cases: one line each, "segment", "polyline" or "simplify"
// followed by the input and our result. It prints one line per failing case and then
// "checked N skipped M".
std::string runChecker(const std::string& python, const std::string& cases)
{
    const std::filesystem::path dir = processTempPath("polyline-shapely");
    std::filesystem::create_directories(dir);
    gfxtest::writeFile(dir / "cases.txt", cases);
    // Clipped ends may differ from shapely's by one pixel, and the match is tested both ways, so
    // neither an extra nor a missing end passes. Segments whose true overlap is above 0 but under
    // 1.5 long are skipped, as rounding may decide either way; a mere touch has length 0 and must
    // be rejected. Simplified lines have no slack: the point lists must be equal, which is why
    // near-ties are filtered out first.
    gfxtest::writeFile(dir / "check.py", R"(
import math, sys
from shapely.geometry import LineString, Point, box
from shapely.ops import unary_union

def points(f, i):
    n = f[i]
    return [(f[i + 1 + 2 * k], f[i + 2 + 2 * k]) for k in range(n)], i + 1 + 2 * n

def ends(geometry):
    out = []
    for part in getattr(geometry, "geoms", [geometry]):
        if part.geom_type == "LineString" and part.length > 0:
            out += [part.coords[0], part.coords[-1]]
    return out

def near(p, qs, slack=1.0):
    return any(math.hypot(p[0] - q[0], p[1] - q[1]) <= slack for q in qs)

def line_dist(p, a, b):
    if a == b:
        return math.dist(p, a)
    return abs((p[1] - a[1]) * (b[0] - a[0]) - (p[0] - a[0]) * (b[1] - a[1])) / math.dist(a, b)

checked = skipped = 0
for number, line in enumerate(open(sys.argv[1])):
    kind, *rest = line.split()
    f = [int(v) for v in rest]
    if kind == "segment":
        x0, y0, x1, y1, ok = f[:5]
        rect = box(f[5], f[6], f[7], f[8])
        mine = [(f[9], f[10]), (f[11], f[12])]
        theirs = rect.intersection(LineString([(x0, y0), (x1, y1)]))
        length = theirs.length if theirs.geom_type == "LineString" else 0.0
        if 0 < length < 1.5:
            skipped += 1
            continue
        checked += 1
        if bool(ok) != (length > 0):
            print("case", number, "segment kept", ok, "shapely length", length)
        elif ok:
            e = ends(theirs)
            if not (all(near(p, e) for p in mine) and all(near(p, mine) for p in e)):
                print("case", number, "segment ends", mine, "shapely", e)
    elif kind == "polyline":
        poly, i = points(f, 0)
        minx, miny, maxx, maxy = f[i:i + 4]
        mine, _ = points(f, i + 4)
        rect = box(minx, miny, maxx, maxy)
        theirs = rect.intersection(LineString(poly))
        checked += 1
        # Our points lie on the box's intersection with the line.
        for p in mine:
            if theirs.distance(Point(p)) > 1.0:
                print("case", number, "point", p, "off the intersection by", theirs.distance(Point(p)))
        # The pieces of segments with an end inside the half-open box are all there.
        def inside(p):
            return minx <= p[0] < maxx and miny <= p[1] < maxy
        for a, b in zip(poly, poly[1:]):
            if a == b or not (inside(a) or inside(b)):
                continue
            for p in ends(rect.intersection(LineString([a, b]))):
                if not near(p, mine):
                    print("case", number, "piece end", p, "of", a, b, "missing")
    else:
        tolerance = f[0]
        poly, i = points(f, 1)
        mine, _ = points(f, i)
        # Skip lines where the segment and the line distance could decide differently, or a
        # distance lies within 0.01 of the tolerance (one such distance is enough). Each
        # chord and point is made once for all the distances it takes part in.
        shapes = [Point(p) for p in poly]
        def tied():
            for j in range(len(poly)):
                for k in range(j + 2, len(poly)):
                    chord = LineString([poly[j], poly[k]]) if poly[j] != poly[k] else None
                    for m in range(j + 1, k):
                        s = chord.distance(shapes[m]) if chord else math.dist(poly[m], poly[j])
                        l = line_dist(poly[m], poly[j], poly[k])
                        if abs(s - l) > 1e-9 or abs(s - tolerance) < 0.01:
                            return True
            return False
        if tied():
            skipped += 1
            continue
        checked += 1
        theirs = [tuple(int(v) for v in p) for p in LineString(poly).simplify(tolerance, preserve_topology=False).coords]
        if theirs != mine:
            print("case", number, "simplify", tolerance, poly, "ours", mine, "shapely", theirs)
print("checked", checked, "skipped", skipped)
)");
    // Standard error is folded in, so a Python traceback shows up in the returned text. The
    // closing count is printed only after the last case, so a script that stops early never gets
    // to it.
    std::string out = gfxtest::capture(gfxtest::quote(python) + " " + gfxtest::quote((dir / "check.py").string()) + " " +
                                       gfxtest::quote((dir / "cases.txt").string()) + " 2>&1");
    // The script reads its cases from this directory, so it can go only after the run has been
    // captured.
    std::filesystem::remove_all(dir);
    return out;
}

int32_t checkedCount(const std::string& out)
{
    // Searches from the end because the summary is the last line. The 8 is the length of "checked
    // ", and stoi stops at the first non-digit, so "checked 1650 skipped 50" gives 1650. A missing
    // summary gives -1, which fails the caller's minimum.
    auto at = out.rfind("checked ");
    return at == std::string::npos ? -1 : std::stoi(out.substr(at + 8));
}

// Segment clipping, polyline clipping and simplification against shapely on random input:
// clipped ends within a pixel of the box intersection (truncated crossings), and the
// points Douglas-Peucker keeps equal to shapely's.
TEST(PolylineShapelyTest, ClippingAndSimplificationAgree)
{
    const std::string python = shapelyPython();
    if (python.empty())
        GTEST_SKIP() << "no python3 with shapely";
    // The fixed seed makes a failing case number reproducible with the same standard library.
    std::mt19937 random(99);
    std::ostringstream cases;
    const Rect rect{10, 10, 90, 70};
    std::uniform_int_distribution<int32_t> wide(-60, 160), count(2, 30), step(3, 15), rise(-20, 20), tolerances(1, 12);
    for (int i = 0; i < 1000; ++i) {
        Point a{wide(random), wide(random)}, b{wide(random), wide(random)};
        // Clipping edits its points in place, so it works on copies and the untouched ends can
        // still be written out. The flag prints as 0 or 1, which the script parses as an integer,
        // and a rejected segment still writes p and q to keep the field positions fixed.
        Point p = a, q = b;
        bool ok = gfx::clipSegmentToRect(rect, p, q);
        cases << "segment " << a.x << " " << a.y << " " << b.x << " " << b.y << " " << ok << " " << rect.minX << " "
              << rect.minY << " " << rect.maxX << " " << rect.maxY << " " << p.x << " " << p.y << " " << q.x << " " << q.y
              << "\n";
    }
    for (int i = 0; i < 300; ++i) {
        std::vector<Point> line(size_t(count(random)));
        for (Point& p : line)
            p = {wide(random), wide(random)};
        // Clipping can yield more points than it was given, since a segment may add both an entry
        // and an exit crossing; two per input point is enough room.
        std::vector<Point> out(line.size() * 2);
        int32_t n = gfx::clipPolylineToRect(line.data(), int32_t(line.size()), rect, out.data());
        cases << "polyline ";
        writePoints(cases, line.data(), int32_t(line.size()));
        cases << " " << rect.minX << " " << rect.minY << " " << rect.maxX << " " << rect.maxY << " ";
        writePoints(cases, out.data(), n);
        cases << "\n";
    }
    for (int i = 0; i < 400; ++i) {
        // Lines running along x with moderate turns, so the farthest point projects inside
        // its chord (where shapely measures to the segment and we to the line).
        std::vector<Point> line(size_t(count(random)));
        Point at{0, 0};
        for (Point& p : line) {
            p = at;
            // x grows by at least 3 a step, so no two points coincide and no chord has zero
            // length.
            at.x += step(random);
            // Integer division truncates towards zero, turning -20..20 into -5..5, with -3..3 all
            // becoming flat steps.
            at.y += rise(random) / 4;
        }
        // Maps 1..12 onto tolerances 1..5: 2 / 3 + 1 is 1 and 12 / 3 + 1 is 5. It is never 0.
        int32_t tolerance = tolerances(random) / 3 + 1;
        std::vector<Point> kept = line;
        // The return value is the number of points removed, not kept. Survivors are packed at the
        // front, so only the first size - removed entries are written.
        int32_t removed = gfx::simplifyPolyline(kept.data(), int32_t(kept.size()), tolerance);
        cases << "simplify " << tolerance << " ";
        writePoints(cases, line.data(), int32_t(line.size()));
        cases << " ";
        writePoints(cases, kept.data(), int32_t(kept.size()) - removed);
        cases << "\n";
    }
    // The script gets 1000 + 300 + 400 = 1700 lines. Requiring more than 1200 checked leaves room
    // for fewer than 500 skips, and keeps a run that compared little from passing merely because
    // it reported no failing case.
    const std::string out = runChecker(python, cases.str());
    EXPECT_EQ(out.find("case "), std::string::npos) << out.substr(0, 4000);
    // Most cases are compared, not skipped as near-ties.
    EXPECT_GT(checkedCount(out), 1200) << out.substr(out.size() > 200 ? out.size() - 200 : 0);
}

}  // namespace
