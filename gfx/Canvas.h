#pragma once

#include "gfx/bitmap/Bitmap.h"
#include "gfx/bitmap/CoverageMask.h"
#include "gfx/bitmap/Random.h"
#include "gfx/convex/ScanTable.h"
#include "gfx/fills/GradientSpan.h"
#include "gfx/geometry/Point.h"
#include "gfx/geometry/Rect.h"
#include "gfx/lines/BrushShapes.h"
#include "gfx/lines/CapStamps.h"
#include "gfx/lines/SegmentStamps.h"
#include "gfx/shapes/PixelRegion.h"
#include "os/core/ColorGradient.h"
#include "os/core/Vector.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace os {

class InputStream;
class String;

// The drawing surface: a bitmap, its half-open clip rectangle and the drawing state and
// scratch storage that the drawing operations keep between calls. A canvas that cannot be
// had (unknown format, a size past the bitmap limits, memory short) is invalid and every
// drawing on it does nothing. Drawing is single-threaded.
class Canvas {
public:
    static constexpr int32_t format32 = os::format32;

    // stride -1 asks for the default of the format.
    Canvas(PixelFormat format, int32_t width, int32_t height, int32_t stride = -1);
    Canvas(PixelFormat format, BitmapSize size);
    // A canvas over a copy of the bitmap (pixels and palette).
    explicit Canvas(const Bitmap& source);
    // Loads a BMP or PNG image from the stream, which the canvas takes and deletes; a null
    // stream or an image neither reader takes leaves the canvas invalid.
    Canvas(InputStream* stream, bool opaque, PixelFormat format, int32_t shift = 0);
    // Loads the named file; a missing file throws the stream's exception.
    Canvas(const String& fileName, bool opaque, PixelFormat format);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    Bitmap& bitmap() { return m_bitmap; }
    const Bitmap& bitmap() const { return m_bitmap; }
    PixelFormat format() const { return m_bitmap.format(); }
    int32_t width() const { return m_bitmap.width(); }
    int32_t height() const { return m_bitmap.height(); }
    int32_t stride() const { return m_bitmap.stride(); }
    bool isValid() const { return m_bitmap.isValid(); }

    // Thin forms for whole-frame users (screen, window painting): the pixels as 32-bit
    // words, row y or null outside the canvas.
    uint32_t* pixels() { return reinterpret_cast<uint32_t*>(m_bitmap.pixels()); }
    const uint32_t* pixels() const { return reinterpret_cast<const uint32_t*>(m_bitmap.pixels()); }
    uint32_t* row(int32_t y);
    const uint32_t* row(int32_t y) const;
    // Fills the clipped rectangle x, y, width x height (extents in 64 bits).
    void fillRect(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour);
    void fill(uint32_t colour);
    // A new canvas with a copy of the pixels; invalid when memory is short.
    Canvas* copy() const;
    // Counts of a 32-bit value in the rows from firstRow (at least 0) to the bottom, all
    // columns; 0 (false) when firstRow is at or below the bottom or the canvas is not 32-bit.
    uint32_t rowOperation(uint32_t value, int32_t firstRow) const;
    bool containsColour(uint32_t value, int32_t firstRow) const;

