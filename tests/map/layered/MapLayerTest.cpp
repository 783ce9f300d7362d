/*
 * Checks that a map layer gives the same picture of one small road network across several format
 * versions. In every test but the last, squareScene() supplies four nodes and six elements, a
 * LayerFixture turns them into a layer, and the layer's readers are compared with hand-worked
 * values; the last test calls the mask and time arithmetic directly. The tests share no objects,
 * but they do share the scene's numbering: element 1 is a compound made of elements 2 and 3 at
 * node 1. Renumbering or resizing the scene therefore breaks expectations in nearly every test.
 */
#include "LayerNetworkFixture.h"

#include "map/MapFormatException.h"

#include <gtest/gtest.h>

namespace layertest {

namespace {

// Keeps the order of the list, so a comparison with the result also fixes the order in which the
// layer delivers elements.
std::vector<uint32_t> indicesOf(const os::Vector<LayerElement>& elements)
{
    std::vector<uint32_t> out;
    for (const LayerElement& e : elements)
        out.push_back(e.index);
    return out;
}

}

TEST(MapLayerTest, NodeRecordsAcrossVersions)
{
    // The three versions lie on both sides of the format changes tested below: 8 is under the
    // steps at 11 and 12, while 16 and 20 are above them.
    for (uint32_t version : {8u, 16u, 20u}) {
        SCOPED_TRACE(version);
        LayerFixture f(squareScene(version));
        struct Case {
            uint32_t index;
            int32_t x, y;
            uint8_t z;
            bool hub;
            uint32_t firstElement, endElement, firstLink, endLink;
        };
        // The hub flag is the one expectation that depends on the version: nodes 0 and 1 are hubs
        // in version 20, nodes 1 and 3 in the older two.
        const bool v20 = version >= 20;
        const Case cases[] = {
            {0, 1000 << 7, 2000 << 7, 15, v20, 0, 2, 0, 1},
            {1, 1100 << 7, 2000 << 7, 25, true, 2, 4, 1, 2},
            {2, 1100 << 7, 2100 << 7, 25, false, 4, 5, 2, 3},
            // The last node ends at the counts.
            {3, 1000 << 7, 2100 << 7, 15, !v20, 5, 6, 3, 5},
        };
        for (const Case& c : cases) {
            const LayerNode n = f.node(c.index);
            EXPECT_EQ(n.index, c.index);
            EXPECT_EQ(n.x, c.x);
            EXPECT_EQ(n.y, c.y);
            EXPECT_EQ(n.z, c.z);
            EXPECT_EQ(n.hub, c.hub) << c.index;
            EXPECT_EQ(n.firstElement, c.firstElement);
            EXPECT_EQ(n.endElement, c.endElement);
            // Ranges are half open, so the count is end minus first: node 1 owns elements 2 and 3,
            // given as 2 to 4.
            EXPECT_EQ(n.elementCountOfNode, c.endElement - c.firstElement);
            EXPECT_EQ(n.firstLink, c.firstLink);
            EXPECT_EQ(n.endLink, c.endLink);
        }
        // Valid indices are 0 to 3, so 4 is the first one that must be refused.
        LayerNode node;
        EXPECT_THROW(f.layer->readNode(4, node), MapFormatException);
    }
}

TEST(MapLayerTest, ElementRecordsAcrossVersions)
{
    struct Case {
        uint32_t version;
        uint32_t index;
        uint32_t start, end;
        bool forward, backward, compound;
        // A plain element has no via node or parts: it expects via 4, one past the last node, and
        // 65535 for both part references. A compound's part references are offsets into the via
        // node's element range, so 0 and 1 at node 1 mean elements 2 and 3.
        uint32_t time, length, precision, via, firstPart, secondPart;
    };
    // Version 20 and 16 compute plain times (40 km/h at the stored speed list's 44 km/h);
    // version 8 stores them (3 x length in the scene) with its own precision.
    const Case cases[] = {
        {20, 0, 0, 3, true, true, false, 1832, 700, 24, 4, 65535, 65535},
        {20, 1, 4, 2, true, true, true, 50, 1500, 20, 1, 0, 1},
        {20, 2, 1, 0, true, true, false, 2618, 1000, 24, 4, 65535, 65535},
        {20, 3, 1, 2, true, false, false, 1309, 500, 24, 4, 65535, 65535},
        {20, 5, 3, 1, false, true, false, 785, 300, 24, 4, 65535, 65535},
        {16, 4, 2, 3, true, true, false, 2094, 800, 24, 4, 65535, 65535},
        {8, 0, 0, 3, true, true, false, 2100, 700, 24, 4, 65535, 65535},
        {8, 1, 0, 2, true, true, true, 50, 1500, 20, 1, 0, 1},
        {8, 3, 1, 2, true, false, false, 1500, 500, 24, 4, 65535, 65535},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << c.version << " element " << c.index);
        LayerFixture f(squareScene(c.version));
        const LayerElement e = f.element(c.index);
        EXPECT_EQ(e.index, c.index);
        // In version 20 the compound's own start field reads 4, which is no node of this scene.
        // Code that needs the real start has to call startNode(), checked at the end of this loop.
        EXPECT_EQ(e.startNode, c.start);
        EXPECT_EQ(e.endNode, c.end);
        EXPECT_EQ(e.forwardOk, c.forward);
        EXPECT_EQ(e.backwardOk, c.backward);
        EXPECT_EQ(e.compound, c.compound);
        // Computed times are cut, not rounded: 700 m at 44 km/h is 700 * 3.6 / 44 = 57.27 s, times
        // 32 gives 1832.7, and 1832 is expected.
        EXPECT_EQ(e.time, c.time);
        EXPECT_EQ(e.length, c.length);
        EXPECT_EQ(e.precision, c.precision);
        EXPECT_EQ(e.viaNode, c.via);
        EXPECT_EQ(e.firstPartRef, c.firstPart);
        EXPECT_EQ(e.secondPartRef, c.secondPart);
        // Below version 12 a compound's word is unpacked.
        EXPECT_EQ(e.mask, c.compound && c.version < 12 ? 0xFFu : compoundMask);
        EXPECT_EQ(e.attribute, c.compound ? 0 : townRoad);
        // The compound's start comes from its first part's end.
        EXPECT_EQ(f.layer->startNode(e), c.compound ? 0u : c.start);
    }
    LayerFixture f(squareScene(20));
    LayerElement e;
    EXPECT_THROW(f.layer->readElement(6, e), MapFormatException);
}

