/*
 * Turns the run-time choices of a gradient fill into template arguments, so that the row loops run
 * without testing them per pixel. Both entry points feed one chain: the pixel format is settled
 * first, then the direction flag, then the outline width and smoothing, and the chain ends in a
 * single fillGradientShapeBodyFor instantiation that does the drawing. No state is kept here; the
 * table, canvas, shape and gradient pass through by reference.
 */
#include "gfx/convex/ShapeBodies.h"

namespace gfx {

namespace {

// The third and fourth body arguments follow smooth and a non-zero outline width. The band flavour
// has to agree with them, so change the three together.
template<class Format, class Gradient, bool reversed>
void fillGradientShapeForStyle(const ScanTable& table, os::Canvas& canvas, GradientOutlineShape& shape,
                               const Gradient& gradient)
{
    const bool smooth = canvas.smoothFills() != 0;
    if (shape.outlineWidth == 0) {
        if (smooth)
            fillGradientShapeBodyFor<Format, Gradient, true, false, BandFlavour::antialiased, reversed>(table, canvas,
                                                                                                      shape, gradient);
        else
            fillGradientShapeBodyFor<Format, Gradient, false, false, BandFlavour::thin, reversed>(table, canvas, shape,
                                                                                                 gradient);
    } else if (smooth) {
        // Smoothing is tested before the width, so a smooth outline takes the antialiased band at
        // width 1 as well as at width 5.
        fillGradientShapeBodyFor<Format, Gradient, true, true, BandFlavour::antialiased, reversed>(table, canvas, shape,
                                                                                                 gradient);
    } else if (shape.outlineWidth == 1) {
        fillGradientShapeBodyFor<Format, Gradient, false, true, BandFlavour::thin, reversed>(table, canvas, shape,
                                                                                            gradient);
    } else {
        // Widths other than 0 and 1 end here when smoothing is off.
        fillGradientShapeBodyFor<Format, Gradient, false, true, BandFlavour::joined, reversed>(table, canvas, shape,
                                                                                              gradient);
    }
}

template<class Gradient>
void fillGradientShapeForFormat(const ScanTable& table, os::Canvas& canvas, GradientOutlineShape& shape,
                                const Gradient& gradient, bool reversed)
{
    switch (canvas.format()) {
    case os::format32:
        // The flag becomes a template constant, hence two instantiations per format.
        reversed ? fillGradientShapeForStyle<Format32, Gradient, true>(table, canvas, shape, gradient)
                 : fillGradientShapeForStyle<Format32, Gradient, false>(table, canvas, shape, gradient);
        break;
    case os::format565:
        reversed ? fillGradientShapeForStyle<Format565, Gradient, true>(table, canvas, shape, gradient)
                 : fillGradientShapeForStyle<Format565, Gradient, false>(table, canvas, shape, gradient);
        break;
    case os::format555:
        reversed ? fillGradientShapeForStyle<Format555, Gradient, true>(table, canvas, shape, gradient)
                 : fillGradientShapeForStyle<Format555, Gradient, false>(table, canvas, shape, gradient);
        break;
    // A canvas in another format is left undrawn, with no error reported.
    default:
        break;
    }
}

}  // namespace

void fillGradientShape(const ScanTable& table, os::Canvas& canvas, GradientOutlineShape& shape,
                       const os::ColorGradient::TwoStop& gradient, bool reversed)
{
    fillGradientShapeForFormat(table, canvas, shape, gradient, reversed);
}

void fillGradientShape(const ScanTable& table, os::Canvas& canvas, GradientOutlineShape& shape,
                       const os::ColorGradient::Paired& gradient, bool reversed)
{
    fillGradientShapeForFormat(table, canvas, shape, gradient, reversed);
}

}  // namespace gfx
