/*
 * Runs the layered road operations, and the stream and stored-route helpers beside them, over
 * small layer files built in memory. A test takes a scene, usually the square network, changes a
 * few of its elements, and has it written to bytes and opened again, so scene edits must come
 * before the fixture is built. Expected positions are stored units shifted left by 7, so 1100
 * becomes 140800. Directed ids are the element index doubled, plus 1 against the stored direction,
 * so element 2 answers to 4 and 5.
 */
#include "LayerNetworkFixture.h"

#include "map/RoadElement.h"
#include "map/RoadElementVisitor.h"
#include "map/RoadGraphTypes.h"
#include "map/own/RoadGeometry.h"
#include "map/layered/CachedMapLayer.h"
#include "map/layered/LayeredRoadOperations.h"
#include "os/io/MemoryOutputStream.h"

#include <gtest/gtest.h>

namespace layertest {

namespace {

// Records the size of every read.
class CountingStream : public os::MemoryInputStream {
public:
    using os::MemoryInputStream::MemoryInputStream;
    // Logs the requested count before reading, so a read that comes back short still shows the
    // size asked for.
    uint32_t read(void* buffer, uint32_t count) override
    {
        reads.push_back(count);
        return os::MemoryInputStream::read(buffer, count);
    }
    std::vector<uint32_t> reads;
};

// Accepts any rectangle and keeps it, which exposes the box a query hands to its visitor after
// converting it.
class RectVisitor : public RoadElementVisitor {
public:
    bool acceptRect(const gfx::Rect& rect) override
    {
        seen = rect;
        return true;
    }
    void visit(const RoadGeometry&, const gfx::Point*) override {}
    // Overwritten by each acceptRect call, so compare it before the next query runs.
    gfx::Rect seen;
};

// Streams from an offset of the fixture file.
class OffsetSource : public os::StreamSource {
public:
    // Keeps a pointer to the caller's vector, which must outlive this source and its clones.
    explicit OffsetSource(const std::vector<uint8_t>& bytes)
        : m_bytes(&bytes)
    {
    }
    // Serves the bytes from the offset to the end of the vector; the second argument does not
    // limit the stream.
    os::InputStream* openStream(uint64_t offset, uint32_t) override
    {
        // Clamping keeps the subtraction below from wrapping: with 100 bytes and offset 150, the
        // stream starts at 100 and has length 0.
        const uint64_t at = offset < m_bytes->size() ? offset : m_bytes->size();
        return new os::MemoryInputStream(m_bytes->data() + at, uint32_t(m_bytes->size() - at));
    }
    os::StreamSource* clone() const override { return new OffsetSource(*m_bytes); }
    uint64_t size() override { return m_bytes->size(); }

private:
    const std::vector<uint8_t>* m_bytes;
};

// Member order matters, since members are built in declaration order: the source borrows the
// fixture's bytes, the layer takes its header and streams, and the operations take header, layer
// and source. Destruction runs the other way, so the users go before what they use.
struct Operations {
    explicit Operations(const mapwriter::LayerScene& scene)
        : f(scene)
        , source(f.file.bytes)
        , layer(f.header.get(), f.streams.get())
        , ops(*f.header, layer, source)
    {
    }
    LayerFixture f;
    OffsetSource source;
    RoutingMapLayer layer;
    LayeredRoadOperations ops;
};

// The square network with attribute bit 30 set on its plain elements; compounds keep their
// attributes. The bit shows up again in the link attributes 0x40010002 below.
mapwriter::LayerScene routableSquare()
{
    mapwriter::LayerScene s = squareScene(20);
    for (mapwriter::LayerElementScene& e : s.elements) {
        if (!e.compound)
            e.attribute |= 0x40000000;
    }
    return s;
}

}

// 0xFFFFFFFF plays two parts: passed in, it starts the walk at the last stored hub, and returned,
// it ends the walk. Each answer is passed back in to get the one stored before it.
TEST(LayeredRoadOperationsTest, BorderNodesComeBackLastStoredFirst)
{
    mapwriter::LayerScene scene = squareScene(20);
    scene.nodes[2].hub = true;
    scene.hubs = {0, 1, 2};
    scene.hubCosts.clear();
    scene.profilePairs.clear();
    Operations o(scene);
    gfx::Point point;
    EXPECT_EQ(o.ops.nextBorderNode(0xFFFFFFFF, point), 2u);
    EXPECT_EQ(point, (gfx::Point{1100 << 7, 2100 << 7}));
    EXPECT_EQ(o.ops.nextBorderNode(2, point), 1u);
    // 7 is not in the hub list, yet the expected answer is node 0, neither the end marker nor a
    // restart at 2.
    EXPECT_EQ(o.ops.nextBorderNode(7, point), 0u);
    EXPECT_EQ(o.ops.nextBorderNode(0, point), 0xFFFFFFFFu);
    EXPECT_TRUE(o.ops.useSecondaryGraph(true));
    // After the switch the same starting call finds nothing, so the walk depends on the graph
    // selected.
    EXPECT_EQ(o.ops.nextBorderNode(0xFFFFFFFF, point), 0xFFFFFFFFu);
}

TEST(LayeredRoadOperationsTest, RoadElementsLinksAndRecordValues)
{
    Operations o(routableSquare());
    RoadElement element;
    // The compound needs mask bit 7.
    EXPECT_FALSE(o.ops.loadRoadElement(1, element, 0x01));
    // 0x81 is the refused mask 0x01 plus 0x80, which is bit 7.
    ASSERT_TRUE(o.ops.loadRoadElement(1, element, 0x81));
    EXPECT_EQ(element.sourceNode, 0u);
    EXPECT_EQ(element.targetNode, 2u);
    EXPECT_EQ(element.cost, 50u);
    // The sum of the compound's halves: 1000 for e2 and 500 for e3.
    EXPECT_EQ(element.length, 1500u);
    // 0x7F has each of the low bits except bit 7, which is enough for a plain element.
    ASSERT_TRUE(o.ops.loadRoadElement(2, element, 0x7F));
    EXPECT_EQ(element.pointCount, 4u);
    EXPECT_EQ(element.points3D.size(), 4u);
    EXPECT_EQ(element.points[1], (gfx::Point{1070 << 7, 2005 << 7}));
    EXPECT_EQ(text(element.name), u"High Road");
    EXPECT_EQ(text(element.extraText), u"Main Street");
    EXPECT_EQ(element.speed, 7);
    EXPECT_EQ(element.roadClass, 4);
    EXPECT_EQ(element.direction, 0u);
    EXPECT_EQ(o.ops.roadRecordValue(4), 2);
    EXPECT_EQ(o.ops.roadRecordValue(5), 9);

    RoadNodeHeader header;
    RoadLink links[4];
    // Node 1 has two links here, and the array of four leaves room to spare. The first is e2,
    // which leads to node 0.
    ASSERT_EQ(o.ops.roadElementLinks(1, &header, links, nullptr), 2u);
    EXPECT_EQ(header.border, 1u);
    EXPECT_EQ(header.transitionSet, 0);
    EXPECT_EQ(header.x, 1100 << 7);
    EXPECT_EQ(links[0].geometry, 2u);
    EXPECT_EQ(links[0].target, 0u);
    // Without options: vehicle 2 alone, priced by length.
    EXPECT_EQ(links[0].cost, 1000u);
    EXPECT_EQ(links[0].length(), 1000u);
    EXPECT_EQ(links[0].direction(), 1u);
    EXPECT_EQ(links[1].attributes, 0x40010002u);
    // Bits 2 and 8.
    EXPECT_EQ(o.layer.profile().profileMask, 0x104u);
    // Node 0's elements are impassable for vehicle 7: a road of type 22 (which needs vehicle
    // bit 0) and the compound. A road merely closed to the vehicle stays usable at a penalty.
    mapwriter::LayerScene closed = routableSquare();
    // Clears bits 16 to 27 and puts 22 there (0x00160000). The low 16 bits and the top four, bit
    // 30 among them, stay as routableSquare left them.
    closed.elements[0].attribute = (closed.elements[0].attribute & ~0x0FFF0000u) | 22u << 16;
    // A second set of operations is needed because the first was built from the unchanged scene.
    Operations c(closed);
    TrafficOptions options;
    options.vehicle = 7;
    EXPECT_EQ(c.ops.roadElementLinks(0, &header, links, &options), 0u);
    EXPECT_EQ(header.y, 2000 << 7);
    // With no usable link there is nothing to store, so a null array gives the same 0.
    EXPECT_EQ(c.ops.roadElementLinks(0, &header, nullptr, &options), 0u);
}

TEST(LayeredRoadOperationsTest, NamesLanguagesAndPairs)
{
    Operations o(squareScene(20));
    // The return value is true even for a language the names lack, so the selected language has to
    // be read from the header.
    EXPECT_TRUE(o.ops.setLanguage(german));
    EXPECT_EQ(o.f.header->names.current()->language, german);
    // A language the names lack selects the default one.
    EXPECT_TRUE(o.ops.setLanguage(1036));
    EXPECT_EQ(o.f.header->names.current()->language, english);

    char16_t buffer[16];
    // The length goes in as the buffer's capacity and comes out as the characters used, counting
    // the terminator. A capacity of 4 leaves room for "Bri" and its zero; with 16 the whole
    // "Bridge" takes 6 + 1 = 7.
    struct Case {
        uint32_t length;
        uint32_t after;
        std::u16string text;
    };
    const Case cases[] = {{1, 1, u""}, {4, 4, u"Bri"}, {16, 7, u"Bridge"}};
    for (const Case& c : cases) {
        uint32_t length = c.length;
        // The filler makes a missing terminator visible: the text would run on into '#' characters
        // and differ from the expected string.
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        EXPECT_TRUE(o.ops.nameChars(2, buffer, length, english));
        EXPECT_EQ(length, c.after);
        EXPECT_EQ(std::u16string(buffer), c.text);
    }
    os::String name;
    EXPECT_TRUE(o.ops.nameText(1, name, english));
    // There is no name 9, which is reported by the return value.
    EXPECT_FALSE(o.ops.nameText(9, name, english));

    uint8_t a = 9, b = 9;
    o.ops.linkPairInfo(4, 6, a, b);
    EXPECT_EQ(a, 3);
    EXPECT_EQ(b, 4);
    // The pair is ordered, and this order has no entry. Both variables still hold 3 and 4 from the
    // call before, so the zeros show that they are written and not left alone.
    o.ops.linkPairInfo(6, 4, a, b);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 0);
    // The answers count up with each append and do not depend on the values 5 and 6.
    EXPECT_EQ(o.ops.appendLayerValue(5), 1u);
    EXPECT_EQ(o.ops.appendLayerValue(6), 2u);
}