TEST(MapLayerTest, MasksLinksAndNodeElements)
{
    LayerFixture f(squareScene(20));
    os::Vector<ElementMask> masks;
    // ASSERT rather than EXPECT, because the lines below index into the result and must not run on
    // a shorter list.
    ASSERT_EQ(f.layer->elementMasks(0, 3, masks), 3u);
    EXPECT_EQ(masks[0].mask, 0x8000FFu);
    EXPECT_EQ(masks[0].attribute, townRoad);
    EXPECT_EQ(masks[1].mask, compoundMask);
    EXPECT_EQ(masks[1].attribute, 0u);
    // There are six elements, so a range reaching 7 runs past the last one and must throw instead
    // of being shortened.
    EXPECT_THROW(f.layer->elementMasks(2, 7, masks), MapFormatException);

    // The same vector serves all three calls, and each comparison is exact, so a call has to
    // replace the old contents and not append to them.
    os::Vector<LayerElement> list;
    EXPECT_EQ(f.layer->nodeElements(f.node(1), list), 2u);
    EXPECT_EQ(indicesOf(list), (std::vector<uint32_t>{2, 3}));
    // nodeElements() gives the elements a node owns, linkedElements() the ones that end there:
    // elements 0 and 4 both end at node 3. The compound also ends at node 2, yet only element 3 is
    // expected for that node.
    EXPECT_EQ(f.layer->linkedElements(f.node(3), list), 2u);
    EXPECT_EQ(indicesOf(list), (std::vector<uint32_t>{0, 4}));
    EXPECT_EQ(f.layer->linkedElements(f.node(2), list), 1u);
    EXPECT_EQ(indicesOf(list), (std::vector<uint32_t>{3}));
}

