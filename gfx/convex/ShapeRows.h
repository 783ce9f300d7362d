#pragma once

#include "gfx/Canvas.h"
#include "gfx/bitmap/PixelTraits.h"
#include "gfx/convex/EdgeList.h"
#include "gfx/convex/FringeRuns.h"
#include "gfx/convex/RowDrivers.h"
#include "gfx/convex/RowFills.h"
#include "gfx/convex/ScanTable.h"

#include <cstdint>

namespace gfx {

// The row a driver's stages work on.
struct ShapeRow {
    os::Canvas* canvas = nullptr;
    int32_t y = 0;
    uint8_t* pixels = nullptr; // first pixel of the row
    const ScanRow* record = nullptr;
};

// Linear gradient coordinates along one row, from the traced ends: whole units per pixel.
struct SpanInterpolator {
    int32_t stepU = 0;
    int32_t stepV = 0;
    int32_t curU = 0;
    int32_t curV = 0;
    int32_t xLeft = 0;
    int32_t xRight = 0;
    int32_t uLeft = 0;
    int32_t vLeft = 0;

    void init(int32_t left, int32_t right, uint16_t leftU, uint16_t rightU, uint16_t leftV, uint16_t rightV)
    {
        xLeft = left;
        xRight = right;
        uLeft = curU = leftU;
        vLeft = curV = leftV;
        const int32_t width = right - left;
        stepU = width == 0 ? 0 : (int32_t(rightU) - int32_t(leftU)) / width;
        stepV = width == 0 ? 0 : (int32_t(rightV) - int32_t(leftV)) / width;
    }
};

// The stage slots of a row driver, each empty. A path derives from this and replaces the
// stages it has. Per row the driver runs outerFringe, band, gradientSetUp, innerFringe, then
// interior over what is left of the span; a fringe or band stage that returns false took
// the whole row and the rest of the row is skipped. Paths without a band run the gradient
// set-up first, before the outer fringe, so a pixel's colour never depends on the stages.
struct RowStages {
    static constexpr bool hasBand = false;
    bool outerFringe(const ShapeRow&, SpanLimits&) { return true; }
    bool band(const ShapeRow&, SpanLimits&) { return true; }
    void gradientSetUp(const ShapeRow&) {}
    bool innerFringe(const ShapeRow&, SpanLimits&) { return true; }
    void interior(const ShapeRow&, int32_t, int32_t) {}
};

// The row-driver template: every table row inside the clip rows (every row for the direct
// form) through the path's stages. Rows whose left x lies right of their right x still run
// the stages before the interior; their runs are empty.
template<bool clipped, class Path>
void drawShapeRows(const ScanTable& table, os::Canvas& canvas, Path& path)
{
    int64_t start = table.firstRow;
    int64_t end = int64_t(table.firstRow) + int64_t(table.rows->size());
    if constexpr (clipped) {
        const Rect& clip = canvas.clipRect();
        if (start < clip.minY)
            start = clip.minY;
        if (end > clip.maxY)
            end = clip.maxY;
    }
    os::Bitmap& bitmap = canvas.bitmap();
    for (int64_t y = start; y < end; ++y) {
        const ScanRow& record = (*table.rows)[size_t(y - table.firstRow)];
        ShapeRow row{&canvas, int32_t(y), bitmap.rowBytes(int32_t(y)), &record};
        SpanLimits span{record.left.x, record.right.x};
        if constexpr (!Path::hasBand)
            path.gradientSetUp(row);
        if (!path.outerFringe(row, span) || !path.band(row, span))
            continue;
        if constexpr (Path::hasBand)
            path.gradientSetUp(row);
        if (!path.innerFringe(row, span))
            continue;
        if (span.first <= span.last)
            path.interior(row, span.first, span.last);
    }
}

// How a solid interior treats the first coverage mask: fill mode 1 marks what it paints,
// fill mode 2 paints only unmarked pixels, every other mode paints plainly.
enum class FillGroup { plain, marking, unmarked };

inline FillGroup fillGroupOf(uint32_t fillMode)
{
    return fillMode == 1 ? FillGroup::marking : fillMode == 2 ? FillGroup::unmarked : FillGroup::plain;
}

// The interior of a solid row in the group's row fill.
template<class Pixel, bool clipped, FillGroup group>
inline void fillSolidInterior(const ShapeRow& row, int32_t first, int32_t last, Pixel colour)
{
    if constexpr (group == FillGroup::marking) {
        fillRowMarking<Pixel, clipped>(MaskedRowTarget{row.canvas, row.y, row.pixels}, first, last, colour);
    } else if constexpr (group == FillGroup::unmarked) {
        fillRowUnmarked<Pixel, clipped>(MaskedRowTarget{row.canvas, row.y, row.pixels}, first, last, colour);
    } else {
        RowFillTarget target{row.canvas, row.pixels};
        if constexpr (clipped)
            fillRowRunClipped<Pixel>(target, first, last, colour);
        else
            fillRowRunDirect<Pixel>(target, first, last, colour);
    }
}

// The outer fringes of a row as the anti-aliased tracers left them, with the coverage step
// of the edge that set each one.
template<class Edge>
inline void outerFringeSides(const ScanRow& record, const Edge* edges, FringeSide& left, FringeSide& right)
{
    left.limit = record.left.fringeX;
    right.limit = record.right.fringeX;
    left.coverage = record.left.fringeCoverage;
    right.coverage = record.right.fringeCoverage;
    left.step = left.limit != scanNoMaximum ? edges[record.left.fringeEdge % maxShapeEdges].coverageStep : 0;
    right.step = right.limit != scanNoMinimum ? edges[record.right.fringeEdge % maxShapeEdges].coverageStep : 0;
}

// Anti-aliased solid shape without outline: the outer fringe in the fill colour over the
// destination, then the interior. In fill modes 1 and 2 the fringe skips marked pixels and
// marks nothing.
template<class Format, bool clipped, FillGroup group>
struct SolidFringedStages : RowStages {
    using Pixel = typename Format::Pixel;
    static constexpr FringeKind fringeKind = group == FillGroup::plain ? FringeKind::oneColour : FringeKind::maskedOneColour;

