// The view's projections against PROJ (pyproj) and its distances against GeographicLib.
#include "render/geometry/GroundGeometry.h"
#include "render/view/MapView.h"

#include "PeerProcess.h"
#include "Screens.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>
#include <vector>

using gfx::Point;

namespace {


struct ProjCase {
    const char* name;
    float zoom;
    double lon, lat;
};

// Prints, for each "lon lat" line, the expected screen position of the point in a view
// whose parameters head the input: the flat view is the equidistant cylindrical projection
// with the centre latitude true to scale, the globe the orthographic one.
const char* const projScript = R"(
import sys, math
from pyproj import Proj
head = sys.stdin.readline().split()
kind = head[0]
lon0, lat0, cx, cy, pixels, units = map(float, head[1:])
if kind == 'flat':
    p = Proj('+proj=eqc +R=6378137 +lat_ts=%r +lon_0=%r +lat_0=0' % (lat0, lon0))
    metres_per_unit = math.pi * 6378137 / 2**30
    ppm = pixels / (units * metres_per_unit)
    x0, y0 = p(lon0, lat0)
else:
    p = Proj('+proj=ortho +R=1 +lat_0=%r +lon_0=%r' % (lat0, lon0))
    ppm = pixels * 2**30 / units
    x0, y0 = 0.0, 0.0
for line in sys.stdin:
    lon, lat = map(float, line.split())
    x, y = p(lon, lat)
    print(cx + (x - x0) * ppm, cy - (y - y0) * ppm)
)";

}  // namespace

TEST(MapViewProjPeerTest, FlatAndGlobeViewsMatchProjWithinOnePixel)
{
    const ProjCase cases[] = {
        {"flat 14", 14.0f, 8.5, 48.2},   {"flat 11 south", 11.0f, -58.4, -34.6},
        {"flat 18", 18.0f, 139.7, 35.7}, {"globe 23", 23.0f, 8.5, 45.0},
        {"globe 27", 27.0f, -100.0, -30.0},
    };
    for (const ProjCase& c : cases) {
        SCOPED_TRACE(c.name);
        MapView view;
        view.setScreenSize(portrait, true);
        view.setZoom(portrait, metricUnits, MapViewListener::none(), c.zoom, 0);
        view.setCenter(MapViewListener::none(), {degreesToMapUnits(c.lon), degreesToMapUnits(c.lat)});
        std::ostringstream input;
        input.precision(17);
        // The projections are taken at the centre the view holds after rounding to map units;
        // the globe's radius in pixels is pixels * 2^30 / units with the globe's units.
        input << (view.isGlobe() ? "globe " : "flat ") << mapUnitsToDegrees(view.centerX) << ' '
              << mapUnitsToDegrees(view.centerY) << ' ' << view.centerPixelX << ' ' << view.centerPixelY << ' '
              << view.pixels << ' ' << (view.isGlobe() ? view.units : view.flatUnits) << '\n';
        std::mt19937 random(uint32_t(c.zoom * 10));
        std::vector<Point> points, ours;
        while (points.size() < 300) {
            Point pixel{std::uniform_int_distribution<int32_t>(0, 479)(random),
                        std::uniform_int_distribution<int32_t>(0, 799)(random)};
            Point p = view.screenToMap(pixel);
            if (p.y == 1 << 30 || (view.isGlobe() && !view.isOnVisibleHemisphere(p)))
                continue;
            points.push_back(p);
            ours.push_back(view.mapToScreen(p));
            input << mapUnitsToDegrees(p.x) << ' ' << mapUnitsToDegrees(p.y) << '\n';
        }
        std::istringstream answers(runPythonPeer(projScript, input.str()));
        double worst = 0;
        for (size_t i = 0; i < points.size(); ++i) {
            double x = 0, y = 0;
            ASSERT_TRUE(answers >> x >> y) << "PROJ did not answer point " << i;
            worst = std::max({worst, std::fabs(ours[i].x - x), std::fabs(ours[i].y - y)});
        }
        // Whole pixels truncated toward the centre are up to 1 px off the exact position; the
        // Q15 cosines and sines add a few hundredths.
        EXPECT_LT(worst, 1.05);
    }
}

TEST(MapViewProjPeerTest, EllipsoidDistancesMatchGeodSolve)
{
    std::mt19937 random(5);
    std::vector<std::array<float, 4>> pairs;
    std::ostringstream input;
    input.precision(9);
    while (pairs.size() < 500) {
        float lat1 = std::uniform_real_distribution<float>(-80, 80)(random);
        float lon1 = std::uniform_real_distribution<float>(-179, 179)(random);
        float lat2 = std::clamp(lat1 + std::uniform_real_distribution<float>(-15, 15)(random), -85.0f, 85.0f);
        float lon2 = lon1 + std::uniform_real_distribution<float>(-15, 15)(random);
        if (lat1 == lat2 && lon1 == lon2)
            continue;
        pairs.push_back({lon1, lat1, lon2, lat2});
        input << lat1 << ' ' << lon1 << ' ' << lat2 << ' ' << lon2 << '\n';
    }
    std::string script = R"(
import subprocess, sys
out = subprocess.run(['GeodSolve', '-i', '-p', '3'], input=sys.stdin.read(), capture_output=True, text=True, check=True)
sys.stdout.write(out.stdout)
)";
    std::istringstream answers(runPythonPeer(script, input.str()));
    for (size_t i = 0; i < pairs.size(); ++i) {
        double azi1 = 0, azi2 = 0, s12 = 0;
        ASSERT_TRUE(answers >> azi1 >> azi2 >> s12) << "GeodSolve did not answer pair " << i;
        const std::array<float, 4>& p = pairs[i];
        float ours = ellipsoidDistanceMetres(p[0], p[1], p[2], p[3]);
        EXPECT_NEAR(ours, s12, s12 * 0.005) << i;
        Point a{degreesToMapUnits(p[0]), degreesToMapUnits(p[1])}, b{degreesToMapUnits(p[2]), degreesToMapUnits(p[3])};
        EXPECT_NEAR(greatCircleDistance(a, b), s12, s12 * 0.005 + 1.0) << i;
    }
}
