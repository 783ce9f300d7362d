/*
 * Draws the online layer's details over the component maps and records the time this takes. One
 * scan of the maps picks the level closest to the view's scale and, apart from it, the level-26
 * maps; a coarse cell raster then drops maps that add almost nothing to the area already covered.
 * The level-26 maps are drawn first, with the best maps' coverage as the clip, and the best maps
 * follow over them. The raster canvases are members shared with drawPass, so the two must not run
 * at the same time on one atlas.
 */
#include "gfx/Canvas.h"
#include "map/MapPainter.h"
#include "map/OnlineDataLayer.h"
#include "map/RenderStatistics.h"
#include "map/atlas/Atlas.h"
#include "os/sys/Stopwatch.h"

#include <cstdlib>
#include <memory>
#include <vector>

namespace atlasdetails {

constexpr uint32_t emptyCell = 0xFFFF0000;
constexpr uint32_t coveredCell = 0xFF00FF00;
// Levels with a meaning of their own: 25 never draws details, 26 draws under the rest.
constexpr int32_t skippedLevel = 25;
constexpr int32_t underLevel = 26;
constexpr uint32_t drawnDetailSections = 15;

// The maps that draw details: those of the best level (first) and the level-26 maps.
struct DetailCandidates {
    std::vector<uint32_t> best;
    std::vector<uint32_t> under;
};

}  // namespace atlasdetails

void Atlas::drawDetails(MapPainter& painter, OnlineDataLayer* layer)
{
    os::Stopwatch watch(true);
    if (OnlineDataLayer::jamsShownOnMap())
        drawLayerDetails(painter, layer);
    // Stored even when nothing was drawn, so the value always belongs to the latest call.
    RenderStatistics::jamsRenderingTime.store(watch.stop(), std::memory_order_relaxed);
}

void Atlas::drawLayerDetails(MapPainter& painter, OnlineDataLayer* layer)
{
    using namespace atlasdetails;
    const MapPainterView* view = painter.view();
    if (!layer || !layer->isEnabled() || !view || maps().count() != m_mapCount)
        return;
    const int32_t scale = int32_t(view->scaleValue());
    const int32_t cell = coverageCellSize(painter);
    // Half a coverage cell in map units; a map smaller than this in both directions is passed
    // over.
    const int32_t half = view->pixelsToMapUnits(cell) / 2;

    // Candidates: routing maps near the view's scale, a finer map slightly worse than a
    // coarser one at the same gap.
    DetailCandidates candidates;
    int32_t bestLevel = -1;
    int32_t bestDistance = INT32_MAX;
    for (uint32_t k = 0; k < m_mapCount; ++k) {
        const ComponentMapState& s = *maps().state(k);
        const int32_t level = s.coverageBits;
        if (!s.routingMap() || std::abs(scale - level) >= 7 || !painter.isRectVisible(s.rect) ||
            (s.rect.width() < half && s.rect.height() < half))
            continue;
        // At scale 20, level 20 gives 0, level 19 gives 2, level 21 gives 3 and level 18 gives 4.
        // No two levels share a distance, so the strict comparisons below never have to settle a
        // tie between levels.
        const int32_t distance = level > scale ? 2 * (level - scale) + 1 : 2 * (scale - level);
        if (level == skippedLevel)
            continue;
        if (level == underLevel) {
            candidates.under.push_back(k);
            // A level-26 map that is closest so far empties the best list, as it is drawn from the
            // other list. A still closer level met later fills the best list again, and the
            // level-26 maps stay.
            if (distance < bestDistance) {
                bestLevel = underLevel;
                bestDistance = distance;
                candidates.best.clear();
            }
        } else if (level == bestLevel) {
            candidates.best.push_back(k);
        } else if (distance < bestDistance) {
            candidates.best.assign(1, k);
            bestLevel = level;
            bestDistance = distance;
        }
    }
    if (candidates.best.empty() && candidates.under.empty())
        return;

    // Selection on the coverage raster of the enlarged viewport: a map is kept when it
    // covers at least two cells that no kept map covers.
    std::vector<uint32_t> keptBest;
    std::vector<uint32_t> keptUnder;
    PointBufferList clips;
    {
        // The enlarged screen area serves the selection only. The guard puts the real one back at
        // the end of this block, before anything is drawn.
        PainterStateGuard restore(painter);
        const int32_t width = painter.screenWidth() + 2 * cell;
        const int32_t height = painter.screenHeight() + 2 * cell;
        painter.setScreenArea(width, height, painter.screenWord());
        const int32_t cw = width / cell;
        const int32_t ch = height / cell;
        if (cw <= 0 || ch <= 0)
            return;
        int32_t firstRow = view->horizonRow() / cell;
        if (firstRow < 1)
            firstRow = 0;
        // The three canvases are always replaced together, because one pair of size members
        // describes them all.
        if (cw != m_coverageWidth || ch != m_coverageHeight || !m_coverageCanvases[1]) {
            for (auto& canvas : m_coverageCanvases)
                canvas.reset(new os::Canvas(os::format32, cw, ch));
            m_coverageWidth = cw;
            m_coverageHeight = ch;
        }
        os::Canvas& cells = *m_coverageCanvases[1];
        if (!cells.isValid())
            return;
        cells.fill(emptyCell);
        const CoverageRaster raster{&cells, cell};
        uint32_t budget = uint32_t(cw) * uint32_t(ch);
        auto select = [&](const std::vector<uint32_t>& from, std::vector<uint32_t>& kept, bool collect) {
            for (uint32_t k : from) {
                if (budget < 2)
                    return;
                paintOverviewCoverage(k, painter, raster, coveredCell);
                const uint32_t left = cells.rowOperation(emptyCell, firstRow);
                // The budget is the number of cells still empty. With a budget of 100, a map that
                // leaves 99 is passed over, while one that leaves 98 is kept and lowers the budget
                // to 98.
                if (left + 2 > budget)
                    continue;
                kept.push_back(k);
                if (collect) {
                    gfx::Rect bounds;
                    collectCoverage(k, painter, bounds, clips);
                }
                budget = left;
            }
        };
        // The best level goes first, so a level-26 map is kept only for cells the best maps left
        // empty. Only the best maps give clip polygons.
        select(candidates.best, keptBest, true);
        select(candidates.under, keptUnder, false);
    }

    auto drawOne = [&](uint32_t k) {
        // The layer made for this map is owned here and is released once the map's details are
        // drawn.
        const std::unique_ptr<OnlineDataLayer> own(layer->forMap(k));
        if (!own || !own->isEnabled())
            return;
        Map* map = drawingMapAt(k, true, drawnDetailSections);
        if (map)
            map->drawDetails(painter, own.get());
    };
    {
        PainterStateGuard unclip(painter);
        if (!clips.empty())
            painter.setClipPolygons(&clips);
        for (uint32_t k : keptUnder)
            drawOne(k);
    }
    // The painter was given the address of this list, so it is emptied only after the guard above
    // has put the old clip back.
    clips = PointBufferList();
    for (uint32_t k : keptBest)
        drawOne(k);
}