    const AntialiasedEdge* edges = nullptr;
    uint32_t colour = 0;

    bool outerFringe(const ShapeRow& row, SpanLimits& span)
    {
        FringeSide left, right;
        outerFringeSides(*row.record, edges, left, right);
        FringeTarget target{row.canvas, row.y, row.pixels, colour, 0};
        return cutFringe(span, left, right, [&](int32_t first, int32_t last, int32_t start, int32_t step) {
            fringeRun<Format, fringeKind, clipped>(target, first, last, start, step);
        });
    }
    void interior(const ShapeRow& row, int32_t first, int32_t last)
    {
        fillSolidInterior<Pixel, clipped, group>(row, first, last, Pixel(colour));
    }
};

// Row drivers of anti-aliased solid shapes without outline, per fill-mode group; the
// direct forms serve shapes wholly inside the clip. Format is Format32, Format565 or
// Format555; colour is converted to it.
template<class Format, bool clipped = true, FillGroup group = FillGroup::plain>
void drawSolidRowsFringedFor(const ScanTable& table, os::Canvas& canvas, const AntialiasedEdge* edges, uint32_t colour)
{
    SolidFringedStages<Format, clipped, group> path;
    path.edges = edges;
    path.colour = colour;
    drawShapeRows<clipped>(table, canvas, path);
}

template<class Format>
void drawSolidRowsFringed(const ScanTable& table, os::Canvas& canvas, const AntialiasedEdge* edges, uint32_t colour)
{
    drawSolidRowsFringedFor<Format, true, FillGroup::plain>(table, canvas, edges, colour);
}
template<class Format>
void drawSolidRowsFringedDirect(const ScanTable& table, os::Canvas& canvas, const AntialiasedEdge* edges, uint32_t colour)
{
    drawSolidRowsFringedFor<Format, false, FillGroup::plain>(table, canvas, edges, colour);
}
template<class Format>
void drawSolidRowsFringedMarking(const ScanTable& table, os::Canvas& canvas, const AntialiasedEdge* edges, uint32_t colour)
{
    drawSolidRowsFringedFor<Format, true, FillGroup::marking>(table, canvas, edges, colour);
}
template<class Format>
void drawSolidRowsFringedMarkingDirect(const ScanTable& table, os::Canvas& canvas, const AntialiasedEdge* edges,
                                       uint32_t colour)
{
    drawSolidRowsFringedFor<Format, false, FillGroup::marking>(table, canvas, edges, colour);
}
template<class Format>
void drawSolidRowsFringedUnmarked(const ScanTable& table, os::Canvas& canvas, const AntialiasedEdge* edges, uint32_t colour)
{
    drawSolidRowsFringedFor<Format, true, FillGroup::unmarked>(table, canvas, edges, colour);
}
template<class Format>
void drawSolidRowsFringedUnmarkedDirect(const ScanTable& table, os::Canvas& canvas, const AntialiasedEdge* edges,
                                        uint32_t colour)
{
    drawSolidRowsFringedFor<Format, false, FillGroup::unmarked>(table, canvas, edges, colour);
}

// The inner fringes of a row as the outline-band tracers left them.
template<class Edge>
inline void innerFringeSides(const ScanRow& record, const Edge* edges, FringeSide& left, FringeSide& right)
{
    left.limit = record.left.innerFringeX;
    right.limit = record.right.innerFringeX;
    left.coverage = record.left.innerCoverage;
    right.coverage = record.right.innerCoverage;
    left.step = left.limit != scanNoMaximum ? edges[record.left.innerEdge % maxShapeEdges].coverageStep : 0;
    right.step = right.limit != scanNoMinimum ? edges[record.right.innerEdge % maxShapeEdges].coverageStep : 0;
}

// The outline band of a row in the outline colour. In fill modes 1 and 2 band pixels skip
// marked pixels and mark nothing.
template<class Pixel, bool clipped, FillGroup group>
inline bool cutSolidBand(const ShapeRow& row, SpanLimits& span, Pixel outline)
{
    return cutOutlineBand(span, row.record->left.bandX, row.record->right.bandX, [&](int32_t first, int32_t last) {
        if constexpr (group == FillGroup::plain)
            fillSolidInterior<Pixel, clipped, FillGroup::plain>(row, first, last, outline);
        else
            fillSolidInterior<Pixel, clipped, FillGroup::unmarked>(row, first, last, outline);
    });
}

// Outlined solid shape without anti-aliasing: the band, then the interior.
template<class Format, bool clipped, FillGroup group>
struct SolidOutlinedStages : RowStages {
    using Pixel = typename Format::Pixel;
    static constexpr bool hasBand = true;

