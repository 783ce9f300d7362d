#pragma once

#include <cstdint>
#include <vector>

class LaneModel;

// One road that the junction's entry element leads onto: its element, the turn angle onto
// it (degrees, negative to the left), the length of the link in metres, its road kind,
// the entry lanes that lead into it and the target lanes reached (bit i for lane i,
// leftmost lane first).
struct LaneConnectionRecord {
    uint32_t target = 0;
    float angle = 0;
    uint32_t length = 0;
    uint16_t targetKind = 0;
    uint8_t entryLanes = 0;
    uint8_t targetLanes = 0;
};

// The lanes at the end of one road element (the entry element) and where they lead.
struct JunctionLanes {
    // Road kind of link roads (ramps).
    static constexpr uint16_t rampKind = 12;

    uint32_t entry = 0;
    bool leftHandTraffic = false;
    uint8_t laneCount = 0;
    uint16_t kind = 0;
    std::vector<LaneConnectionRecord> connections;
    bool valid = false;

    bool isRampJunction() const;
};

// Where the junction records come from: the map answers for one entry element. An invalid
// record means no lane data there.
class JunctionSource {
public:
    virtual ~JunctionSource() = default;
    virtual JunctionLanes junctionAt(uint32_t entryElement) = 0;
};

// Follows each lane of a junction through the connectors behind it (up to 50 metres) and
// fills the lane model with where each lane leads; the route's next element, when it is
// one of the targets, marks the lanes the route takes.
class LaneFollower {
public:
    LaneFollower(JunctionSource& source, LaneModel& model)
        : m_source(source)
        , m_model(model)
    {
    }

    // routeElements: the route's road elements from the car on (empty without a route);
    // visited: the elements already walked to this junction. False (and the model reset)
    // when the junction has no lanes worth showing.
    bool computeLanes(uint32_t entryElement, const std::vector<uint32_t>& routeElements,
        const std::vector<uint32_t>& visited, bool routeActive, std::vector<uint32_t>& connectors);

    bool followLanes(uint32_t lane, const JunctionLanes& junction, uint8_t laneSet, uint32_t distance, float angle,
        std::vector<uint32_t>& connectors, uint32_t depth = 0);
    bool followRampLanes(const JunctionLanes& junction, const std::vector<uint32_t>& routeElements,
        uint32_t visitedCount, std::vector<uint32_t>& connectors);

private:
    JunctionSource& m_source;
    LaneModel& m_model;
};

// Combines a connector's turn t with the turn a before it; false for a left turn with a
// right turn (t unchanged) and for a sum beyond +-225 degrees.
bool combineTurnAngles(float& t, float a);
// The lanes of a target reached from lane set s of the entry: equal counts keep the set;
// equal numbers of connected lanes shift it; otherwise it is spread by the ratio of the
// counts and cut to the target lanes.
uint8_t mapLaneSet(uint8_t s, uint32_t entryCount, uint32_t targetCount, uint8_t entryLanes, uint8_t targetLanes);
// All lanes but one side's outer lane go one way, and that lane only adds a turn to its
// own side that the route does not take: nothing worth showing.
bool isTrivialLaneSet(const JunctionLanes& junction, const LaneModel& model);