    // Drawing state.
    void resetState();
    void setRoundCaps(uint8_t value) { m_roundCaps = value; }
    void setRoundJoins(uint8_t value) { m_roundJoins = value; }
    void setSoftEdges(uint8_t value) { m_softEdges = value; }
    void setHitMaskMode(uint8_t value) { m_hitMaskMode = value; }
    uint8_t roundCaps() const { return m_roundCaps; }
    uint8_t roundJoins() const { return m_roundJoins; }
    uint8_t softEdges() const { return m_softEdges; }
    uint8_t hitMaskMode() const { return m_hitMaskMode; }
    void setSmoothing(uint8_t lines, uint8_t fills, int32_t profileParam);
    void getSmoothing(uint8_t& lines, uint8_t& fills, int32_t& profileParam) const;
    void setLinePattern(uint32_t kind, uint32_t colour, uint32_t bits, uint32_t period, uint8_t oneSided);
    uint32_t linePatternKind() const { return m_linePatternKind; }
    uint32_t linePatternColour() const { return m_linePatternColour; }
    uint8_t linePatternOneSided() const { return m_linePatternOneSided; }
    uint32_t linePatternBits() const { return m_linePatternBits; }
    uint32_t linePatternPeriod() const { return m_linePatternPeriod; }
    uint32_t& linePatternPhase() { return m_linePatternPhase; }
    uint32_t fillMode() const { return m_fillMode; }
    uint32_t penColour() const { return m_penColour; }
    uint32_t outlineColour() const { return m_outlineColour; }
    uint32_t fillColour() const { return m_fillColour; }
    void setPenColour(uint32_t colour) { m_penColour = convertColour(colour); }
    void setOutlineColour(uint32_t colour) { m_outlineColour = convertColour(colour); }
    void setFillColour(uint32_t colour) { m_fillColour = convertColour(colour); }
    uint32_t lineWidth() const { return m_lineWidth; }
    int32_t outlineWidth() const { return m_outlineWidth; }
    void setLineWidth(uint32_t width) { m_lineWidth = width; }
    void setOutlineWidth(int32_t width) { m_outlineWidth = width; }
    uint8_t smoothLines() const { return m_smoothLines; }
    uint8_t smoothFills() const { return m_smoothFills; }
    int32_t lineProfileParam() const { return m_lineProfileParam; }
    int32_t& edgeExtension() { return m_edgeExtension; }
    Point patternOrigin() const { return m_patternOrigin; }
    // The screen point at which tiled fill patterns are anchored.
    void setPatternOrigin(Point origin) { m_patternOrigin = origin; }

    // Loading: BMP first, then PNG from the same position.
    void load(InputStream& stream, const Rect* window, bool opaque, int32_t shift);
    void ensureAllocated(int32_t width, int32_t height, int32_t stride);
    void loadPng(InputStream& stream, const Rect* window, bool opaque);
    void loadFile(const String& name, bool opaque);

    // Clip.
    const Rect& clipRect() const { return m_clipRect; }
    void setClipRect(const Rect& rect);
    void clipToCanvas(Rect& rect) const;
    bool isRectInClip(const Rect& rect) const { return Rect::intersects(m_clipRect, rect); }
    bool inClip(int32_t x, int32_t y) const { return Rect::containsHalfOpen(m_clipRect, {x, y}); }
    // Clips a blit of the source into this canvas; false when nothing remains.
    bool clipBlitRect(const Bitmap& source, Rect& rect, Point& sourcePoint) const;

    // Colours and pixels.
    uint32_t convertColour(uint32_t colour) const { return colourToPixel(format(), colour); }
    uint32_t convertColourMethod(uint32_t colour) const { return convertColour(colour); }
    void setPixel(int32_t x, int32_t y, uint32_t colour);

    // Spans (ends inclusive, either order) of a converted pixel value, clipped.
    void fillSpan(int32_t x1, int32_t x2, int32_t y, uint32_t pixel);
    void fillSpan32(int32_t x1, int32_t x2, int32_t y, uint32_t pixel);
    void fillSpan16(int32_t x1, int32_t x2, int32_t y, uint32_t pixel);
    void fillVerticalSpan(int32_t y1, int32_t y2, int32_t x, uint32_t pixel);
    // Fills the half-open rectangle, clipped, with the converted colour.
    void fillRect(const Rect& rect, uint32_t colour);

    // Masks.
    void setMaskMode(uint32_t mode);
    void clearMask() { m_coverageMask1.zero(); }
    static void zeroMask(gfx::CoverageMask& mask) { mask.zero(); }
    gfx::CoverageMask& coverageMask1() { return m_coverageMask1; }
    gfx::CoverageMask& coverageMask2() { return m_coverageMask2; }
    // Masks made for this bitmap; others count as clear and are never written.
    bool masksFit() const
    {
        return m_coverageMask1.fits(width(), height()) && m_coverageMask2.fits(width(), height());
    }
    void resetHitMask();
    bool hitTest(Point point) const;
    // Records a hit at (x, y) when the hit mask holds that pixel.
    void markHit(int32_t x, int32_t y);
    const Vector<uint32_t>& hitMask() const { return m_hitMask; }

