/*
 * Checks the way a SideRoadVisitor finds over side roads against an external Python script that
 * solves the same towns. SideStreets plays two parts: it is the host that the visitor asks for
 * shapes and positions, and its explore() feeds the visitor streets in driving order. The main
 * test writes all its towns into one text, runs the script once and pairs the answers with the
 * trials by position. It then replays each recorded expansion into a second visitor. The other
 * tests cover the early stop on a name mismatch and the 300-metre reach.
 */
#include "search/RouteSegment.h"

#include "render/geometry/GroundGeometry.h"
#include "render/view/MapUnits.h"
#include "support/CommandOutput.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <queue>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace sideroadtest {

// Side streets of a town: a jittered grid whose streets are elements in both directions
// (ids 2k and 2k + 1, the second one's shape reversed), some with a bend.
class SideStreets : public SideRoadHost {
public:
    // The shape runs from the from node to the to node, both ends included; length is in whole
    // metres.
    struct Street {
        uint32_t from = 0;
        uint32_t to = 0;
        uint32_t length = 0;
        std::vector<gfx::Point> shape;
    };

    bool loadElementShape(uint32_t id, RoadElement& element) override
    {
        if (id >= streets.size())
            return false;
        const Street& s = streets[id];
        element.sourceNode = s.from;
        element.targetNode = s.to;
        element.length = s.length;
        // The points are appended below, so whatever the caller's element still holds must go
        // first.
        element.points.resize(0);
        for (const gfx::Point& p : s.shape)
            element.points.push_back(p);
        return true;
    }
    bool roadNodePosition(uint32_t node, gfx::Point& point) override
    {
        if (node >= nodes.size())
            return false;
        point = nodes[node];
        return true;
    }
    bool isAccessRoad(uint32_t, const RoadElement&, bool& nameMismatch) override
    {
        // Counted so that a test can prove no street got as far as this question.
        ++accessAsks;
        nameMismatch = mismatch;
        return true;
    }

    // A driven expansion from the node: nodes in the order of their driven distance, each
    // reporting the streets that leave it while the visitor wants more.
    uint32_t explore(uint32_t start, SideRoadVisitor& visitor) const
    {
        // 1e30 marks a node as not reached yet; any real distance is smaller.
        std::vector<float> best(nodes.size(), 1e30f);
        std::vector<bool> settled(nodes.size(), false);
        using Item = std::pair<float, uint32_t>;
        // std::greater turns the queue into a min-heap, so the nearest open node comes out first.
        std::priority_queue<Item, std::vector<Item>, std::greater<Item>> open;
        best[start] = 0;
        open.push({0.0f, start});
        uint32_t visits = 0;
        while (!open.empty()) {
            const auto [d, m] = open.top();
            open.pop();
            // A node is pushed again whenever a shorter way to it turns up; its older, longer
            // entries are dropped here.
            if (settled[m])
                continue;
            settled[m] = true;
            for (uint32_t id = 0; id < streets.size(); ++id) {
                const Street& s = streets[id];
                if (s.from != m)
                    continue;
                // Asked before each street and not once per node, because the visit just made can
                // change the answer. A refused street is not counted in the result.
                if (!visitor.canContinue(d))
                    return visits;
                visitor.visit(m, id, float(s.length), d);
                ++visits;
                // The visitor has already seen this street, even when it leads back to a settled
                // node; only a shorter way opens the target again.
                if (d + float(s.length) < best[s.to]) {
                    best[s.to] = d + float(s.length);
                    open.push({best[s.to], s.to});
                }
            }
        }
        return visits;
    }

    std::vector<gfx::Point> nodes;
    std::vector<Street> streets;
    // Cosine of the latitude as a fixed-point number, where 32768 stands for 1.
    int32_t cos = 32768;
    bool mismatch = false;
    uint32_t accessAsks = 0;
};

