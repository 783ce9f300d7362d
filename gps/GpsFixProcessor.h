#pragma once

#include "gps/FixHistory.h"
#include "gps/FixRoadMatch.h"
#include "gps/GpsListener.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <unordered_map>

class Map;
struct RoadElement;

// Matches the stream of fixes to the road graph of the open map: each usable fix becomes a
// record of the history with the road elements near it as candidates, scored by distance
// and by how well the road's direction agrees with the travel; candidates are linked to
// those of the previous record that the graph connects within what the vehicle could have
// driven, and the survivors of the longest chains are published best first. The first
// listener of the hub; everything runs on the application thread.
class GpsFixProcessor : public GpsListener {
public:
    static constexpr uint32_t nodeBudget = 1000;

    // What the processor reads of the settings.
    struct Options {
        int32_t routingVehicle = 2;
        int32_t offRouteSensitivity = 100;
    };
    using MapSource = std::function<Map*()>;
    using OptionsSource = std::function<Options()>;

    // The current map and the options are asked for at every fix.
    GpsFixProcessor(MapSource currentMap, OptionsSource options);

    void statusChanged(const os::String&) override {}
    void positionChanged(const GpsFix& fix) override;
    void satellitesChanged(const GpsSatellite*, uint32_t) override {}

    void reset();
    // The best match, or null.
    // (Mutable: a match loads the parts of its element on demand.)
    FixRoadMatch* current() { return m_matches.empty() ? nullptr : &m_matches.front(); }
    // The matches best first, or null when there are none.
    std::deque<FixRoadMatch>* matches() { return m_matches.empty() ? nullptr : &m_matches; }
    // The direction of travel for the position filter; false when only a guess.
    bool estimateCourse(float& course) const;
    uint32_t lastProcessingTime() const { return m_duration; }
    const FixHistory& history() const { return m_history; }
    // The options as the settings give them now (the defaults without a source).
    Options options() const { return m_options ? m_options() : Options(); }

private:
    void collectCandidates(Map& map, FixRecord& record, const Options& options);
    float headingFactor(const FixRecord& record, const gfx::Point& start, const gfx::Point& end) const;
    void measure(FixRoadCandidate& candidate, const FixRecord& record, float widening) const;
    void link(Map& map, FixRecord& record, const Options& options);
    // The elements reachable from p within the limit, each with its first distance; false
    // when p's element cannot be loaded or the budget runs out.
    bool reachable(Map& map, const FixRoadCandidate& p, float reach, uint32_t budget, const Options& options,
        std::vector<uint32_t>& visited);
    // Whether the element is excluded for the vehicle; false when it cannot be loaded.
    // Answers are kept for the fix being processed.
    bool excluded(Map& map, uint32_t element, const Options& options);
    void clamp(FixRecord& record);
    void score(FixRecord& record);
    void publish(Map& map, FixRecord& record);

    MapSource m_currentMap;
    OptionsSource m_options;
    Map* m_map = nullptr;
    FixHistory m_history;
    std::deque<FixRoadMatch> m_matches;
    uint32_t m_duration = 0;
    std::unordered_map<uint32_t, bool> m_excluded;
};

// A road the vehicle may not use for matching: kind 22 for cars and bigger vehicles.
bool isRoadExcluded(const RoadElement& element, int32_t routingVehicle);