TEST(MapLayerTest, GeometryIn2DAnd3D)
{
    for (uint32_t version : {8u, 20u}) {
        SCOPED_TRACE(version);
        LayerFixture f(squareScene(version));
        os::Vector<gfx::Point> points;
        // e2 runs from node 1 over two stored deltas to node 0.
        ASSERT_EQ(f.layer->elementPoints(f.element(2), points), 4u);
        const std::vector<gfx::Point> expected = {{1100 << 7, 2000 << 7}, {1070 << 7, 2005 << 7},
            {1030 << 7, 2000 << 7}, {1000 << 7, 2000 << 7}};
        EXPECT_EQ(std::vector<gfx::Point>(points.begin(), points.end()), expected);
        // Without details: the two end points.
        ASSERT_EQ(f.layer->elementPoints(f.element(5), points), 2u);
        // Element 5 may only be driven backwards, but its points still run from its start node 3
        // to its end node 1; the geometry follows the stored direction, not the permitted one.
        EXPECT_EQ(points[0], (gfx::Point{1000 << 7, 2100 << 7}));
        EXPECT_EQ(points[1], (gfx::Point{1100 << 7, 2000 << 7}));
        // The compound: e2 against its direction, then e3 (node 1 to node 2).
        ASSERT_EQ(f.layer->elementPoints(f.element(1), points), 6u);
        EXPECT_EQ(points[0], expected[3]);
        EXPECT_EQ(points[3], expected[0]);
        EXPECT_EQ(points[5], (gfx::Point{1100 << 7, 2100 << 7}));

        os::Vector<gfx::MapPoint> points3;
        ASSERT_EQ(f.layer->elementPoints3D(f.element(2), points3), 4u);
        // The node heights 25 and 15 come back multiplied by 512. For the two inner points only
        // the limits and a non-rising order from start to end are required, so the exact
        // interpolation is left open.
        EXPECT_EQ(points3[0].z, 25 * 512);
        EXPECT_EQ(points3[3].z, 15 * 512);
        EXPECT_LE(points3[1].z, 25 * 512);
        EXPECT_GE(points3[2].z, 15 * 512);
        EXPECT_GE(points3[1].z, points3[2].z);
        // Two points keep their own heights even when they differ.
        ASSERT_EQ(f.layer->elementPoints3D(f.element(5), points3), 2u);
        EXPECT_EQ(points3[0].z, 15 * 512);
        EXPECT_EQ(points3[1].z, 25 * 512);
    }
}

TEST(MapLayerTest, DetailsAndNamesInTwoLanguages)
{
    struct Case {
        uint32_t version;
        uint16_t language;
        std::u16string name1, name2;
        uint8_t speed, valueB, pairA, pairB, valueD;
    };
    const Case cases[] = {
        {20, english, u"Main Street", u"High Road", 44, 7, 2, 9, 4},
        {20, german, u"Hauptstra\u00DFe", u"High Road", 44, 7, 2, 9, 4},
        {16, german, u"Hauptstra\u00DFe", u"High Road", 44, 7, 2, 9, 4},
        // Version 8 has no detail, pair or single tables; valueB is the speed.
        {8, english, u"Main Street", u"High Road", 40, 40, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.version << " " << c.language);
        LayerFixture f(squareScene(c.version), c.language);
        ElementDetails d;
        f.layer->elementDetails(f.element(2), d);
        EXPECT_EQ(d.nameRef1, 0);
        EXPECT_EQ(d.nameRef2, 1);
        EXPECT_EQ(text(d.name1), c.name1);
        EXPECT_EQ(text(d.name2), c.name2);
        EXPECT_EQ(d.flagA, 1);
        EXPECT_EQ(d.flagB, 0);
        EXPECT_EQ(d.speed, c.speed);
        EXPECT_EQ(d.valueB, c.valueB);
        EXPECT_EQ(d.pairA, c.pairA);
        EXPECT_EQ(d.pairB, c.pairB);
        EXPECT_EQ(d.valueD, c.valueD);
    }
    LayerFixture f(squareScene(20));
    os::String name;
    // nameIn() takes its language from the argument, not from the layer: reference 2 is asked for
    // in German here, while element 3 below yields "Bridge" from this same layer.
    f.layer->nameIn(2, german, name);
    EXPECT_EQ(text(name), u"Br\u00FCcke");
    // Reference -1 stands for "no name" and must empty the string, which still holds the previous
    // result at this point.
    f.layer->nameIn(-1, english, name);
    EXPECT_TRUE(name.isEmpty());
    ElementDetails d;
    f.layer->elementDetails(f.element(3), d);
    EXPECT_EQ(d.nameRef1, -1);
    EXPECT_EQ(text(d.name2), u"Bridge");
    EXPECT_EQ(d.flagB, 1);
}

