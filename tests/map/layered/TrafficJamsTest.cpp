/*
 * Tests that a coded jam stream is read into a store of element times, and that stored times
 * spread to the compound elements containing them. The stream tests build bytes with mapwriter,
 * wrap them in StreamBytes and hand them to TQR::readJams with a layer and a RecordingStore, whose
 * maps are then compared with results worked out by hand. A store key is the element number times
 * two, plus one for the backward direction, so element 3 owns keys 6 and 7.
 */
#include "LayerNetworkFixture.h"

#include "map/layered/OnlineDataStore.h"
#include "map/layered/TrafficJams.h"

#include <gtest/gtest.h>

#include <map>

namespace layertest {

namespace {

// Keeps what it is given.
class RecordingStore : public OnlineDataStore {
public:
    // The value is kept even when the key is refused; only the result tells the caller of the
    // refusal.
    bool setValue(uint32_t key, uint32_t value) override
    {
        values[key] = value;
        return key != refusedKey;
    }
    void setParts(uint32_t key, const os::Vector<uint16_t>& list) override
    {
        parts[key] = std::vector<uint16_t>(list.begin(), list.end());
    }
    bool isEnabled() override { return enabled; }
    void visitKeys(const gfx::Rect&, OnlineKeyVisitor& visitor, uint32_t kindMask) override
    {
        EXPECT_EQ(kindMask, 63u);
        for (uint32_t key : storedKeys)
            visitor.visitKey(key);
    }