    // The convex shapes' scan table over the canvas's own rows, which keep their capacity
    // from shape to shape. One shape at a time.
    gfx::ScanTable scanTable() { return gfx::ScanTable{0, &m_scanRows}; }

    // Paints the colour 0xAARRGGBB (AA the opacity) through an 8-bit or 1-bit mask placed
    // at rect. Flags: bit 0 one bit per pixel, bit 1 half a turn, bit 2 mirrored.
    void drawCoverageMask(const Rect& rect, const uint8_t* mask, uint32_t flags, uint32_t colour);

    // Polygons and hairlines (gfx/shapes/).
    // Fills the polygon (the last point joined to the first) by the even-odd rule with its
    // outline pixels, in fill mode 0, 1, 2 or 4, anti-aliased when smooth fills are on.
    // The colour is 0x00RRGGBB; it becomes the fill colour. True when the polygon met the
    // clip; false for other modes and formats.
    bool fillPolygon(const Point* points, int32_t count, uint32_t colour);
    bool fillPolygonConverted(const Point* points, int32_t count, uint32_t value);
    // A segment of line width below 2 in the pen colour, with outline width pixels of the
    // outline colour on each side, by fill mode and smoothing.
    void drawHairline32(Point p1, Point p2);
    void drawHairline565(Point p1, Point p2);
    void drawHairline555(Point p1, Point p2);

private:
    void initState();

    Bitmap m_bitmap;
    Rect m_clipRect;
    int32_t m_edgeExtension = 0;
    uint8_t m_roundCaps = 0;
    uint8_t m_roundJoins = 1;
    uint8_t m_softEdges = 0;
    uint32_t m_linePatternKind = 0;
    uint32_t m_linePatternColour = 0;
    uint8_t m_linePatternOneSided = 0;
    uint32_t m_fillMode = 0;
    uint32_t m_penColour = 0;
    uint32_t m_outlineColour = 0;
    uint32_t m_lineWidth = 0;
    int32_t m_outlineWidth = 0;
    gfx::CoverageMask m_coverageMask1;
    gfx::CoverageMask m_coverageMask2;
    uint32_t m_linePatternBits = 0;
    uint32_t m_linePatternPeriod = 0;
    uint32_t m_linePatternPhase = 0;
    uint32_t m_fillColour = 0;
    Vector<uint32_t> m_hitMask;
    Point m_patternOrigin;
    uint8_t m_hitMaskMode = 1;
    uint8_t m_smoothLines = 0;
    uint8_t m_smoothFills = 0;
    int32_t m_lineProfileParam = -1;
    std::vector<gfx::ScanRow> m_scanRows;

    // Ellipses, circles and dots; frames, gradients and dithered fills; picture effects.
public:
    // Orders the corners; false when {x1, y1, x2, y2} misses the clip. w and h are the
    // distances between the centres of the extreme pixels (x2 - x1 - 1, y2 - y1 - 1).
    bool prepareEllipseRect(int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2, int64_t& w, int64_t& h) const;
    // The ellipse inscribed in the half-open rectangle of the two corners; colours are
    // 0x00RRGGBB. Rectangles at most 2 pixels wide or high are framed or filled instead.
    void drawEllipse(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour);
    void fillEllipse(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour);
    void fillEllipseOutlined(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t fill, uint32_t outline,
                             int32_t outlineWidth);
    // A radial gradient from colour1 at point1 to colour2 at |point2 - point1| and beyond;
    // dither is a noise amplitude (0 none).
    void fillEllipseGradient(int32_t x0, int32_t y0, int32_t x1, int32_t y1, const Point& point1,
                             const Point& point2, uint32_t colour1, uint32_t colour2, uint32_t dither);
    // The circle bodies over the box x..x + d (inclusive) with the stored pen, fill and
    // outline state.
    void drawCircle(int32_t x, int32_t y, int32_t d);
    void fillCircle(int32_t x, int32_t y, int32_t d);
    // A disc with a ring of ringWidth centred on the point; drawn only while round caps
    // and round joins are both on.
    void drawDot(Point point, uint32_t fill, uint32_t ring, uint32_t width, int32_t ringWidth);