TEST(MapLayerTest, CompoundSplitAndExpansion)
{
    LayerFixture f(squareScene(20));
    LayerElementRef first, second;
    // A reference is a direction flag, 1 for along and 0 for against, followed by the element
    // index. The compound runs 0 -> 1 -> 2 while element 2 is stored as 1 -> 0, so the first part
    // comes back reversed.
    ASSERT_TRUE(f.layer->splitCompound({1, 1}, first, second));
    EXPECT_EQ(first, (LayerElementRef{0, 2}));
    EXPECT_EQ(second, (LayerElementRef{1, 3}));
    // Against its direction the compound runs 2 -> 1 -> 0: e3 backwards needs backwardOk,
    // which e3 lacks, but the stored reference is taken as stored.
    ASSERT_TRUE(f.layer->splitCompound({0, 1}, first, second));
    EXPECT_EQ(first, (LayerElementRef{0, 3}));
    EXPECT_EQ(second, (LayerElementRef{1, 2}));
    // Element 0 is plain, so there is nothing to split and the call returns false instead of
    // throwing.
    EXPECT_FALSE(f.layer->splitCompound({1, 0}, first, second));

    os::Vector<LayerElementRef> refs, out;
    refs.push_back({1, 0});
    refs.push_back({1, 1});
    // A plain reference passes through unchanged and a compound is replaced in place by its parts,
    // so two references become three in travel order.
    f.layer->expandCompounds(refs, out);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0], (LayerElementRef{1, 0}));
    EXPECT_EQ(out[1], (LayerElementRef{0, 2}));
    EXPECT_EQ(out[2], (LayerElementRef{1, 3}));
}

TEST(MapLayerTest, MissingPartIsFoundAmongTheViaNodesElements)
{
    mapwriter::LayerScene scene = squareScene(20);
    // With 65535 the second part has to be searched for: of node 1's elements 2 and 3, only 3
    // leads on to node 2, where the compound ends.
    scene.elements[1].secondPartRef = 65535;
    LayerFixture f(scene);
    LayerElementRef first, second;
    ASSERT_TRUE(f.layer->splitCompound({1, 1}, first, second));
    EXPECT_EQ(first, (LayerElementRef{0, 2}));
    EXPECT_EQ(second, (LayerElementRef{1, 3}));
}

TEST(MapLayerTest, CompoundsThatContainThemselvesAreRefused)
{
    mapwriter::LayerScene scene = squareScene(20);
    // A compound of node 1 whose both parts are itself (offset 2 in node 1's range).
    mapwriter::LayerElementScene loop = scene.elements[1];
    loop.owner = 1, loop.via = 1, loop.firstPartRef = 2, loop.secondPartRef = 2;
    // Position 4 directly follows node 1's elements 2 and 3, so elements stay grouped by owner and
    // offset 2 resolves to 2 + 2 = 4, the new element itself. The former elements 4 and 5 move up
    // by one.
    scene.elements.insert(scene.elements.begin() + 4, loop);
    LayerFixture f(scene);
    os::Vector<LayerElementRef> refs, out;
    refs.push_back({1, 4});
    // Both the expansion and the geometry follow part references, so each has to stop on such a
    // cycle with an exception rather than recurse without end.
    EXPECT_THROW(f.layer->expandCompounds(refs, out), MapFormatException);
    os::Vector<gfx::Point> points;
    EXPECT_THROW(f.layer->elementPoints(f.element(4), points), MapFormatException);
}

TEST(MapLayerTest, HubNodesAndCosts)
{
    struct Case {
        uint32_t version;
        uint32_t from, to, key, cost;
    };
    // Costs depend on direction: 120 one way and 130 back. In version 16 the pair 0, 1 counts
    // hubs, although the hub nodes there are 1 and 3; version 8 reaches the same cost with 1, 3.
    const Case cases[] = {
        {20, 0, 1, 0x104, 120},
        {20, 1, 0, 0x104, 130},
        {20, 1, 0, 0x105, 200},
        // A stored 0 and an absent key are "no cost"; from = to is 0 before any look-up.
        {20, 0, 1, 0x105, 0xFFFFFFFF},
        {20, 0, 1, 0x999, 0xFFFFFFFF},
        {20, 1, 1, 0x999, 0},
        {20, 0, 2, 0x104, 0xFFFFFFFF},
        {16, 0, 1, 0x104, 120},
        // Below version 11 the hubs are named by node: nodes 1 and 3.
        {8, 1, 3, 0x104, 120},
        {8, 3, 1, 0x104, 130},
        {8, 0, 1, 0x104, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.version << " " << c.from << "->" << c.to);
        LayerFixture f(squareScene(c.version));
        EXPECT_EQ(f.layer->hubCost(c.from, c.to, c.key), c.cost);
    }
    LayerFixture f(squareScene(8));
    os::Vector<uint32_t> hubs;
    ASSERT_EQ(f.layer->hubNodes(hubs), 2u);
    EXPECT_EQ(hubs[0], 1u);
    EXPECT_EQ(hubs[1], 3u);
}