// The opposite of a directed element is either the same element the other way, when it is open
// both ways, or a separate element between the same nodes.
TEST(LayeredRoadOperationsTest, OppositeDirectedIds)
{
    mapwriter::LayerScene scene = squareScene(20);
    // e0 (0 -> 3) becomes forward only; a separate backward element joins it.
    scene.elements[0].backward = false;
    mapwriter::LayerElementScene twin = scene.elements[0];
    twin.forward = false, twin.backward = true, twin.hasDetails = false;
    // Inserting at index 1 moves the later elements up by one, so e2 is read as element 3 below.
    scene.elements.insert(scene.elements.begin() + 1, twin);
    LayerFixture f(scene);
    ElementDetails plain;
    LayerElement e;
    // Element indices: e0 0, twin 1, compound 2, then e2 3 (both ways).
    f.layer->readElement(3, e);
    // Element 3 gives 3 * 2 = 6 along its direction and 7 against it; each asks for the other.
    EXPECT_EQ(oppositeDirectedId(*f.layer, e, plain, 0), 7u);
    EXPECT_EQ(oppositeDirectedId(*f.layer, e, plain, 1), 6u);
    f.layer->readElement(0, e);
    // The twin is element 1 and is open backward, hence 1 * 2 + 1 = 3.
    EXPECT_EQ(oppositeDirectedId(*f.layer, e, plain, 0), 3u);
    ElementDetails blocked;
    blocked.flagA = blocked.flagB = 1;
    // Same element and direction as above, but with both flags set the twin is not reported.
    EXPECT_EQ(oppositeDirectedId(*f.layer, e, blocked, 0), 0xFFFFFFFFu);
    // The one-way e4 (1 -> 2 forward only) has no twin.
    f.layer->readElement(4, e);
    EXPECT_EQ(oppositeDirectedId(*f.layer, e, plain, 0), 0xFFFFFFFFu);

    // A twin stored the other way round: 2 -> 1 beside e3 (1 -> 2, forward only).
    mapwriter::LayerScene back = squareScene(20);
    mapwriter::LayerElementScene reverse;
    reverse.owner = reverse.start = 2, reverse.end = 1, reverse.forward = true, reverse.backward = false;
    reverse.length = 500, reverse.attribute = townRoad;
    // At index 5 the new element leaves e3 at index 3.
    back.elements.insert(back.elements.begin() + 5, reverse);
    LayerFixture h(back);
    h.layer->readElement(3, e);
    // 5 * 2 + 0 = 10: the stored direction of this twin already runs against e3, so its forward id
    // is the answer.
    EXPECT_EQ(oppositeDirectedId(*h.layer, e, plain, 0), 10u);
}

