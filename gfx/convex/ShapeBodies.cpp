/*
 * Turns the run-time state of a canvas and a shape into template arguments, so that the row loops
 * carry no tests for pixel format, fill mode or direction. Both public fill functions switch on
 * the format first and descend through the helpers, each fixing one or two more choices, until a
 * single body from the header runs. That body calls fitsScanTable before it builds edges, traces
 * them into the table and draws the rows.
 */
#include "gfx/convex/ShapeBodies.h"

namespace gfx {

namespace {

template<class Format, bool antialiased, bool reversed>
void fillSolidShapeBodyForMode(const ScanTable& table, os::Canvas& canvas, OutlineShape& shape)
{
    // There is no default: a FillGroup value without a case here would draw nothing.
    switch (fillGroupOf(canvas.fillMode())) {
    case FillGroup::marking:
        fillSolidShapeBody<Format, FillGroup::marking, antialiased, reversed>(table, canvas, shape);
        break;
    case FillGroup::unmarked:
        fillSolidShapeBody<Format, FillGroup::unmarked, antialiased, reversed>(table, canvas, shape);
        break;
    case FillGroup::plain:
        fillSolidShapeBody<Format, FillGroup::plain, antialiased, reversed>(table, canvas, shape);
        break;
    }
}

template<class Format>
void fillSolidShapeBodyForStyle(const ScanTable& table, os::Canvas& canvas, OutlineShape& shape, bool reversed)
{
    // Template arguments must be constants, so both run-time flags are spelled out as four
    // separate calls.
    if (canvas.smoothFills()) {
        reversed ? fillSolidShapeBodyForMode<Format, true, true>(table, canvas, shape)
                 : fillSolidShapeBodyForMode<Format, true, false>(table, canvas, shape);
    } else {
        reversed ? fillSolidShapeBodyForMode<Format, false, true>(table, canvas, shape)
                 : fillSolidShapeBodyForMode<Format, false, false>(table, canvas, shape);
    }
}

// Fixes the last choice, the body itself, from outline width and smoothing. Each combination of
// format, group and direction instantiates five bodies, two without outline and three with one, so
// a further two-way template parameter would double them all.
template<class Format, FillGroup group, bool reversed>
void fillSolidShapeForGroup(const ScanTable& table, os::Canvas& canvas, OutlineShape& shape)
{
    const bool smooth = canvas.smoothFills() != 0;
    // Width 0 is tested first, so the outlined bodies run only for a real width.
    if (shape.outlineWidth == 0) {
        smooth ? fillSolidShapeBody<Format, group, true, reversed>(table, canvas, shape)
               : fillSolidShapeBody<Format, group, false, reversed>(table, canvas, shape);
    } else if (smooth) {
        // Smoothing is tested before the width: a smooth outline of width 1 takes the antialiased
        // flavour, not thin, while width 5 without smoothing reaches joined.
        fillOutlinedShapeBody<Format, group, BandFlavour::antialiased, reversed>(table, canvas, shape);
    } else if (shape.outlineWidth == 1) {
        fillOutlinedShapeBody<Format, group, BandFlavour::thin, reversed>(table, canvas, shape);
    } else {
        fillOutlinedShapeBody<Format, group, BandFlavour::joined, reversed>(table, canvas, shape);
    }
}

template<class Format, bool reversed>
void fillSolidShapeForMode(const ScanTable& table, os::Canvas& canvas, OutlineShape& shape)
{
    // The group is settled once per shape here, not per row; it applies to the outlined and the
    // plain bodies alike.
    switch (fillGroupOf(canvas.fillMode())) {
    case FillGroup::marking:
        fillSolidShapeForGroup<Format, FillGroup::marking, reversed>(table, canvas, shape);
        break;
    case FillGroup::unmarked:
        fillSolidShapeForGroup<Format, FillGroup::unmarked, reversed>(table, canvas, shape);
        break;
    case FillGroup::plain:
        fillSolidShapeForGroup<Format, FillGroup::plain, reversed>(table, canvas, shape);
        break;
    }
}

template<class Format>
void fillSolidShapeForFormat(const ScanTable& table, os::Canvas& canvas, OutlineShape& shape, bool reversed)
{
    // The direction decides which neighbour each edge runs to, so it must match the winding of the
    // points: true for counter-clockwise ones.
    reversed ? fillSolidShapeForMode<Format, true>(table, canvas, shape)
             : fillSolidShapeForMode<Format, false>(table, canvas, shape);
}

}  // namespace

bool fitsScanTable(const Point* points, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        // -32768 fails although int16_t could hold it, so accepted coordinates never lie beyond
        // the markers scanNoMaximum and scanNoMinimum. An empty list passes; the bodies stop
        // later, when the built edge list has count 0.
        if (points[i].x < -32767 || points[i].x > 32767 || points[i].y < -32767 || points[i].y > 32767)
            return false;
    }
    return true;
}

void fillSolidShapeWithoutOutline(const ScanTable& table, os::Canvas& canvas, OutlineShape& shape, bool reversed)
{
    // The outline width is not consulted on this path: a shape with outlineWidth 3 is filled right
    // up to its sides with no band.
    switch (canvas.format()) {
    case os::format32:
        fillSolidShapeBodyForStyle<Format32>(table, canvas, shape, reversed);
        break;
    case os::format565:
        fillSolidShapeBodyForStyle<Format565>(table, canvas, shape, reversed);
        break;
    case os::format555:
        // 565 and 555 stay separate down to the body, because smoothed edges depend on the channel
        // layout; without smoothing both end in the same uint16_t row drivers.
        fillSolidShapeBodyForStyle<Format555>(table, canvas, shape, reversed);
        break;
    default:
        break;
    }
}

void fillSolidShape(const ScanTable& table, os::Canvas& canvas, OutlineShape& shape, bool reversed)
{
    switch (canvas.format()) {
    case os::format32:
        fillSolidShapeForFormat<Format32>(table, canvas, shape, reversed);
        break;
    case os::format565:
        fillSolidShapeForFormat<Format565>(table, canvas, shape, reversed);
        break;
    case os::format555:
        fillSolidShapeForFormat<Format555>(table, canvas, shape, reversed);
        break;
    // Any other format returns before an edge list is built, so the pixels and shape.needsClip
    // stay untouched.
    default:
        break;
    }
}

}  // namespace gfx