    // The border of the clipped rectangle, thickness pixels wide (0: one pixel).
    void drawFrame(const Rect& rect, uint32_t colour, int32_t thickness);
    // Fills with colours 0xAARRGGBB, alpha byte included on 32-bit canvases; amplitude is
    // the per-channel noise (bytes laid out like a colour, 0 none).
    void fillRectDithered(const Rect& rect, uint32_t colour, uint32_t amplitude);
    void fillGradientVertical(const Rect& rect, uint32_t a, uint32_t b, uint32_t amplitude, int32_t start,
                              int32_t length);
    void fillGradientHorizontal(const Rect& rect, uint32_t a, uint32_t b, uint32_t amplitude, int32_t start,
                                int32_t length);
    // Radial: a at the centre, b from the distance of the rim point on.
    void fillGradient(const Rect& rect, Point centre, Point rim, uint32_t a, uint32_t b, uint32_t amplitude);
    // One span of the gradient in progress (nothing when none is).
    void fillGradientSpan(int32_t x1, int32_t x2, int32_t y);
    const gfx::GradientSpanDescriptor* activeGradient() const { return m_activeGradient; }
    void setActiveGradient(const gfx::GradientSpanDescriptor* gradient) { m_activeGradient = gradient; }
    // The colour with this canvas's table noise of the amplitude added to each channel.
    uint32_t noisyColour(uint32_t colour, uint32_t amplitude);
    // The source the noise tables draw from: the owner's (not owned, kept while it is set),
    // or null for the canvas's own, which starts from seed 1. What a canvas draws never
    // depends on what was drawn elsewhere in the process.
    void setNoiseSource(NoiseRandom* source) { m_noiseSource = source; }
    // Starts the canvas's own source again from the seed.
    void seedNoise(uint32_t seed) { m_ownNoise.seed(seed); }

    // Turns the pixels of rect into the grey mask's alpha (premultiplied); 32-bit canvases
    // only. False when nothing was touched.
    bool applyAlphaMask(const Bitmap& mask, const Rect& rect, int32_t maskX, int32_t maskY);
    bool applyAlphaMask(const Bitmap& mask);
    // Blends the colour 0xAARRGGBB over the clipped rectangle at opacity AA.
    void fillRectAlpha(const Rect& rect, uint32_t colour);
    // Halves the brightness of the clipped rectangle.
    void darkenRect(const Rect& rect);
    // Grey and Boost change the whole bitmap, outside the clip too.
    void makeGrey();
    void boostContrast();
    // Centre-weighted box blur of the clipped rectangle: radii ry (vertical) and rx, weight k.
    void blurRect(const Rect& rect, int32_t ry, int32_t rx, int32_t k);

private:
    static constexpr int32_t noiseEntries = 53;
    int8_t m_noiseTable[noiseEntries][4] = {};
    bool m_noiseBuilt = false;
    uint32_t m_noiseIndex = 0;
    NoiseRandom m_ownNoise;
    NoiseRandom* m_noiseSource = nullptr;
    uint32_t m_noiseAmplitude = 0;
    const gfx::GradientSpanDescriptor* m_activeGradient = nullptr;

