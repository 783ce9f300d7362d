#pragma once

#include "gfx/Canvas.h"
#include "gfx/bitmap/PixelTraits.h"
#include "gfx/convex/AntialiasedEdgeTracer.h"
#include "gfx/convex/BandTracer.h"
#include "gfx/convex/EdgeList.h"
#include "gfx/convex/GradientEdgeTracer.h"
#include "gfx/convex/GradientRows.h"
#include "gfx/convex/OutlineEdges.h"
#include "gfx/convex/RowDrivers.h"
#include "gfx/convex/ShapeRows.h"

#include <cstdint>
#include <type_traits>

namespace gfx {

// Rows and columns are stored in 16 bits: only shapes whose coordinates all lie inside
// -32767..32767 can be traced; larger ones must be clipped first.
bool fitsScanTable(const Point* points, uint32_t count);

// The body of a shape without outline, from its four parts: the edge-list set-up
// (list, clip), the edge-list driver (table, list) and the clipping and direct row drivers
// (table, canvas, list). The table has been sized to the shape's rows. A shape whose list
// could not be built (more sides than the list holds, or no points) or that does not fit
// the table draws nothing.
template<class List, class SetUp, class Trace, class ClippedRows, class DirectRows>
void fillShapeBody(const ScanTable& table, os::Canvas& canvas, typename List::ShapeType& shape, SetUp&& setUp,
                   Trace&& trace, ClippedRows&& clippedRows, DirectRows&& directRows)
{
    if (!fitsScanTable(shape.points, shape.count))
        return;
    List list;
    list.shape = &shape;
    setUp(list, canvas.clipRect());
    if (list.count == 0)
        return;
    trace(table, list);
    if (shape.needsClip)
        clippedRows(table, canvas, list);
    else
        directRows(table, canvas, list);
}

// The same for gradient shapes; the row drivers also take the gradient
// (table, canvas, list, gradient). The fill mode does not apply.
template<class List, class Gradient, class SetUp, class Trace, class ClippedRows, class DirectRows>
void fillGradientShapeBody(const ScanTable& table, os::Canvas& canvas, const Gradient& gradient,
                           GradientOutlineShape& shape, SetUp&& setUp, Trace&& trace, ClippedRows&& clippedRows,
                           DirectRows&& directRows)
{
    if (!fitsScanTable(shape.points, shape.count))
        return;
    List list;
    list.shape = &shape;
    setUp(list, canvas.clipRect());
    if (list.count == 0)
        return;
    trace(table, list);
    if (shape.needsClip)
        clippedRows(table, canvas, list, gradient);
    else
        directRows(table, canvas, list, gradient);
}

// The solid bodies without outline: Format32, Format565 or Format555; the fill-mode group;
// anti-aliased outer sides (those of the outline-edge mask) or none; edges from each point
// to the next (clockwise points) or to the previous one (counter-clockwise points). The
// colour is the canvas's pen colour. Without anti-aliasing the 16-bit formats share one
// body.
template<class Format, FillGroup group, bool antialiased, bool reversed>
void fillSolidShapeBody(const ScanTable& table, os::Canvas& canvas, OutlineShape& shape)
{
    using Pixel = typename Format::Pixel;
    const uint32_t colour = canvas.penColour();
    auto setUp = [](auto& list, const Rect& clip) { buildEdgeList(list, clip, reversed); };
    if constexpr (antialiased) {
        using List = EdgeList<AntialiasedEdge>;
        fillShapeBody<List>(
            table, canvas, shape, setUp,
            [](const ScanTable& rows, List& list) { traceEdgeListMasked(rows, list, reversed); },
            [colour](const ScanTable& rows, os::Canvas& target, const List& list) {
                drawSolidRowsFringedFor<Format, true, group>(rows, target, list.edges.data(), colour);
            },
            [colour](const ScanTable& rows, os::Canvas& target, const List& list) {
                drawSolidRowsFringedFor<Format, false, group>(rows, target, list.edges.data(), colour);
            });
    } else {
        using List = EdgeList<ShapeEdge>;
        using Plain = std::conditional_t<sizeof(Pixel) == 4, Format32, Format565>;
        auto rows = [colour](bool clipped) {
            return [colour, clipped](const ScanTable& scan, os::Canvas& target, const List&) {
                using P = typename Plain::Pixel;
                if constexpr (group == FillGroup::marking)
                    clipped ? drawMarkingRows<P>(scan, target, P(colour)) : drawMarkingRowsDirect<P>(scan, target, P(colour));
                else if constexpr (group == FillGroup::unmarked)
                    clipped ? drawUnmarkedRows<P>(scan, target, P(colour))
                            : drawUnmarkedRowsDirect<P>(scan, target, P(colour));
                else
                    clipped ? drawSolidRows<P>(scan, target, P(colour)) : drawSolidRowsDirect<P>(scan, target, P(colour));
            };
        };
        fillShapeBody<List>(
            table, canvas, shape, setUp, [](const ScanTable& scan, const List& list) { traceEdgeList(scan, list); },
            rows(true), rows(false));
    }
}

// The plain pass of a clipped polygon without anti-aliasing or outline: edges from each
// point to the previous one, then the solid row driver of the group. Pixel is uint32_t or
// uint16_t (both 16-bit formats).
template<class Pixel, FillGroup group>
void fillPolygonRows(const ScanTable& table, os::Canvas& canvas, OutlineShape& shape)
{
    using Format = std::conditional_t<sizeof(Pixel) == 4, Format32, Format565>;
    fillSolidShapeBody<Format, group, false, true>(table, canvas, shape);
}

// Picks the body of a solid shape without outline for the canvas's pixel format (others
// draw nothing), fill mode and fill anti-aliasing flag, and runs it over the table, which
// must already cover the shape's rows. The pen colour must hold the converted fill colour.
void fillSolidShapeWithoutOutline(const ScanTable& table, os::Canvas& canvas, OutlineShape& shape, bool reversed);

// The outlined solid bodies: the ring of outline records (offsets of the outer sides for
// the shape's outline width), traced with the band tracer of the flavour (thin for width 1,
// joined for wider outlines, antialiased with anti-aliasing on), then the outlined row
// driver of the format and group. The fill colour is the canvas's pen colour, the band's
// its outline colour.
template<class Format, FillGroup group, BandFlavour flavour, bool reversed>
void fillOutlinedShapeBody(const ScanTable& table, os::Canvas& canvas, OutlineShape& shape)
{
    const uint32_t colour = canvas.penColour(), outline = canvas.outlineColour();
    using Edge = std::conditional_t<flavour == BandFlavour::antialiased, AntialiasedOutlineEdge, OutlineEdge>;
    using List = OutlineEdgeList<Edge>;
    auto setUp = [](List& list, const Rect& clip) { buildOutlineEdges(list, clip, reversed); };
    auto trace = [](const ScanTable& rows, List& list) { traceOutlineEdgeList(rows, list, flavour, reversed); };
    auto rows = [colour, outline](auto clipped) {
        return [colour, outline](const ScanTable& scan, os::Canvas& target, const List& list) {
            constexpr bool clip = decltype(clipped)::value;
            if constexpr (flavour == BandFlavour::antialiased)
                drawSolidRowsFringedOutlinedFor<Format, clip, group>(scan, target, list.edges.data(), colour, outline);
            else
                drawSolidRowsOutlinedFor<Format, clip, group>(scan, target, colour, outline);
        };
    };
    fillShapeBody<List>(table, canvas, shape, setUp, trace, rows(std::true_type{}), rows(std::false_type{}));
}

// Picks the body of a solid shape for the canvas's pixel format (others draw nothing), fill
// mode, anti-aliasing flag and the shape's outline width: none, thin (1) or band (2 and
// up; with anti-aliasing one body serves every width). The pen colour must hold the
// converted fill colour and, for outlined shapes, the outline colour the converted outline
// colour. The table must cover the shape's rows.
void fillSolidShape(const ScanTable& table, os::Canvas& canvas, OutlineShape& shape, bool reversed);

// The gradient bodies: without outline (plainly or with the anti-aliased outer sides of the
// mask) or outlined in the band flavour, over the gradient (os::ColorGradient::TwoStop or
// Paired). The outline colour is the canvas's converted outline colour; the pen colour and
// the masks play no part.
template<class Format, class Gradient, bool antialiased, bool outlined, BandFlavour flavour, bool reversed>
void fillGradientShapeBodyFor(const ScanTable& table, os::Canvas& canvas, GradientOutlineShape& shape,
                              const Gradient& gradient)
{
    const uint32_t outline = canvas.outlineColour();
    auto rows = [outline](auto clipped) {
        return [outline](const ScanTable& scan, os::Canvas& target, const auto& list, const Gradient& paint) {
            constexpr bool clip = decltype(clipped)::value;
            (void)outline; // read by the outlined paths only
            if constexpr (outlined && antialiased)
                drawGradientRowsFringedOutlinedFor<Format, clip>(scan, target, list.edges.data(), paint, outline);
            else if constexpr (outlined)
                drawGradientRowsOutlinedFor<Format, clip>(scan, target, paint, outline);
            else if constexpr (antialiased)
                drawGradientRowsFringedFor<Format, clip>(scan, target, list.edges.data(), paint);
            else
                drawGradientRowsFor<Format, clip>(scan, target, paint);
        };
    };
    if constexpr (outlined) {
        using Edge = std::conditional_t<antialiased, AntialiasedGradientOutlineEdge, GradientOutlineEdge>;
        using List = OutlineEdgeList<Edge, GradientOutlineShape>;
        fillGradientShapeBody<List>(
            table, canvas, gradient, shape, [](List& list, const Rect& clip) { buildOutlineEdges(list, clip, reversed); },
            [](const ScanTable& scan, List& list) { traceOutlineEdgeList(scan, list, flavour, reversed); },
            rows(std::true_type{}), rows(std::false_type{}));
    } else {
        using Edge = std::conditional_t<antialiased, AntialiasedGradientEdge, GradientEdge>;
        using List = EdgeList<Edge, GradientOutlineShape>;
        fillGradientShapeBody<List>(
            table, canvas, gradient, shape,
            [](List& list, const Rect& clip) { buildGradientEdgeList(list, clip, reversed); },
            [](const ScanTable& scan, List& list) {
                if constexpr (antialiased)
                    traceGradientEdgeListMasked(scan, list, reversed);
                else
                    traceGradientEdgeList(scan, list);
            },
            rows(std::true_type{}), rows(std::false_type{}));
    }
}

// Picks the gradient body for the canvas's pixel format (others draw nothing), its
// anti-aliasing flag and the shape's outline width. The outline colour must hold the
// converted outline colour for outlined shapes. The table must cover the shape's rows.
void fillGradientShape(const ScanTable& table, os::Canvas& canvas, GradientOutlineShape& shape,
                       const os::ColorGradient::TwoStop& gradient, bool reversed);
void fillGradientShape(const ScanTable& table, os::Canvas& canvas, GradientOutlineShape& shape,
                       const os::ColorGradient::Paired& gradient, bool reversed);

}  // namespace gfx