TEST(LayeredRoadOperationsTest, StreamHelpers)
{
    std::vector<uint8_t> bytes(40000);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 7);
    CountingStream in(bytes.data(), uint32_t(bytes.size()));
    std::vector<uint8_t> copy(40000);
    os::MemoryOutputStream out(copy.data(), uint32_t(copy.size()));
    EXPECT_TRUE(copyStreamRange(out, in, 40000, 16384));
    // 40000 is two full blocks of 16384 and a rest of 7232; the last read asks for the rest and
    // not for a full block.
    EXPECT_EQ(in.reads, (std::vector<uint32_t>{16384, 16384, 7232}));
    EXPECT_EQ(copy, bytes);
    CountingStream none(bytes.data(), uint32_t(bytes.size()));
    // Copying nothing succeeds without touching the input.
    EXPECT_TRUE(copyStreamRange(out, none, 0, 16384));
    EXPECT_TRUE(none.reads.empty());
    CountingStream shortStream(bytes.data(), 100);
    std::vector<uint8_t> rest(200);
    os::MemoryOutputStream restOut(rest.data(), uint32_t(rest.size()));
    // The input holds half of what is asked. The 64 and then 36 bytes it can give are written
    // before the copy fails, so a false result can leave partial output behind.
    EXPECT_FALSE(copyStreamRange(restOut, shortStream, 200, 64));
    EXPECT_EQ(restOut.position(), 100u);

    // Ownership passes to the stream below: the test has no delete[] of its own, and the inner
    // scope ends the stream's life.
    uint8_t* owned = new uint8_t[3]{1, 2, 3};
    {
        OwningMemoryStream stream(owned, 3);
        EXPECT_EQ(stream.readByte(), 1);
    }

    RectVisitor visitor;
    struct Case {
        uint32_t bits;
        gfx::Rect expected;
    };
    // The box is shifted left by 31 minus the bits: 31 leaves it alone, and 24 shifts by 7, so 1
    // becomes 128. 40 would need a negative shift, and zeros are expected instead.
    const Case cases[] = {
        {31, {1, 2, 3, 4}},
        {24, {1 << 7, 2 << 7, 3 << 7, 4 << 7}},
        {40, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        LayerRectQuery query(visitor, c.bits);
        EXPECT_TRUE(query.accepts({1, 2, 3, 4}));
        EXPECT_EQ(visitor.seen.minX, c.expected.minX) << c.bits;
        EXPECT_EQ(visitor.seen.maxY, c.expected.maxY) << c.bits;
    }
}