// Builds 6 by 6 nodes about 110 m apart, each moved by up to 25 m per axis. The 30 links along the
// rows and 30 between them give 120 streets. One generator drives both the jitter and the bends,
// so adding a draw changes every later part of the town.
SideStreets makeStreets(uint32_t seed)
{
    SideStreets town;
    std::mt19937 random(seed);
    std::uniform_int_distribution<int32_t> jitter(-25, 25);
    const int32_t y0 = degreesToMapUnits(1.0);
    town.cos = cosMapLatitude(y0);
    // A map unit covers less ground from west to east away from the equator, so x distances are
    // scaled by the cosine.
    const double east = double(metresPerMapUnit) * town.cos / 32768.0;
    const double north = double(metresPerMapUnit);
    const int n = 6;
    // Nodes are stored row by row, so column i of row j has index j * 6 + i; node 7 is column 1 of
    // row 1.
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
            town.nodes.push_back({degreesToMapUnits(30.0) + int32_t((i * 110 + jitter(random)) / east),
                y0 + int32_t((j * 110 + jitter(random)) / north)});
    auto metres = [&](const std::vector<gfx::Point>& shape) {
        double sum = 0;
        for (size_t k = 1; k < shape.size(); ++k)
            sum += std::hypot((shape[k].x - shape[k - 1].x) * east, (shape[k].y - shape[k - 1].y) * north);
        return uint32_t(std::lround(sum));
    };
    std::uniform_int_distribution<int> bend(0, 2);
    auto link = [&](uint32_t a, uint32_t b) {
        std::vector<gfx::Point> shape{town.nodes[a], town.nodes[b]};
        // One link in three on average gets a middle point, shifted 30 m along x and 20 m back
        // along y. The coordinates are halved before they are added to keep the sum in range.
        if (bend(random) == 0) {
            const gfx::Point mid{town.nodes[a].x / 2 + town.nodes[b].x / 2 + int32_t(30 / east),
                town.nodes[a].y / 2 + town.nodes[b].y / 2 - int32_t(20 / north)};
            shape.insert(shape.begin() + 1, mid);
        }
        const uint32_t length = metres(shape);
        // Both directions are pushed together, which keeps their ids paired; they share one
        // length.
        town.streets.push_back({a, b, length, shape});
        town.streets.push_back({b, a, length, std::vector<gfx::Point>(shape.rbegin(), shape.rend())});
    };
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const uint32_t at = uint32_t(j * n + i);
            // Each node links only to its right and next-row neighbours, so no pair is linked
            // twice.
            if (i + 1 < n)
                link(at, at + 1);
            if (j + 1 < n)
                link(at, at + uint32_t(n));
        }
    return town;
}

// Writes one trial as a block closed by "end", so the blocks of several trials can simply be
// joined.
std::string oracleInput(const SideStreets& town, const gfx::Point& p, uint32_t start, int32_t offset)
{
    std::ostringstream in;
    in << "cos " << town.cos << "\npoint " << p.x << " " << p.y << "\nstart " << start << " " << offset << "\n";
    for (uint32_t id = 0; id < town.streets.size(); ++id) {
        const SideStreets::Street& s = town.streets[id];
        in << "road " << id << " " << s.from << " " << s.to << " " << s.length;
        for (const gfx::Point& q : s.shape)
            in << " " << q.x << " " << q.y;
        in << "\n";
    }
    in << "end\n";
    return in.str();
}

// Returns the numbers the script prints, or nothing when the temporary file cannot be made; the
// caller notices by the count.
std::vector<double> sideRoadOracle(const std::string& input)
{
    char path[] = "/tmp/side_road_XXXXXX";
    // mkstemp writes the chosen name into path, which the command and the removal below then use.
    const int fd = mkstemp(path);
    if (fd < 0)
        return {};
    FILE* file = fdopen(fd, "w");
    fputs(input.c_str(), file);
    // Closing flushes the text, which must be on disk before the script reads it; it also closes
    // fd.
    fclose(file);
    const std::string out = commandOutput(std::string(KESTRUN_SYSTEM_PYTHON) + " " + KESTRUN_SOURCE_DIR
        + "/tests/search/side_road_oracle.py < " + path);
    std::remove(path);
    std::vector<double> values;
    std::istringstream lines(out);
    // Reading stops at the first word that is not a number.
    for (double v; lines >> v;)
        values.push_back(v);
    return values;
}

