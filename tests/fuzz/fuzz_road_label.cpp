#include "FuzzCheck.h"

#include "render/labels/LabelPath.h"
#include "render/labels/LabelPlacer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

// The input is a road path: pairs of 16-bit words as coordinates within +-8,192 pixels (the
// label placer hands over paths clipped to the screen; segments stay shorter than the
// 46,340 pixels that segment lengths cover), at most 4,096 points. It is smoothed as a label path and simplified; the result must stay near the
// road's box, and the helpers must end. The same points, as a road on a phone screen with
// some cells taken, go through road-label preparation and fitting: a fitted path stays near
// the screen.
namespace {

void placeFuzzRoadLabel(const uint8_t* data, size_t size)
{
    if (size < 8)
        return;
    render::LabelPlacer placer;
    placer.beginFrame(ScreenSize{480, 800}, 22);
    placer.firstPass = data[0] & 1;
    std::vector<gfx::Point> points;
    for (size_t i = 8; i + 4 <= size && points.size() < 4096; i += 4)
        points.push_back({int16_t(uint16_t(data[i] | data[i + 1] << 8)) / 4 + 240,
                          int16_t(uint16_t(data[i + 2] | data[i + 3] << 8)) / 4 + 400});
    // Taken cells: a column band chosen by the input.
    for (uint32_t row = 0; row < placer.rows; ++row)
        for (uint32_t column = data[1] % 64; column < placer.cols && column < data[1] % 64 + data[2] % 8; ++column)
            placer.textGrid.at(column, row) = render::cellword::make(render::cellword::text, 0);
    render::LineLabelRecord record;
    record.objectId = 9;
    record.textWidth = uint16_t(data[3] | data[4] << 8);
    record.textHeight = data[5];
    record.glyphCount = uint16_t(std::min<uint32_t>(data[6] % 64, render::LineLabelRecord::textRoom - 1));
    for (uint32_t i = 0; i < record.glyphCount; ++i)
        record.text[i] = char16_t('a' + i % 26);
    placer.lineLabels.push_back(record);
    placer.collectRoadPiece(points.data(), uint32_t(points.size()), nullptr, 9, u"Road");
    if (data[7] & 1)
        placer.collectRoadPiece(points.data() + points.size() / 2, uint32_t(points.size() - points.size() / 2), nullptr, 9,
                                u"Road");
    placer.sortLineLabels();
    if (!placer.prepareRoadLabel(0))
        return;
    for (const render::StripSegment& piece : placer.freePieces)
        if (piece.ordinal >= placer.strip.size())
            fuzz::fail("a free piece on a strip segment that does not exist");
    for (const render::FreeRun& run : placer.freeRuns)
        if (run.first > run.last || run.last >= placer.freePieces.size())
            fuzz::fail("a free run past the free pieces");
    if (!placer.fitRoadLabel(0))
        return;
    const int32_t reach = 4 * render::labelArcRadius + record.textHeight;
    for (const render::PathPoint& p : placer.labelPath)
        if (p.x < -reach || p.x > 480 + reach || p.y < -reach || p.y > 800 + reach)
            fuzz::fail("a fitted road label path leaves the screen");
    placer.placeRoadLabel(0, placer.lineLabels[0]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    placeFuzzRoadLabel(data, size);
    render::PathPoints path;
    int32_t minX = INT32_MAX, minY = INT32_MAX, maxX = INT32_MIN, maxY = INT32_MIN;
    for (size_t i = 0; i + 4 <= size && path.size() < 4096; i += 4) {
        render::PathPoint p;
        p.x = int16_t(uint16_t(data[i] | data[i + 1] << 8)) / 4;
        p.y = int16_t(uint16_t(data[i + 2] | data[i + 3] << 8)) / 4;
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
        path.push_back(p);
    }
    render::PathPoints simplified = path;
    if (simplified.size() > 2)
        render::simplifyLabelPath(simplified, simplified.size(), 0, simplified.size() - 1);
    if (path.size() >= 2 && (simplified.size() < 2 || !simplified[0].sameSpot(path[0]) ||
                             !simplified.back().sameSpot(path.back())))
        fuzz::fail("simplification keeps both ends");

    render::smoothLabelPath(path);
    // Arcs of radius 40 and the hooks reach at most a few radii beyond the road's box.
    const int32_t reach = 4 * render::labelArcRadius;
    for (const render::PathPoint& p : path)
        if (p.x < minX - reach || p.x > maxX + reach || p.y < minY - reach || p.y > maxY + reach)
            fuzz::fail("the smoothed path stays near its road");
    if (path.size() >= 2) {
        std::vector<gfx::Point> points;
        for (const render::PathPoint& p : path)
            points.push_back(p.point());
        render::runsMostlyRight(points.data(), uint32_t(points.size()));
    }
    return 0;
}
