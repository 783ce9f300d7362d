/*
 * Checks how route options become a profile mask, and how that mask then opens, closes and prices
 * road elements. The mask is compared with each element's own bits to get an access class, and the
 * class turns a base price into a cost. Cost adjusters come on top and change times, start costs
 * and snap distances from traffic, heading or a penalty list. The last test covers the setup
 * object that installs profile, adjuster and hook for one search and undoes this when it goes out
 * of scope.
 */
#include "LayerNetworkFixture.h"

#include "map/OnlineDataLayer.h"
#include "map/RoadGraphTypes.h"
#include "map/atlas/RouteCostModel.h"
#include "map/layered/LayeredRouteSetup.h"
#include "map/layered/ProfileMapLayer.h"
#include "map/layered/RouteCostAdjuster.h"

#include <gtest/gtest.h>

namespace layertest {

namespace {

// Answers one configured state for every key.
class FixedTraffic : public OnlineDataLayer {
public:
    uint32_t elementState(uint32_t key, uint32_t&, uint32_t& first, uint32_t& second) override
    {
        // Keeps the key so that a test can see how element and direction were packed into it.
        lastKey = key;
        // The caller multiplies by the first value and divides by the second: b 60 and a 30 double
        // a time.
        first = b;
        second = a;
        return status;
    }
    bool elementTime(uint32_t, uint32_t& value) override
    {
        // The value is written even when the answer is false, so 77 turning up in a case without a
        // time would show that the answer was ignored.
        value = time;
        return hasTime;
    }
    bool isEnabled() override { return enabled; }

