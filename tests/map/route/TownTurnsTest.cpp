#include "OsmScene.h"
#include "map/OwnMapFixture.h"

#include "map/Map.h"
#include "map/MapMetrics.h"
#include "map/route/RoadPosition.h"
#include "map/route/RouteLeg.h"
#include "map/route/RoutePoint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct TownTurn {
    gfx::Point junction;
    double angle = 0;
};

struct TownRoute {
    gfx::Point from;
    gfx::Point to;
    std::vector<TownTurn> turns;
};

std::vector<TownRoute> readTownRoutes(const std::string& path)
{
    std::vector<TownRoute> routes;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "route") {
            TownRoute r;
            words >> r.from.x >> r.from.y >> r.to.x >> r.to.y;
            routes.push_back(r);
        } else if (kind == "turn" && !routes.empty()) {
            TownTurn t;
            words >> t.junction.x >> t.junction.y >> t.angle;
            routes.back().turns.push_back(t);
        }
    }
    return routes;
}

// The angle a guidance item carries for a junction angle: a sided turn holds at least 30
// degrees to its side, and on the straight side only its sign.
double expectedAngle(const route::Manoeuvre& m, double junction)
{
    if (m.kind != route::Manoeuvre::sidedTurnKind)
        return junction;
    switch (m.side()) {
    case route::Manoeuvre::leftSide: return std::min(junction, -30.0);
    case route::Manoeuvre::rightSide: return std::max(junction, 30.0);
    default: return junction < 0 ? -1 : 1;
    }
}

}  // namespace

// A town of straight streets generated in Python goes through the OSM front end of the map
// writer; every route between two dead ends is routed and assembled by the own map, and the
// turn angle of each guidance item equals, within a degree, the angle Python computed from the
// file's coordinates at that junction (with the sided turns' rule). Every turn of 45 degrees
// or more is a guidance item.
TEST(TownTurnsTest, GuidanceAnglesEqualTheAnglesOfTheOsmGeometry)
{
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
        ("kestrun_town_turns_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string osm = (folder / "town.osm").string();
    const std::string turns = (folder / "turns.txt").string();
    const std::string command = std::string(KESTRUN_SYSTEM_PYTHON) + " " + KESTRUN_SOURCE_DIR +
        "/tests/map/route/town_turns.py " + osm + " " + turns;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream file(osm);
    std::stringstream xml;
    xml << file.rdbuf();
    const std::vector<TownRoute> routes = readTownRoutes(turns);
    std::filesystem::remove_all(folder);
    ASSERT_GE(routes.size(), 20u);

    std::unique_ptr<Map> map =
        maptest::openBytes(mapwriter::buildOwnMap(mapwriter::osmStreetScene(xml.str())), 0x7F);
    ASSERT_TRUE(map);
    // Stored points are whole steps of precision 24, so a junction lies within one step of
    // the file's point.
    const double tolerance = 2 * 128;
    uint32_t checked = 0;
    uint32_t sharp = 0;
    for (size_t r = 0; r < routes.size(); ++r) {
        const TownRoute& want = routes[r];
        route::RoadPosition start;
        start.point = {want.from.x, want.from.y, 0};
        route::RoadPosition destination;
        destination.candidates = {want.to};
        TrafficOptions options;
        std::unique_ptr<RouteObject> found(map->calculateRoute(&start, &destination, &options, nullptr, nullptr));
        ASSERT_TRUE(found) << "route " << r;
        std::vector<bool> matched(want.turns.size(), false);
        for (route::IteratorPtr<route::RoutePoint> it = found->points(0); route::isValid(it); it->next()) {
            const route::RoutePoint& p = *it->current();
            if (!p.manoeuvre || p.manoeuvre->kind == route::Manoeuvre::silentKind)
                continue;
            size_t best = want.turns.size();
            double nearest = tolerance;
            for (size_t t = 0; t < want.turns.size(); ++t) {
                const double d = std::hypot(double(p.position.x) - want.turns[t].junction.x,
                    double(p.position.y) - want.turns[t].junction.y);
                if (d <= nearest) {
                    nearest = d;
                    best = t;
                }
            }
            ASSERT_LT(best, want.turns.size()) << "route " << r << ": a guidance item off every junction at "
                                               << p.position.x << "," << p.position.y;
            matched[best] = true;
            // Straight on, a junction angle below a degree may carry either sign.
            const bool eitherSign = p.manoeuvre->kind == route::Manoeuvre::sidedTurnKind &&
                p.manoeuvre->side() == route::Manoeuvre::straightSide && std::fabs(want.turns[best].angle) < 1;
            if (eitherSign)
                EXPECT_EQ(std::abs(p.turnAngle()), 1) << "route " << r << " junction " << best;
            else
                EXPECT_NEAR(p.turnAngle(), expectedAngle(*p.manoeuvre, want.turns[best].angle), 1.0)
                << "route " << r << " junction " << best << " kind " << int(p.manoeuvre->kind) << " side "
                << p.manoeuvre->side();
            ++checked;
        }
        for (size_t t = 0; t < want.turns.size(); ++t)
            if (std::fabs(want.turns[t].angle) >= 45) {
                ++sharp;
                EXPECT_TRUE(matched[t]) << "route " << r << ": no guidance item for the turn of "
                                        << want.turns[t].angle << " degrees at junction " << t;
            }
    }
    EXPECT_GT(checked, 40u);
    EXPECT_GT(sharp, 20u);
}