TEST(LayeredRoadOperationsTest, StoredRoutesAndTheEmbeddedBlock)
{
    // Builds a stored route: 272 zero bytes, a little-endian 32-bit count, then a flag word and an
    // element word for each ref. The count is given apart from the refs so that the two can
    // disagree.
    const auto routeBytes = [](uint32_t count, std::vector<std::pair<uint32_t, uint32_t>> refs) {
        std::vector<uint8_t> bytes(272, 0);
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(count >> (8 * i)));
        for (const auto& [flag, element] : refs)
            for (uint32_t word : {flag, element})
                for (int i = 0; i < 4; ++i)
                    bytes.push_back(uint8_t(word >> (8 * i)));
        return bytes;
    };
    StoredRoute route;
    std::vector<uint8_t> good = routeBytes(2, {{1, 4}, {0, 2}});
    os::MemoryInputStream goodStream(good.data(), uint32_t(good.size()));
    // 6 is the element count of the layer, so ids 0 to 5 are valid.
    readStoredRoute(goodStream, 6, route);
    ASSERT_EQ(route.refs.size(), 2u);
    EXPECT_EQ(route.refs[1], (LayerElementRef{0, 2}));
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // The huge count is chosen for its size in bytes: 0x20000000 * 8 is 2^32, which is 0 in 32-bit
    // arithmetic and would slip past a length check made there. The last case ends exactly where
    // the count should start.
    const Case bad[] = {
        {"huge count", routeBytes(0x20000000, {{1, 4}})},
        {"count beyond the bytes", routeBytes(3, {{1, 4}, {0, 2}})},
        {"element past the count", routeBytes(1, {{1, 6}})},
        {"no count", std::vector<uint8_t>(272, 0)},
    };
    for (const Case& c : bad) {
        os::MemoryInputStream stream(c.bytes.data(), uint32_t(c.bytes.size()));
        EXPECT_THROW(readStoredRoute(stream, 6, route), MapFormatException) << c.name;
    }

    mapwriter::LayerScene scene = squareScene(20);
    scene.extraBlock = {'Q', 'T', 'T', 'R', 1, 2, 3, 4};
    Operations o(scene);
    // As large as the whole file, so the block fits whatever its place in the file; the comparison
    // covers the block's own eight bytes.
    std::vector<uint8_t> copy(o.f.file.bytes.size());
    os::MemoryOutputStream out(copy.data(), uint32_t(copy.size()));
    ASSERT_TRUE(o.ops.writeRoutingData(out));
    EXPECT_TRUE(std::equal(scene.extraBlock.begin(), scene.extraBlock.end(), copy.begin()));
    Operations without(squareScene(20));
    // Without the block there is no stream to open, and writing reports false.
    EXPECT_EQ(without.ops.openEmbeddedStream(), nullptr);
    EXPECT_FALSE(without.ops.writeRoutingData(out));
}