    uint32_t status = stateNone;
    uint32_t a = 0;
    uint32_t b = 0;
    uint32_t time = 0;
    bool hasTime = false;
    bool enabled = true;
    uint32_t lastKey = 0;
};

// Changes each quantity in its own way, by 1 for distances and by 2 for start costs, so that a
// wrapper's result shows which inner call it passed on.
class ConstantAdjuster : public RouteCostAdjuster {
public:
    uint32_t edgeTime(uint32_t, uint32_t, uint32_t time, uint32_t, uint32_t, uint32_t) override
    {
        return drop ? dropped : time;
    }
    float snapDistance(uint32_t, float d2, uint32_t) override { return d2 + 1; }
    uint32_t startCost(uint32_t, uint32_t, uint32_t cost) override { return cost + 2; }
    bool drop = false;
};

}

TEST(RouteProfileTest, ProfileMaskFromTheOptions)
{
    struct Case {
        uint32_t vehicle;
        bool b2, b3, b4, b5, b6, b7;
        uint32_t mask;
    };
    // The vehicle sets one of the bits 0 to 7, b6 sets bit 8 and b7 bit 9. The other four flags
    // choose a single bit from 10 to 25: none set gives 10, b4 alone 11, b3 alone 14, all four 10
    // + 15 = 25.
    const Case cases[] = {
        {2, false, false, false, false, true, false, 0x104 | 1u << 10},
        {0, true, true, true, true, false, true, 0x001 | 0x200 | 1u << 25},
        {5, false, true, false, false, false, false, 0x020 | 1u << 14},
        // No vehicle bit from 32 on.
        {32, false, false, true, false, false, false, 1u << 11},
    };
    LayerHeader header;
    for (const Case& c : cases) {
        RouteProfileState profile;
        setRouteProfile(profile, header, c.vehicle, c.b2, c.b3, c.b4, c.b5, c.b6, c.b7);
        EXPECT_EQ(profile.profileMask, c.mask) << c.vehicle;
        // The mask is held in two places, which must agree.
        EXPECT_EQ(profile.params.mask, c.mask);
    }
    TrafficOptions options;
    options.vehicle = 3, options.avoidTolls = 1, options.avoidFerries = 1, options.optimization = 4;
    RouteProfileState profile;
    setRouteProfile(profile, header, options);
    // Vehicle 3 gives 0x008. Bit 8 is absent, so this profile prices by length and not by travel
    // time.
    EXPECT_EQ(profile.profileMask, 0x008u | 0x200 | 1u << 19);
    restoreDefaultProfile(profile, header);
    // The default is vehicle 2 with bit 8 and, unlike a mask made from options, has no bit from 10
    // up.
    EXPECT_EQ(profile.profileMask, 0x104u);
}

TEST(RouteProfileTest, AccessClassesAndCosts)
{
    // Element masks: routable town road (vehicles, bit 8, category 13), a ferry (category 6
    // without bit 8's "not a ferry"), a compound.
    const uint32_t town = roadAccessMask(0x40010002);
    struct Case {
        const char* name;
        uint32_t routeMask, elementMask, attribute, accessClass;
    };
    // Class 0 is open, 1 avoided, 2 closed to the vehicle, and 4 means that a required bit is
    // missing. In the last case the profile asks for 0x105 while the compound has 0x104, so bit 0
    // is missing.
    const Case cases[] = {
        {"default profile on a routable road", 0x104, town, 0x40010002, 0},
        {"bit 8 missing", 0x104, roadAccessMask(0x00010002), 0x00010002, 4},
        {"bit 9 asked", 0x304, town, 0x40010002, 4},
        {"vehicle closed", 0x104 | 0x001, roadAccessMask(0x40012002), 0x40012002, 2},
        {"avoided toll road", 0x104 | 1u << 12, roadAccessMask(0x40080002), 0x40080002, 1},
        {"compound with every bit", 0x104, 0x104 | 0xFF, 0, 0},
        {"compound lacking a bit", 0x105, 0x104, 0, 4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(restrictionLevel(c.routeMask, c.elementMask, c.attribute), c.accessClass) << c.name;

    LayerHeader header;
    // Class 1 multiplies the price by 10 and class 2 by 100, so such roads stay usable as a last
    // resort.
    EXPECT_EQ(linkCost(header, 0x104, 0x40010002, 300, 0), 300u);
    EXPECT_EQ(linkCost(header, 0x104, 0x40010002, 300, 1), 3000u);
    EXPECT_EQ(linkCost(header, 0x104, 0x40010002, 300, 2), 30000u);
    // Types 26 and 27 under a profile with a category bit from 8 up: paramB added.
    EXPECT_EQ(linkCost(header, 0x104 | 1u << 18, 0x401A0002, 300, 1), 300u + 9676800u);
    // In version 11 the same road gets no added amount and falls back to the factor of ten. Its
    // type 26 is the 0x1A in the attribute's upper half.
    header.version = 11;
    EXPECT_EQ(linkCost(header, 0x104 | 1u << 18, 0x401A0002, 300, 1), 3000u);
}

TEST(RouteProfileTest, ProfileLayerPricesAndForbids)
{
    mapwriter::LayerScene scene = squareScene(20);
    // Only this element gets the bit that the default profile requires, which leaves element 3
    // forbidden below.
    scene.elements[2].attribute = 0x40010002;
    LayerFixture f(scene);
    ProfileMapLayer layer(f.header.get(), f.streams.get());
    LayerElement e;
    // Default profile: priced by travel time (bit 8).
    layer.readElement(2, e);
    EXPECT_EQ(e.time, 2618u);
    EXPECT_TRUE(e.forwardOk);
    // Forbidden: only the direction flags change.
    layer.readElement(3, e);
    EXPECT_FALSE(e.forwardOk);
    EXPECT_FALSE(e.backwardOk);
    EXPECT_EQ(e.length, 500u);
    EXPECT_EQ(e.endNode, 2u);
    // A forbidden element is still read in full, length and end node included, so callers must
    // look at the direction flags before using it.
    EXPECT_EQ(e.time, 0xFFFFFFFFu);
    // Without bit 8 the length is the price.
    setRouteProfile(layer.profile(), f.header->params, 2, false, false, false, false, false, false);
    layer.readElement(2, e);
    EXPECT_EQ(e.time, 1000u);
    // Bit 9 asked: the extra word's 0x200 marks every plain element as having it.
    setRouteProfile(layer.profile(), f.header->params, 2, false, false, false, false, true, true);
    layer.readElement(2, e);
    EXPECT_FALSE(e.forwardOk);
    layer.profile().extraWord = 0x200;
    layer.readElement(2, e);
    EXPECT_TRUE(e.forwardOk);
    // Bit 31 has been added to the 0x40010002 that was written, and that is what satisfies bit 9
    // of the profile.
    EXPECT_EQ(e.attribute, 0xC0010002u);
    // The extra word does not help compounds: with bit 9 asked, the hub cost stays unreachable.
    EXPECT_EQ(layer.hubCost(1, 0, 0), 0xFFFFFFFFu);
    restoreDefaultProfile(layer.profile(), f.header->params);
    EXPECT_EQ(layer.hubCost(1, 0, 0), 130u);
}

TEST(RouteProfileTest, TrafficAdjusterTimes)
{
    struct Case {
        const char* name;
        uint32_t status, b, a;
        bool hasTime;
        uint32_t optimization;
        uint32_t time;
    };
    // A scaled state gives 1000 x 60 / 30 = 2000. The opposite ratio would give 500, but a time is
    // never lowered in these cases, so 1000 stays. A divisor of 0 yields the largest value in
    // place of a division.
    const Case cases[] = {
        {"closed road", OnlineDataLayer::stateClosed, 0, 0, false, 0, 16777215},
        {"known time", OnlineDataLayer::stateNone, 0, 0, true, 0, 77},
        {"no time", OnlineDataLayer::stateNone, 0, 0, false, 0, 1000},
        {"slower", OnlineDataLayer::stateScaled, 60, 30, false, 0, 2000},
        {"slower in distance mode", OnlineDataLayer::stateScaled, 60, 30, false, 1, 1000},
        {"faster", OnlineDataLayer::stateScaled, 30, 60, false, 0, 1000},
        {"stopped", OnlineDataLayer::stateScaled, 60, 0, false, 0, 0xFFFFFFFF},
        {"other state", 9, 60, 0, false, 0, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FixedTraffic traffic;
        traffic.status = c.status, traffic.a = c.a, traffic.b = c.b, traffic.hasTime = c.hasTime, traffic.time = 77;
        TrafficOptions options;
        options.optimization = c.optimization;
        TrafficCostAdjuster adjuster(&traffic, nullptr, nullptr, &options);
        EXPECT_EQ(adjuster.edgeTime(5, 1, 1000, 0, 0, 0), c.time);
        // The key is twice the element plus the direction: 2 x 5 + 1.
        EXPECT_EQ(traffic.lastKey, 11u);
    }
    TrafficCostAdjuster none(nullptr, nullptr, nullptr, nullptr);
    // With no traffic, layer, profile or options, the adjuster hands its input back.
    EXPECT_EQ(none.edgeTime(5, 1, 1000, 0, 0, 0), 1000u);
    EXPECT_EQ(none.snapDistance(5, 4.0f, 0), 4.0f);

    ConstantAdjuster inner;
    os::Vector<uint32_t> penalties;
    penalties.push_back(3);
    penalties.push_back(8);
    PenaltySetCostAdjuster penalised(inner, penalties);
    // Element 8 is in the penalty list and comes out 2880 dearer, while element 5 is not and keeps
    // its 100.
    EXPECT_EQ(penalised.edgeTime(8, 0, 100, 0, 0, 0), 2980u);
    EXPECT_EQ(penalised.edgeTime(5, 0, 100, 0, 0, 0), 100u);
    inner.drop = true;
    // A dropped edge keeps its special value; with a penalty on top it would no longer be
    // recognised.
    EXPECT_EQ(penalised.edgeTime(8, 0, 100, 0, 0, 0), RouteCostAdjuster::dropped);
    EXPECT_EQ(penalised.snapDistance(8, 1.0f, 0), 2.0f);
    EXPECT_EQ(penalised.startCost(8, 0, 1), 3u);
}

TEST(RouteProfileTest, StartCostAndSnapDistance)
{
    mapwriter::LayerScene scene = squareScene(20);
    scene.elements[2].attribute = 0x40010002;
    LayerFixture f(scene);
    ProfileMapLayer layer(f.header.get(), f.streams.get());
    TrafficOptions options;
    TrafficCostAdjuster adjuster(nullptr, &layer, &layer.profile(), &options);
    // e2 runs west (1100 -> 1000); a course of 90 (east) is opposite it.
    options.heading = 90;
    // A heading counts only once headingKnown is set, so the cost stays at 10 here.
    EXPECT_EQ(adjuster.startCost(2, 0, 10), 10u);
    options.headingKnown = 1;
    // Starting against the course costs 9600 more. Direction 1 runs east along the same road and
    // fits the heading of 90, and with 270 the two change places.
    EXPECT_EQ(adjuster.startCost(2, 0, 10), 9610u);
    EXPECT_EQ(adjuster.startCost(2, 1, 10), 10u);
    options.heading = 270;
    EXPECT_EQ(adjuster.startCost(2, 0, 10), 10u);
    EXPECT_EQ(adjuster.startCost(2, 1, 10), 9610u);
    // e3 is forward only: direction 1 leaves the cost.
    options.heading = 0;
    EXPECT_EQ(adjuster.startCost(3, 1, 10), 10u);

    // A road the vehicle may use counts as it lies; one it may not, 500 m further.
    EXPECT_EQ(adjuster.snapDistance(2, 4.0f, 1), 4.0f);
    scene = squareScene(20);
    // The added 0x400 is the only difference from the road above, and it closes the road to the
    // default profile's vehicle.
    scene.elements[2].attribute = 0x40010402;
    LayerFixture closed(scene);
    ProfileMapLayer closedLayer(closed.header.get(), closed.streams.get());
    TrafficCostAdjuster closedAdjuster(nullptr, &closedLayer, &closedLayer.profile(), &options);
    EXPECT_GT(closedAdjuster.snapDistance(2, 4.0f, 1), 1e6f);
}

TEST(RouteProfileTest, SetupInstallsAndRestores)
{
    mapwriter::LayerScene scene = squareScene(20);
    scene.hasExtraWord = true;
    scene.extraWord = 0x10;
    LayerFixture f(scene);
    ProfileMapLayer layer(f.header.get(), f.streams.get());
    // The layer has taken the extra word over from the header before any setup is made.
    EXPECT_EQ(layer.profile().extraWord, 0x10u);
    RouteNodeStore store(layer);
    RouteSearchCore core(store);
    FixedTraffic traffic;
    FixedTraffic roadEvents;
    struct Case {
        const char* name;
        uint32_t vehicle;
        uint8_t flag6;
        bool withEvents;
        uint32_t compound;
        bool hook;
        bool traffic;
    };
    // Compounds start switched off when traffic is usable. With road events a hook may switch them
    // on later; in the shared-bit case there is none, so they stay off. Without usable traffic the
    // adjuster gets no traffic source, although one is passed in.
    const Case cases[] = {
        // Vehicle 4 shares bit 0x10 with the extra word.
        {"shared bit", 4, 1, true, 0, false, true},
        {"road events", 2, 1, true, 0, true, true},
        {"plain", 2, 0, false, 1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrafficOptions options;
        options.vehicle = c.vehicle;
        options.trafficUsable = c.flag6;
        {
            LayeredRouteSetup setup(&layer, &layer.profile(), &core, options, &traffic,
                c.withEvents ? &roadEvents : nullptr);
            EXPECT_EQ(core.compound, c.compound);
            EXPECT_EQ(core.hook != nullptr, c.hook);
            // The core points into the setup object, so that pointer has to be cleared when the
            // setup ends, as checked after the block.
            EXPECT_EQ(core.adjuster, &setup.adjuster);
            EXPECT_EQ(setup.adjuster.traffic != nullptr, c.traffic);
            EXPECT_EQ(layer.profile().profileMask & 0xFF, 1u << c.vehicle);
        }
        EXPECT_EQ(layer.profile().profileMask, 0x104u);
        EXPECT_EQ(core.hook, nullptr);
        EXPECT_EQ(core.adjuster, nullptr);
        EXPECT_EQ(core.compound, 1u);
    }

    // The compound hook: on the start side compounds wait for 500 length units.
    CompoundUseHook hook;
    hook.threshold = 500;
    hook.core = &core;
    core.reset();
    core.compound = 0;
    core.run(1, 0);
    RouteNodeInfo& start = store.info(1);
    // Nothing has been travelled yet, which is less than 500, so the start side leaves compounds
    // off. The other side does not wait and switches them on at the same cost of 0.
    EXPECT_TRUE(hook.settled(0, 1, start, 0));
    EXPECT_EQ(core.compound, 0u);
    EXPECT_TRUE(hook.settled(1, 1, start, 0));
    EXPECT_EQ(core.compound, 1u);
    CompoundUseHook idle;
    // A hook that was given no core must still let the search go on.
    EXPECT_TRUE(idle.settled(0, 1, start, 0));
}

}