TEST(SideRoadVisitorTest, TheShortestWayOverSideRoadsMatchesNetworkx)
{
    if (std::system((std::string(KESTRUN_SYSTEM_PYTHON) + " -c 'import networkx, shapely' 2>/dev/null").c_str())
        != 0)
        GTEST_SKIP() << "python3-networkx or python3-shapely is missing";
    std::mt19937 random(17);
    struct Trial {
        SideStreets town;
        gfx::Point p;
        int32_t offset = 0;
    };
    const uint32_t start = 7;
    std::vector<Trial> trials;
    std::string input;
    for (uint32_t t = 0; t < 24; ++t) {
        // The offset cycles through 0, 60 and 120 as t grows.
        Trial trial{makeStreets(100 + t), {}, int32_t(t % 3) * 60};
        const gfx::Point& corner = trial.town.nodes[0];
        const gfx::Point& far = trial.town.nodes.back();
        std::uniform_int_distribution<int32_t> x(corner.x, corner.x + (far.x - corner.x) * 3 / 4);
        std::uniform_int_distribution<int32_t> y(corner.y, corner.y + (far.y - corner.y) * 3 / 4);
        trial.p = {x(random), y(random)};
        // The text is built before the trial is moved into the list.
        input += oracleInput(trial.town, trial.p, start, trial.offset);
        trials.push_back(std::move(trial));
    }
    const std::vector<double> oracle = sideRoadOracle(input);
    ASSERT_EQ(oracle.size(), trials.size()) << "the oracle did not answer";
    uint32_t found = 0;
    uint32_t missing = 0;
    for (uint32_t t = 0; t < trials.size(); ++t) {
        SideStreets& town = trials[t].town;
        const gfx::Point p = trials[t].p;
        const int32_t offset = trials[t].offset;
        SideRoadVisitor visitor(town, p, offset, town.cos);
        os::Vector<SideRoadVisit> record;
        visitor.setRecording(&record);
        town.explore(start, visitor);
        const double expected = oracle[t];
        // A negative answer means the script found no way.
        if (expected < 0) {
            EXPECT_FALSE(visitor.found()) << t;
            ++missing;
        } else {
            ASSERT_TRUE(visitor.found()) << t << " expected " << expected;
            // One metre plus one percent is allowed: an expected 200 may differ by 3.
            EXPECT_NEAR(double(visitor.bestTotal()), expected, 1.0 + expected * 0.01) << t;
            ++found;
        }
        // Replaying the recorded expansion gives the same answer without exploring.
        SideRoadVisitor again(town, p, offset, town.cos);
        again.replay(record);
        EXPECT_EQ(again.found(), visitor.found()) << t;
        EXPECT_EQ(again.bestTotal(), visitor.bestTotal()) << t;
        EXPECT_EQ(again.bestElement(), visitor.bestElement()) << t;
    }
    // Guards the trials themselves: with too few of either outcome the comparison above would
    // prove little.
    EXPECT_GT(found, 4u);
    EXPECT_GT(missing, 1u);
}

TEST(SideRoadVisitorTest, AnObjectWhoseNameDoesNotMatchEndsTheExpansion)
{
    SideStreets town = makeStreets(3);
    // A point on the street leaving the start node: found at once.
    const SideStreets::Street& first = town.streets[0];
    // On a bent street this is the middle of the first leg, so the point still lies on the street.
    const gfx::Point p{first.shape[0].x / 2 + first.shape[1].x / 2, first.shape[0].y / 2 + first.shape[1].y / 2};
    SideRoadVisitor plain(town, p, 0, town.cos);
    const uint32_t allVisits = town.explore(first.from, plain);
    EXPECT_TRUE(plain.found());
    EXPECT_FALSE(plain.nameMismatch());

    town.mismatch = true;
    SideRoadVisitor mismatched(town, p, 0, town.cos);
    const uint32_t visits = town.explore(first.from, mismatched);
    EXPECT_TRUE(mismatched.nameMismatch());
    // Even at distance 0 the visitor refuses, so it is the mismatch and not the reach that stops
    // it.
    EXPECT_FALSE(mismatched.canContinue(0));
    EXPECT_LT(visits, allVisits);
}

TEST(SideRoadVisitorTest, NothingIsDrivenPastThreeHundredMetres)
{
    SideStreets town = makeStreets(4);
    const gfx::Point p = town.nodes[8];
    struct Case {
        const char* what;
        int32_t offset;
        float driven;
        bool continues;
    };
    // The limit itself is excluded: 299.9 goes on, 300 does not.
    const std::vector<Case> cases = {
        {"start", 0, 0, true},
        {"just below", 0, 299.9f, true},
        {"at the limit", 0, 300, false},
    };
    for (const Case& c : cases) {
        SideRoadVisitor visitor(town, p, c.offset, town.cos);
        EXPECT_EQ(visitor.canContinue(c.driven), c.continues) << c.what;
    }
    // An offset that uses up the reach leaves nothing to check.
    SideRoadVisitor spent(town, p, 300, town.cos);
    // Streets are passed straight to visit() without asking canContinue(), so visit() itself must
    // respect the used-up reach.
    town.accessAsks = 0;
    for (uint32_t id = 0; id < town.streets.size(); ++id)
        spent.visit(town.streets[id].from, id, float(town.streets[id].length), 0);
    EXPECT_FALSE(spent.found());
    EXPECT_EQ(town.accessAsks, 0u);
}

}
