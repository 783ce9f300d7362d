#include "LineGeneralisation.h"

#include "gfx/shapes/PolylineGeometry.h"

#include <algorithm>
#include <array>
#include <tuple>

namespace mapwriter {

std::vector<std::pair<int32_t, int32_t>> simplifyLine(const std::vector<std::pair<int32_t, int32_t>>& points,
    int64_t tolerance2)
{
    std::vector<gfx::Point> line;
    line.reserve(points.size());
    for (const auto& [x, y] : points)
        line.push_back({x, y});
    const int32_t count = int32_t(line.size());
    const int32_t removed = gfx::simplifyPolylineRange(line.data(), count, 0, count - 1, tolerance2);
    std::vector<std::pair<int32_t, int32_t>> out;
    out.reserve(size_t(count - removed));
    for (int32_t i = 0; i < count - removed; ++i)
        out.emplace_back(line[size_t(i)].x, line[size_t(i)].y);
    return out;
}

std::vector<LineChain> joinLines(const std::vector<JoinableLine>& lines)
{
    // Every end of every open way, by key and node: {key, node, way, is its start}.
    std::vector<std::tuple<uint64_t, int64_t, uint32_t, bool>> ends;
    for (uint32_t i = 0; i < lines.size(); ++i) {
        if (lines[i].first == lines[i].last)
            continue;
        ends.emplace_back(lines[i].key, lines[i].first, i, true);
        ends.emplace_back(lines[i].key, lines[i].last, i, false);
    }
    std::sort(ends.begin(), ends.end());
    // The way that meets each way's start [0] and end [1], and whether at its own start.
    constexpr uint32_t none = UINT32_MAX;
    std::vector<std::array<std::pair<uint32_t, bool>, 2>> partner(lines.size(), {{{none, false}, {none, false}}});
    for (size_t i = 0; i < ends.size();) {
        size_t j = i;
        while (j < ends.size() && std::get<0>(ends[j]) == std::get<0>(ends[i]) &&
               std::get<1>(ends[j]) == std::get<1>(ends[i]))
            ++j;
        if (j - i == 2) {
            const auto& [ka, na, a, aStart] = ends[i];
            const auto& [kb, nb, b, bStart] = ends[i + 1];
            // A directed way only continues a way that ends where it starts.
            if (a != b && (!lines[a].directed || aStart != bStart)) {
                partner[a][aStart ? 0 : 1] = {b, bStart};
                partner[b][bStart ? 0 : 1] = {a, aStart};
            }
        }
        i = j;
    }
    std::vector<char> used(lines.size(), 0);
    std::vector<LineChain> chains;
    for (uint32_t i = 0; i < lines.size(); ++i) {
        if (used[i])
            continue;
        used[i] = 1;
        LineChain chain{{i, false}};
        // Forward from the chain's last end: the partner at that end runs on from its
        // meeting end (its start: as it is; its end: reversed).
        for (;;) {
            const auto [way, reversed] = chain.back();
            const auto [next, atStart] = partner[way][reversed ? 0 : 1];
            if (next == none || used[next])
                break;
            used[next] = 1;
            chain.push_back({next, !atStart});
        }
        // Backward from the chain's first end.
        LineChain before;
        for (uint32_t way = i, reversed = 0;;) {
            const auto [next, atStart] = partner[way][reversed ? 1 : 0];
            if (next == none || used[next])
                break;
            used[next] = 1;
            // It meets at its end: it runs as it is before the chain; at its start: reversed.
            before.push_back({next, atStart});
            way = next;
            reversed = atStart;
        }
        if (!before.empty()) {
            std::reverse(before.begin(), before.end());
            before.insert(before.end(), chain.begin(), chain.end());
            chain = std::move(before);
        }
        chains.push_back(std::move(chain));
    }
    return chains;
}

}