    uint32_t colour = 0;
    uint32_t outline = 0;

    bool band(const ShapeRow& row, SpanLimits& span)
    {
        return cutSolidBand<Pixel, clipped, group>(row, span, Pixel(outline));
    }
    void interior(const ShapeRow& row, int32_t first, int32_t last)
    {
        fillSolidInterior<Pixel, clipped, group>(row, first, last, Pixel(colour));
    }
};

// Outlined anti-aliased solid shape: the outer fringe in the outline colour over the
// destination, the band, the inner fringe (the fill colour over the outline colour), then
// the interior.
template<class Format, bool clipped, FillGroup group, class Edge>
struct SolidFringedOutlinedStages : SolidOutlinedStages<Format, clipped, group> {
    static constexpr bool plain = group == FillGroup::plain;
    static constexpr FringeKind outerKind = plain ? FringeKind::oneColour : FringeKind::maskedOneColour;
    static constexpr FringeKind innerKind = plain ? FringeKind::twoColour : FringeKind::maskedTwoColour;

    const Edge* edges = nullptr;

    bool outerFringe(const ShapeRow& row, SpanLimits& span)
    {
        FringeSide left, right;
        outerFringeSides(*row.record, edges, left, right);
        FringeTarget target{row.canvas, row.y, row.pixels, this->outline, 0};
        return cutFringe(span, left, right, [&](int32_t first, int32_t last, int32_t start, int32_t step) {
            fringeRun<Format, outerKind, clipped>(target, first, last, start, step);
        });
    }
    bool innerFringe(const ShapeRow& row, SpanLimits& span)
    {
        FringeSide left, right;
        innerFringeSides(*row.record, edges, left, right);
        FringeTarget target{row.canvas, row.y, row.pixels, this->colour, this->outline};
        return cutFringe(span, left, right, [&](int32_t first, int32_t last, int32_t start, int32_t step) {
            fringeRun<Format, innerKind, clipped>(target, first, last, start, step);
        });
    }
};

// Row drivers of outlined solid shapes, per fill-mode group; colour and outline are
// converted to the format.
template<class Format, bool clipped = true, FillGroup group = FillGroup::plain>
void drawSolidRowsOutlinedFor(const ScanTable& table, os::Canvas& canvas, uint32_t colour, uint32_t outline)
{
    SolidOutlinedStages<Format, clipped, group> path;
    path.colour = colour;
    path.outline = outline;
    drawShapeRows<clipped>(table, canvas, path);
}

template<class Format, bool clipped = true, FillGroup group = FillGroup::plain, class Edge>
void drawSolidRowsFringedOutlinedFor(const ScanTable& table, os::Canvas& canvas, const Edge* edges, uint32_t colour,
                                     uint32_t outline)
{
    SolidFringedOutlinedStages<Format, clipped, group, Edge> path;
    path.edges = edges;
    path.colour = colour;
    path.outline = outline;
    drawShapeRows<clipped>(table, canvas, path);
}

}  // namespace gfx