    // Convex shapes (gfx/convex/).
public:
    // Fills 5, 4 or 3 points in the fill colour (0x00RRGGBB) with an outline of the outline
    // colour, outlineWidth pixels wide (0 none), along the sides whose bit is set in
    // outlineEdges (bit i: the side from point i to point i + 1, the last to point 0; bits
    // past the side count are ignored); anti-aliased when smooth fills are on. fillConvex4
    // and fillConvex3 take either winding; fillConvex5 and fillConvex4Clockwise need
    // clockwise points on the screen and draw nothing for others (shapes on one row apart).
    void fillConvex5(const Point* points, uint32_t fillColour, uint32_t outlineEdges, uint32_t outlineColour,
                     uint32_t outlineWidth);
    void fillConvex4(const Point* points, uint32_t fillColour, uint32_t outlineEdges, uint32_t outlineColour,
                     uint32_t outlineWidth);
    void fillConvex3(const Point* points, uint32_t fillColour, uint32_t outlineEdges, uint32_t outlineColour,
                     uint32_t outlineWidth);
    void fillConvex4Clockwise(const Point* points, uint32_t fillColour, uint32_t outlineEdges, uint32_t outlineColour,
                              uint32_t outlineWidth);
    // The same shapes of 4, 5 or 7 points in either winding, filled with a gradient:
    // corner k of its unit square ((0, 0), (65535, 0), (65535, 65535), (0, 65535)) lies on
    // point corners[k], the points between two corners are interpolated, and u (and for
    // the paired form v) run over the inside. Corner indices past the points draw nothing.
    void fillConvex4Gradient(const Point* points, const ColorGradient::TwoStop& gradient, const uint32_t* corners,
                             uint32_t outlineEdges, uint32_t outlineColour, uint32_t outlineWidth);
    void fillConvex5Gradient(const Point* points, const ColorGradient::TwoStop& gradient, const uint32_t* corners,
                             uint32_t outlineEdges, uint32_t outlineColour, uint32_t outlineWidth);
    void fillConvex4Gradient2D(const Point* points, const ColorGradient::Paired& gradient, const uint32_t* corners,
                               uint32_t outlineEdges, uint32_t outlineColour, uint32_t outlineWidth);
    void fillConvex5Gradient2D(const Point* points, const ColorGradient::Paired& gradient, const uint32_t* corners,
                               uint32_t outlineEdges, uint32_t outlineColour, uint32_t outlineWidth);
    void fillConvex7Gradient2D(const Point* points, const ColorGradient::Paired& gradient, const uint32_t* corners,
                               uint32_t outlineEdges, uint32_t outlineColour, uint32_t outlineWidth);
    // The pen and outline colours as pixel values of the canvas format.
    void setPenPixel(uint32_t pixel) { m_penColour = pixel; }
    void setOutlinePixel(uint32_t pixel) { m_outlineColour = pixel; }
    // Thick polylines (gfx/lines/).
public:
    // Colours are 0x00RRGGBB. Widths above 16,384 draw at 16,384; 0 draws as 1. The
    // outline lies inside the width; without smoothing it is cut to half the width.
    void drawPolyline(const Point* points, int32_t count, uint32_t colour, uint32_t width, bool closed);
    void drawPolylineOutlined(const Point* points, int32_t count, uint32_t colour, uint32_t outline, uint32_t width,
                              uint32_t outlineWidth, bool closed);
    void drawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour, uint32_t width);
    // The per-format bodies with the pen and outline colours already stored.
    void drawPolyline32(const Point* points, int32_t count, uint32_t width, bool closed, uint32_t outlineWidth);
    void drawPolyline565(const Point* points, int32_t count, uint32_t width, bool closed, uint32_t outlineWidth);
    void drawPolyline555(const Point* points, int32_t count, uint32_t width, bool closed, uint32_t outlineWidth);
    // The cross-section of a thick segment from its normal: centred on the path, or on one
    // side of it while a one-sided pattern is set. An empty brush when memory is short.
    [[gnu::always_inline]] void buildBrush(int32_t ox, int32_t oy)
    {
        const bool centred = !(m_linePatternKind != 0 && m_linePatternOneSided != 0);
        const bool smooth = m_smoothLines != 0;
        gfx::BrushShapeCache::Shape shape;
        // A held brush's copy is left for the first read when it cannot fail then: the
        // points fit the block the brush already has.
        if (m_brushShapes.find(ox, oy, centred, smooth, shape) && m_brushOffsets.capacity() >= shape.count) {
            m_pendingBrush = shape;
            m_brushStepFirst = shape.stepFirst;
            m_brushStepLast = shape.stepLast;
            return;
        }
        makeBrush(ox, oy, centred, smooth);
    }
    Vector<Point>& brushOffsets()
    {
        settleBrush();
        return m_brushOffsets;
    }
    const Vector<Point>& brushOffsets() const
    {
        settleBrush();
        return m_brushOffsets;
    }
    // The brush for a writer that replaces every point of it.
    Vector<Point>& brushToReplace()
    {
        m_pendingBrush = {};
        return m_brushOffsets;
    }
    // Without reading the points.
    bool brushIsEmpty() const { return m_pendingBrush.points == nullptr && m_brushOffsets.empty(); }
    // Index after the first corner point and index of the last one; -1 without corners.
    int32_t brushStepFirst() const { return m_brushStepFirst; }
    int32_t brushStepLast() const { return m_brushStepLast; }
    void resetBrushSteps() { m_brushStepFirst = m_brushStepLast = -1; }
    // The round cap shapes of the outlined thick lines drawn so far.
    gfx::CapStampCache& capStamps() { return m_capStamps; }
    // The plain outlined segment shapes of the marking fill mode drawn so far.
    gfx::SegmentStampCache& segmentStamps() { return m_segmentStamps; }
    // The thick lines' pixel region as last taken (gfx::keptPixelRegion).
    gfx::KeptPixelRegion& keptPixelRegion() { return m_keptPixelRegion; }
    // Replaces the pattern's bits and period and restarts its phase; the strip count and
    // the other pattern fields stay.
    void setLinePatternBits(uint32_t bits, uint32_t period)
    {
        m_linePatternBits = bits;
        m_linePatternPeriod = period;
        m_linePatternPhase = 0;
    }
    // The fill colour as a value already in the canvas format.
    void setFillValue(uint32_t value) { m_fillColour = value; }

