#pragma once

#include <cstdint>
#include <utility>
#include <vector>

// The map maker's generalisation of its coarse levels: ways of one road joined into longer
// lines, and lines simplified to a level's resolution.
namespace mapwriter {

// The line with the points whose squared distance from the chord of their neighbours left
// is below tolerance2 (in the points' units) left out, as the painter's Douglas-Peucker
// does; the first and the last point always stay.
std::vector<std::pair<int32_t, int32_t>> simplifyLine(const std::vector<std::pair<int32_t, int32_t>>& points,
    int64_t tolerance2);

// A way as the joining sees it: lines of one key (road kind, name, layer, one-way flag)
// may join where one ends and the other starts. A directed line is never reversed.
struct JoinableLine {
    uint64_t key = 0;
    int64_t first = 0;
    int64_t last = 0;
    bool directed = false;
};

// One joined line: the ways in drawing order, each with whether it runs reversed.
using LineChain = std::vector<std::pair<uint32_t, bool>>;

// The ways joined into chains at the nodes where exactly two ways of one key end (a node
// where a third way of the key ends, or a closed way, stays a line's end). Every way is in
// exactly one chain; the chains come in the order of their earliest way.
std::vector<LineChain> joinLines(const std::vector<JoinableLine>& lines);

}