TEST(MapLayerTest, JunctionInformation)
{
    LayerFixture f(squareScene(20));
    JunctionInfo info;
    ASSERT_TRUE(f.layer->junctionInfo({1, 2}, {1, 3}, info));
    EXPECT_EQ(info.pairA, 3);
    EXPECT_EQ(info.pairB, 4);
    ASSERT_EQ(info.groups.size(), 1u);
    ASSERT_EQ(info.groups[0].texts.size(), 1u);
    EXPECT_EQ(text(info.groups[0].texts[0]), u"Bridge");
    ASSERT_EQ(info.groups[0].entries.size(), 1u);
    EXPECT_EQ(info.groups[0].entries[0].kind, 5);
    EXPECT_EQ(info.groups[0].entries[0].a, 300);
    EXPECT_EQ(info.groups[0].entries[0].b, 7);
    EXPECT_EQ(text(info.groups[0].entries[0].text), u"Main Street");
    // The information belongs to one ordered pair of directed references: reversing the first
    // element or swapping the two finds nothing. Version 8 yields none even for the matching pair.
    EXPECT_FALSE(f.layer->junctionInfo({0, 2}, {1, 3}, info));
    EXPECT_FALSE(f.layer->junctionInfo({1, 3}, {1, 2}, info));
    LayerFixture old(squareScene(8));
    EXPECT_FALSE(old.layer->junctionInfo({1, 2}, {1, 3}, info));
}

TEST(MapLayerTest, AccessMaskAndTravelTime)
{
    struct MaskCase {
        uint32_t attribute;
        uint32_t mask;
    };
    // Vehicle bits from the closure bits of attr1, one category bit, bits 8 and 9.
    const MaskCase masks[] = {
        {0x00010002, 0x008000FF},
        // Closed for vehicle 2 (0x400) and 0 (0x2000); type 26; attr1 0x80 set.
        {0x001A2480, 0x000100FA},
        // Type 10 with attr2 bits 0x4000 and 0x8000.
        {0xC00A0000, 0x002003FF},
    };
    // In the second case 0x2480 contains 0x2000 and 0x400, which clear bits 0 and 2 of the vehicle
    // byte, so 0xFF becomes 0xFA.
    for (const MaskCase& c : masks)
        EXPECT_EQ(roadAccessMask(c.attribute), c.mask) << std::hex << c.attribute;
    EXPECT_EQ(unpackOldMask(0x00031234, 12), 0x00031234u);
    // The factor 1028 is 1024 + 4, so the byte 0x12 lands twice in the result, shifted by 18 and
    // by 10. The upper half, 3, fills bits 8 and 9, the low byte stays, and the sum is 0x484B34.
    EXPECT_EQ(unpackOldMask(0x00031234, 11), ((0x12u * 1028 + 3) * 256) + 0x34);

    LayerRouteParams params;
    struct TimeCase {
        uint32_t attribute, length, time;
    };
    // These use the default speed list, where index 2 is 40 km/h, not the scene's 44. In
    // 0x10000002 bit 12 of attr2 adds 8 to index 2, giving 10. A zero length still costs 1.
    const TimeCase times[] = {
        // 1000 m at 40 km/h, length factor 32: 2880.
        {0x00000002, 1000, 2880},
        // Factor 1 (224/10) at 140 km/h (index 7).
        {0x0000000F, 1000, 576},
        // From version 16 attr2 bits 12-13 select speeds 8 and up: index 10 is 25 km/h.
        {0x10000002, 1000, 4608},
        {0x00000002, 0, 1},
    };
    for (const TimeCase& c : times)
        EXPECT_EQ(params.travelTime(c.attribute, c.length), c.time) << std::hex << c.attribute;
    // A speed of 0 must give the "no cost" value instead of a division by zero. The change stays
    // in params for the checks that follow.
    params.header.speeds[2] = 0;
    EXPECT_EQ(params.travelTime(0x00000002, 1000), 0xFFFFFFFFu);
    params.header.version = 15;
    // At length factor 32, 5760 is 180 s for 1000 m, or 20 km/h; the slot zeroed above is
    // evidently not the one used.
    EXPECT_EQ(params.travelTime(0x00002001, 1000), 5760u);
}

}