TEST(LayeredRoadOperationsTest, RoadElementWalkVisitsUsableDirections)
{
    // Flattens each visit to seven numbers so that a whole walk compares as one table. The first
    // point is copied during the visit, so nothing depends on the array afterwards.
    struct Walker : RoadElementVisitor {
        bool acceptRect(const gfx::Rect&) override { return accept; }
        void visit(const RoadGeometry& g, const gfx::Point* points) override
        {
            visits.push_back({g.offset, g.nameRef, g.oneWay, g.forward, g.oneWayCopy, g.pointCount, g.backwardLink});
            firstPoints.push_back(points[0]);
        }
        uint32_t visitOptions() override { return options; }
        std::vector<std::vector<uint32_t>> visits;
        std::vector<gfx::Point> firstPoints;
        uint32_t options = 14;
        bool accept = true;
    };
    LayerFixture f(squareScene(20));
    os::Vector<uint32_t> elements;
    for (uint32_t e : {2u, 3u, 5u})
        elements.push_back(e);
    Walker all;
    walkRoadElements(*f.layer, elements, all, false);
    // {offset, name, one-way, forward, one-way copy, points, backward link}
    const std::vector<std::vector<uint32_t>> expected = {
        {4, 1, 0, 1, 0, 4, 5},
        {5, 1, 0, 0, 0, 4, 4},
        {6, 2, 1, 0, 1, 2, 0xFFFFFFFF},
        {11, 0xFFFFFFFF, 1, 0, 0, 2, 0xFFFFFFFF},
    };
    // e2 is open both ways and is visited twice, as 4 and 5, each naming the other as its backward
    // link. e3 runs forward only, giving 6; e5 runs backward only, giving 5 * 2 + 1 = 11.
    // 0xFFFFFFFF stands for no name or no backward link.
    EXPECT_EQ(all.visits, expected);
    // The reversed visit starts at the element's end.
    EXPECT_EQ(all.firstPoints[1], (gfx::Point{1000 << 7, 2000 << 7}));

    Walker flagged;
    flagged.options = 9;
    walkRoadElements(*f.layer, elements, flagged, false);
    // With options 9 in place of 14, the same three elements give a single visit, e2 forward, and
    // its backward link is left out.
    ASSERT_EQ(flagged.visits.size(), 1u);
    EXPECT_EQ(flagged.visits[0][0], 4u);
    EXPECT_EQ(flagged.visits[0][6], 0xFFFFFFFFu);
    Walker none;
    none.accept = false;
    // Refusing the rectangle ends the matter: no visit follows.
    walkRoadElements(*f.layer, elements, none, true);
    EXPECT_TRUE(none.visits.empty());
}

}