    std::map<uint32_t, uint32_t> values;
    std::map<uint32_t, std::vector<uint16_t>> parts;
    std::vector<uint32_t> storedKeys;
    bool enabled = true;
    uint32_t refusedKey = 0xFFFFFFFF;
};

struct StreamBytes {
    explicit StreamBytes(std::vector<uint8_t> made)
        : bytes(std::move(made))
        , stream(bytes.data(), uint32_t(bytes.size()))
    {
    }
    // bytes must stay declared before stream: members are initialised in declaration order, and
    // stream takes the address of the filled vector.
    std::vector<uint8_t> bytes;
    os::MemoryInputStream stream;
};

mapwriter::TqrScene jamScene()
{
    mapwriter::TqrScene s;
    // Elements name their delay by its index in this table: forwardDelay 1 is 100 and
    // backwardDelay 2 is 250. Element 4 in bothWays uses index 1 for both directions.
    s.delays = {0, 100, 250};
    mapwriter::TqrDetailedScene a;
    a.element = 0, a.forward = true, a.forwardDelay = 1, a.forwardParts = {3, 5};
    mapwriter::TqrDetailedScene b;
    b.element = 3, b.forward = true, b.backward = true, b.forwardDelay = 0, b.backwardDelay = 2;
    b.backwardParts = {63};
    s.detailed = {a, b};
    s.bothWays = {{4, 1}};
    s.cleared = {5};
    return s;
}

}

TEST(TrafficJamsTest, StreamFillsTheStoreWithWhatWasWritten)
{
    LayerFixture f(squareScene(20));
    RecordingStore store;
    StreamBytes jams(mapwriter::buildTqrStream(jamScene()));
    TQR::readJams({f.layer.get(), &store}, &jams.stream);
    // Times: e0 1832, e3 1309, e4 2094. A delay of 0 stores 0, not the travel time.
    const std::map<uint32_t, uint32_t> values = {
        {0, 100 + 1832}, {1, 0}, {6, 0}, {7, 250 + 1309}, {8, 100 + 2094}, {9, 100 + 2094}, {10, 0}, {11, 0}};
    EXPECT_EQ(store.values, values);
    // Directions without parts, and the cleared element 5 (keys 10 and 11), must be written with
    // an empty list, not left out.
    const std::map<uint32_t, std::vector<uint16_t>> parts = {
        {0, {3, 5}}, {1, {}}, {6, {}}, {7, {63}}, {8, {}}, {9, {}}, {10, {}}, {11, {}}};
    EXPECT_EQ(store.parts, parts);
}

TEST(TrafficJamsTest, EmptySectionsAndMissingPeersChangeNothing)
{
    LayerFixture f(squareScene(20));
    RecordingStore store;
    mapwriter::TqrScene empty;
    // A delay table that no element refers to writes nothing.
    empty.delays = {7};
    StreamBytes jams(mapwriter::buildTqrStream(empty));
    TQR::readJams({f.layer.get(), &store}, &jams.stream);
    EXPECT_TRUE(store.values.empty());
    EXPECT_TRUE(store.parts.empty());

    // Without a store the stream is not read.
    StreamBytes untouched(mapwriter::buildTqrStream(jamScene()));
    TQR::readJams({f.layer.get(), nullptr}, &untouched.stream);
    EXPECT_EQ(untouched.stream.position(), 0u);
    TQR::readJams({f.layer.get(), &store}, nullptr);
    EXPECT_TRUE(store.values.empty());

    // A refused key makes setJamValue false.
    store.refusedKey = 9;
    // Direction flag 0 writes key 8 alone, so refusing key 9 does not matter; with bothDirections
    // key 9 is tried as well and its refusal becomes the result.
    EXPECT_TRUE(TQR::setJamValue({f.layer.get(), &store}, 4, 5, 0));
    EXPECT_FALSE(TQR::setJamValue({f.layer.get(), &store}, 4, 5, TQR::bothDirections));
    EXPECT_FALSE(TQR::setJamValue({f.layer.get(), nullptr}, 4, 5, 0));
}

TEST(TrafficJamsTest, MalformedStreamsThrowAndKeepWhatWasWritten)
{
    LayerFixture f(squareScene(20));
    struct Case {
        const char* name;
        mapwriter::TqrScene scene;
    };
    mapwriter::TqrScene pastCount = jamScene();
    pastCount.detailed[1].element = 6;
    mapwriter::TqrScene pastDelays = jamScene();
    // Two index bits for three entries: index 3 is readable but not valid.
    pastDelays.detailed[1].backwardDelay = 3;
    mapwriter::TqrScene wrappingStep = jamScene();
    // Going from element 4 to 0xFFFFFFF0 takes a step that must be refused, not allowed to wrap
    // round to a valid element.
    wrappingStep.bothWays = {{4, 1}, {0xFFFFFFF0, 1}};
    const std::vector<Case> cases = {
        {"element past the count", pastCount},
        {"delay index past the table", pastDelays},
        {"huge element step", wrappingStep},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingStore store;
        StreamBytes jams(mapwriter::buildTqrStream(c.scene));
        EXPECT_THROW(TQR::readJams({f.layer.get(), &store}, &jams.stream), TQR::JamFormatException);
        // Element 0 came first and stays written.
        EXPECT_EQ(store.values[0], 100u + 1832u);
    }
    {
        // The stream ends inside the coded step after element 0: its bit count (30) is
        // there, its value is not.
        mapwriter::BitSink cut;
        // put takes the value first and its width in bits second, so put(30, 6) below stores the
        // number 30 in six bits.
        cut.put(16, 5), cut.put(8, 5), cut.put(6, 5);
        mapwriter::writeTqrTable(cut);
        mapwriter::writeTqrTable(cut);
        cut.put(1, 8);
        mapwriter::putTqrValue(cut, 100);
        mapwriter::putTqrValue(cut, 0);
        cut.put(1, 16);
        cut.put(1, 1), cut.put(0, 1), cut.put(1, 2), cut.put(0, 1);
        cut.put(30, 6);
        StreamBytes jams(cut.bytes());
        RecordingStore store;
        EXPECT_THROW(TQR::readJams({f.layer.get(), &store}, &jams.stream), TQR::JamFormatException);
        EXPECT_EQ(store.values[0], 100u + 1832u);
    }

    // A step table that does not load: a code length beyond 32.
    mapwriter::BitSink sink;
    sink.put(16, 5), sink.put(8, 5), sink.put(6, 5);
    mapwriter::writePacked(sink, 6, 6, {{1, 40, 0}});
    StreamBytes bad(sink.bytes());
    RecordingStore store;
    EXPECT_THROW(TQR::readJams({f.layer.get(), &store}, &bad.stream), TQR::JamFormatException);
}

TEST(TrafficJamsTest, StoredElementsSlowDownTheCompoundsAroundThem)
{
    LayerFixture f(squareScene(20));
    os::Vector<uint32_t> out;
    // out is appended to, not cleared: after the calls for 2 and 3 it holds element 1 twice, and
    // the call for 4 adds nothing.
    EXPECT_EQ(collectLinkedElements(*f.layer, 2, out), 1u);
    EXPECT_EQ(collectLinkedElements(*f.layer, 3, out), 1u);
    EXPECT_EQ(collectLinkedElements(*f.layer, 4, out), 0u);
    EXPECT_EQ(std::vector<uint32_t>(out.begin(), out.end()), (std::vector<uint32_t>{1, 1}));

    RecordingStore store;
    // With the store disabled the call still returns 1 but writes nothing; a null store below
    // gives the same result.
    store.enabled = false;
    store.storedKeys = {5};
    EXPECT_EQ(applyLayeredJams(*f.layer, &store, nullptr), 1u);
    EXPECT_TRUE(store.values.empty());
    store.enabled = true;
    EXPECT_EQ(applyLayeredJams(*f.layer, &store, nullptr), 1u);
    // The compound e1 (stored time 50) contains e2.
    const std::map<uint32_t, uint32_t> values = {{2, 50 + 9600}, {3, 50 + 9600}};
    // Key 5 is element 2 backward, yet keys 2 and 3 both get the time: a jam on a contained
    // element slows its compound in both directions.
    EXPECT_EQ(store.values, values);
    EXPECT_EQ(applyLayeredJams(*f.layer, nullptr, nullptr), 1u);
}

}