private:
    // A brush the shape cache holds is copied into m_brushOffsets when it is first read, not
    // when it is built: most segments are stamped from shapes keyed by their normal and
    // never read it. Its points stay valid until the cache takes a new shape, which only
    // buildBrush does, after letting go of the pending one.
    void settleBrush() const
    {
        if (m_pendingBrush.points) [[unlikely]]
            copyPendingBrush();
    }
    void copyPendingBrush() const;
    // buildBrush for a brush not held, or held but larger than the block: traced or copied
    // at once.
    void makeBrush(int32_t ox, int32_t oy, bool centred, bool smooth);
    mutable Vector<Point> m_brushOffsets;
    mutable gfx::BrushShapeCache::Shape m_pendingBrush;
    int32_t m_brushStepFirst = -1;
    int32_t m_brushStepLast = -1;
    gfx::BrushShapeCache m_brushShapes;
    gfx::CapStampCache m_capStamps;
    gfx::SegmentStampCache m_segmentStamps;
    gfx::KeptPixelRegion m_keptPixelRegion;

    // Hit marking, darkening, parallelograms, fill styles, walls and row operations.
public:
    // The area of the polygon (the last point joined to the first, even-odd, its traced
    // outline included) recorded in the hit mask while hit-mask recording is on, darkened
    // to half its brightness while it is off. The hit mask is used only when it was reset
    // for the current bitmap size. True when the scan fill ran.
    bool markPolygon(const Point* points, int32_t count);
    // The one-pixel line p1..p2 (both ends): marked while recording is on, else darkened.
    void markLine(Point p1, Point p2);
    // Darkens the pixels of the one-pixel polyline, whatever the recording flag; a shared
    // vertex is darkened twice.
    void darkenPolyline(const Point* points, int32_t count);
    // A one-pixel polyline through the pattern (pixel k drawn when bit k mod period is
    // set); fill mode 0 stores, modes 1 and 2 leave first-mask pixels, others draw nothing.
    // The colour is 0x00RRGGBB; the bits, period and final phase stay on the canvas.
    void drawPatternPolyline(const Point* points, int32_t count, uint32_t colour, uint32_t bits, uint32_t period);
    // Halve one pixel, or the pixels x1..x2-1 of row y; no clip test.
    void darkenPixel(int32_t x, int32_t y);
    void darkenSpan(int32_t y, int32_t x1, int32_t x2);
    // Sets the bit of (x, y) when it lies inside the clip and the hit mask fits the bitmap.
    void markHitPixel(int32_t x, int32_t y);
    // True when the hit mask was reset for the current bitmap size; its words then, else
    // null.
    bool hitMaskFits() const;
    uint32_t* hitMaskWords() { return hitMaskFits() ? m_hitMask.data() : nullptr; }

    // Style 0 a solid polyline of the width (at least 1), 1 dashed (6 on, 6 off), 2 dotted
    // (3 on, 3 off), others nothing. Colours are 0x00RRGGBB.
    void drawStyledPolyline(const Point* points, int32_t count, uint32_t style, int32_t width, uint32_t colour);
    void drawStyledPolyline32(const Point* points, int32_t count, uint32_t style, int32_t width, uint32_t colour);
    void drawStyledPolyline565(const Point* points, int32_t count, uint32_t style, int32_t width, uint32_t colour);
    void drawStyledPolyline555(const Point* points, int32_t count, uint32_t style, int32_t width, uint32_t colour);
    void drawStyledLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t style, int32_t width,
                        uint32_t colour);
    // The half-open rectangle filled, then its outermost ring in the border colour.
    void drawRectBordered(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t fill, uint32_t border);

    // The parallelogram of the top corner and its two neighbours (either winding); fill
    // mode 0 stores, mode 4 also clears the first mask, other modes draw nothing. The halo
    // is the one-pixel ring just outside it. Colours are 0x00RRGGBB.
    void fillParallelogram(const Point* corners, uint32_t colour);
    void drawParallelogramHalo(const Point* corners, uint32_t colour);
    // Fill styles: 0 the colour (fill mode and anti-aliasing apply), 1 nothing, 3 the
    // bitmap tiled from the pattern origin, others nothing. False when nothing was drawn.
    bool fillPolygonWithMode(const Point* points, int32_t count, uint32_t style, uint32_t colour,
                             const Bitmap* bitmap);
    // Style 0 the parallelogram, 1 nothing, others the four corners as a polygon.
    void fillQuadWithMode(const Point* corners, uint32_t style, uint32_t colour, const Bitmap* bitmap);
    // A plain fill, then the closed one-pixel outline when the fill drew.
    bool fillPolygonOutlined(const Point* points, int32_t count, uint32_t fill, uint32_t outline);
    // The tile of the last tiled fill; null before the first or when it could not be had.
    Canvas* patternCanvas() { return m_patternCanvas.get(); }

    // Under every edge of the closed polygon moved one row down, a wall h pixels high in
    // the colour (0x00RRGGBB), its lower edge anti-aliased while smooth lines are on.
    void drawExtrudedEdges(const Point* points, int32_t count, int32_t h, uint32_t colour);
    // The polygon's outline moved one pixel outwards, in the colour.
    void drawPolygonHalo(const Point* points, int32_t count, uint32_t colour);
    // Rows y1..y2 of column x (either order), clipped, of a converted value.
    void fillVerticalSpan32(int32_t y1, int32_t y2, int32_t x, uint32_t value);
    void fillVerticalSpan16(int32_t y1, int32_t y2, int32_t x, uint32_t value);

    // The pixels equal to the colour (0x00RRGGBB, converted; 32-bit pixels compare whole)
    // in the rows from max(y, 0) to the bottom, all columns.
    uint32_t countColourBelow(uint32_t colour, int32_t y) const;
    bool containsColourBelow(uint32_t colour, int32_t y) const;
    // Halves every pixel of the clip's rows whose hit bit is set.
    void darkenHitPixels();

private:
    std::unique_ptr<Canvas> m_patternCanvas;
};

// Orders x1 <= x2 and clamps them to min..max - 1; true when x1 <= x2 remains.
inline bool clampSpan(int32_t& x1, int32_t& x2, int32_t min, int32_t max)
{
    if (x1 > x2)
        std::swap(x1, x2);
    if (x1 < min)
        x1 = min;
    if (x2 >= max)
        x2 = max - 1;
    return x1 <= x2;
}

}
