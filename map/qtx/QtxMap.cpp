/*
 * Recognises a picture file by its header and paints the picture onto a globe, pixel by pixel. The
 * detector checks the header, open keeps a copy of it for the date and stamp, and the picture
 * itself is decoded at the first globe frame and then kept by the map. Drawing goes from drawPass
 * to drawTexturedGlobe, which sweeps the visible half of a sphere as nested circles; texturePoint
 * turns each surface point into a pixel of one of six square faces. A frame without globe
 * parameters gets a plain fill instead.
 */
#include "map/qtx/QtxMap.h"

#include "gfx/Canvas.h"
#include "gfx/bitmap/CopyPixel.h"
#include "gfx/geometry/BresenhamStepper.h"
#include "os/core/ByteOrder.h"
#include "os/core/FastMath.h"
#include "os/core/Heap.h"
#include "os/io/InputStream.h"
#include "os/io/StreamSource.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace {

constexpr uint32_t qtxVersion = 1;

// The header must hold at least 96 bytes, since the last word tested starts at byte 92. The word
// at 8 may not exceed the stream's size, and the words at 24 and 32 are compared as signed numbers
// in ascending order.
bool acceptsQtxHeader(const uint8_t* header, uint64_t streamSize)
{
    return os::loadU32(header) == QtxMap::magicValue && os::loadU32(header + 4) == qtxVersion
        && os::loadU32(header + 8) <= uint32_t(streamSize)
        && int32_t(os::loadU32(header + 24)) <= int32_t(os::loadU32(header + 32)) && os::loadU32(header + 92) == 0;
}

Map* createQtxMap(const MapLocation& location)
{
    return new (std::nothrow) QtxMap(location);
}

// The texture geometry and the view's factors for one globe frame.
struct GlobeJob {
    const MapPainterView::GlobeParameters& globe;
    const os::Bitmap& texture;
    os::Bitmap& destination;
    gfx::Point centre;
    // Side of one square face in texture pixels; the picture is three faces wide and two high.
    int32_t faceSize;
    int32_t shift;
    // Both bitmaps 32-bit without palette: the pixel word is copied as it is.
    bool direct32;
};

// The texture pixel for the direction of the surface point at (dx, dy) with depth d.
gfx::Point texturePoint(const GlobeJob& job, int32_t dx, int32_t dy, int32_t depth)
{
    const MapPainterView::GlobeParameters& g = job.globe;
    const int64_t k = g.globeFactor;
    // Screen rows grow downwards, so dy is negated to make the vertical axis point up before the
    // rotations.
    int64_t ax = k * dx, ay = -k * dy;
    const int64_t az = k * depth;
    if (g.rotationDegrees != 0) {
        // Both results are worked out from the old ax and ay before either is overwritten. The
        // shift takes the rotation factors' scale out again, which keeps ax and ay comparable with
        // az.
        const int64_t rx = (g.rotationCos * ax + g.rotationSin * ay) >> 10;
        const int64_t ry = (g.rotationCos * ay - g.rotationSin * ax) >> 10;
        ax = rx;
        ay = ry;
    }
    // Only t is shifted down: it is multiplied by a longitude factor next, while Y is not. X, Y
    // and Z thus end with the same scale, which the comparison of their sizes below relies on.
    const int64_t t = (g.cosLatitude * az - g.sinLatitude * ay) >> 15;
    const int64_t Y = g.sinLatitude * az + g.cosLatitude * ay;
    const int64_t X = g.cosLongitude * ax - g.sinLongitude * t;
    const int64_t Z = g.sinLongitude * ax + g.cosLongitude * t;
    const int64_t absX = std::llabs(X), absY = std::llabs(Y), absZ = std::llabs(Z);
    // 0, 1, 2 for the X, Y and Z axes.
    int axis;
    // The component of largest size picks the pair of opposite faces. On ties X wins over Y and Z,
    // and Y over Z: sizes 3, 5, 5 give the Y axis.
    if (absX < absY)
        axis = absY >= absZ ? 1 : 2;
    else
        axis = absX >= absZ ? 0 : 2;
    const int64_t major = axis == 0 ? X : axis == 1 ? Y : Z;
    const bool positive = major > 0;
    // |M| is at most about 2^30 for a factor with R x k near 2^15: a 32-bit division.
    const uint64_t magnitude = uint64_t(std::llabs(major)) >> (job.shift - 1);
    const uint32_t divisor = magnitude > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(magnitude);
    // One division gives a reciprocal that serves all three components. With shift 8 and a major
    // component of 2^30 the divisor is 2^23 and q is 511, so 2^30 scales to 127 and -2^30 to -128,
    // as the shift rounds down. A divisor of 0 gives q = 0 and places the point at the middle of a
    // face.
    const int64_t q = divisor == 0 ? 0 : int64_t(0xFFFFFFFFu / divisor);
    auto scaled = [q](int64_t v) { return int32_t((q * v) >> 32); };
    const int32_t uX = scaled(X), uY = scaled(Y), uZ = scaled(Z);

    const int32_t F = job.faceSize, h = F / 2;
    const int32_t halfW = job.texture.width() / 2, halfH = job.texture.height() / 2;
    int32_t ix, iy, column, row;
    // Even cases are the positive directions. The upper row of the picture holds -Y, +Y, -Z and
    // the lower one -X, +Z, +X. With F = 256 in a 768 x 512 picture, +Z with uX = uY = 0 gives
    // (384, 383), the middle of the lower centre face. Mirrored coordinates carry the extra 1
    // because pixel 0 reflects to the last pixel, not one past it.
    switch (axis * 2 + (positive ? 0 : 1)) {
    case 0:  // +X
        ix = halfW + F - uZ - 1, iy = halfH + h - uY - 1, column = 2, row = 1;
        break;
    case 1:  // -X
        ix = halfW - F + uZ + 1, iy = halfH + h - uY - 1, column = 0, row = 1;
        break;
    case 2:  // +Y
        ix = halfW + uX, iy = halfH - h + uZ + 1, column = 1, row = 0;
        break;
    case 3:  // -Y
        ix = halfW - F + uX, iy = halfH - h - uZ - 1, column = 0, row = 0;
        break;
    case 4:  // +Z
        ix = halfW + uX, iy = halfH + h - uY - 1, column = 1, row = 1;
        break;
    default:  // -Z
        ix = halfW + F - uX - 1, iy = halfH - h - uY - 1, column = 2, row = 0;
        break;
    }
    // Positions on a face's edge can land one past it.
    ix = std::clamp(ix, column * F, column * F + F - 1);
    iy = std::clamp(iy, row * F, row * F + F - 1);
    return {ix, iy};
}

void paintGlobePixel(const GlobeJob& job, int32_t px, int32_t py, int32_t depth)
{
    // Sweeps reach beyond the bitmap when the globe is larger than the view; the direct write
    // below has no bounds check of its own.
    if (px < 0 || py < 0 || px >= job.destination.width() || py >= job.destination.height())
        return;
    const gfx::Point at = texturePoint(job, px - job.centre.x, py - job.centre.y, depth);
    if (job.direct32) {
        reinterpret_cast<uint32_t*>(job.destination.rowBytes(py))[px] =
            reinterpret_cast<const uint32_t*>(job.texture.rowBytes(at.y))[at.x];
        return;
    }
    os::copyPixel(job.destination, px, py, job.texture, at);
}

// One eighth of the circle of radius r by the midpoint stepper, visiting every (offset,
// extent) pair of the circle's rows up to the limit: (x, y) of the octant, and each row
// of the other octant once, when y changes.
template <typename Visit>
void sweepCircle(int32_t r, int32_t limit, Visit visit)
{
    // The stepper holds pointers to x and y and moves them inside step, so both have new values at
    // every pass of the loop.
    int32_t x = -1, y = r;
    gfx::MidpointCircleStepper stepper{&x, &y, -r, -1, -2 * r};
    int32_t prev = r;
    while (stepper.step()) {
        // In this octant y does not fall below x, so once x is past the limit the remaining
        // offsets of both kinds are past it too.
        if (x > limit)
            break;
        visit(x, y);
        // A change of y means row prev is complete and x - 1 was its widest extent. On the
        // diagonal, where x equals y, the visit above has already covered that row.
        if (x != y && y != prev) {
            visit(prev, x - 1);
            prev = y;
        }
    }
    // The row still pending when the loop ends is delivered here, unless it equals x - 1, an
    // offset the loop has already passed.
    if (prev != x - 1)
        visit(prev, x - 1);
}

}

// A null stream, a short one and a failed seek or read all count as another format. The stream's
// position is moved.
bool QtxMapDetector::probe(os::InputStream* stream)
{
    if (!stream)
        return false;
    const uint32_t size = uint32_t(stream->size());
    if (size < QtxMap::headerSize)
        return false;
    uint8_t header[QtxMap::headerSize];
    if (!stream->seek(0, os::seekStart) || !os::readFully(*stream, header, sizeof header))
        return false;
    return acceptsQtxHeader(header, size);
}

QtxMap::QtxMap(const MapLocation& location)
    : PlainMap(location)
    , m_memoryProbe(&os::availablePhysicalMemory)
{
}

QtxMap::~QtxMap()
{
    delete m_texture;
}

// Only copies the header, without testing it again. It has to succeed before dataDate and
// dataStamp, which read from that copy.
bool QtxMap::open(uint32_t)
{
    os::InputStream* in = stream();
    if (!in || !in->seek(0, os::seekStart))
        return false;
    return os::readFully(*in, m_header, headerSize);
}

bool QtxMap::loadSections(uint32_t) { return true; }

int32_t QtxMap::objectLabel(uint32_t, uint32_t, uint16_t, uint32_t, char16_t*, LabelResult&, LabelContext*)
{
    return 0;
}

void QtxMap::dataDate(uint16_t& year, uint8_t& month, uint8_t& day)
{
    year = os::loadU16(m_header + 40);
    month = m_header[42];
    day = m_header[43];
}

uint32_t QtxMap::dataStamp() { return os::loadU32(m_header + 12); }

bool QtxMap::drawsAsOnePass() { return true; }

bool QtxMap::drawBackground(MapPainter&, const CoverageRaster& raster, uint32_t colour)
{
    if (raster.cells)
        raster.cells->fillRect(raster.cells->clipRect(), colour);
    return true;
}

// Counts whole megabytes, so 4 MB or less gives 2, 8.9 MB counts as 8 and gives 1, and 9 MB gives
// 0.
int32_t QtxMap::reductionShift(uint64_t freeBytes)
{
    const uint64_t megabytes = freeBytes >> 20;
    return megabytes <= 4 ? 2 : megabytes <= 8 ? 1 : 0;
}

// Loads the picture once. After a failure m_texture is still null, so the next globe frame tries
// again.
bool QtxMap::ensureTexture()
{
    if (m_texture)
        return true;
    if (!source())
        return false;
    os::InputStream* picture = nullptr;
    try {
        picture = source()->openStream(headerSize, 0);
    } catch (...) {
        return false;
    }
    if (!picture)
        return false;
    // Without a memory probe the free memory counts as 0, which selects the strongest reduction.
    const int32_t shift = reductionShift(m_memoryProbe ? m_memoryProbe() : 0);
    auto* canvas = new (std::nothrow) os::Canvas(picture, false, os::format32, shift);
    // The stream is deleted here only when no canvas was made to take it; the later failure path
    // deletes the canvas alone.
    if (!canvas) {
        delete picture;
        return false;
    }
    if (canvas->width() < 0 || canvas->height() < 0 || !canvas->bitmap().pixels()) {
        delete canvas;
        return false;
    }
    m_texture = canvas;
    return true;
}

void QtxMap::drawPass(MapPainter& painter, OnlineDataLayer*, uint32_t extra)
{
    os::Canvas* const canvas = painter.canvas();
    // The globe is painted in pass 2 alone, so other passes do not repeat this costly work.
    if (extra != 0 || painter.pass() != 2 || !canvas)
        return;
    MapPainterView::GlobeParameters globe;
    if (!painter.view() || !painter.view()->globeParameters(globe)) {
        // Opaque: the frame shows the background wherever it is composed.
        canvas->fillRect(
            gfx::Rect{0, 0, canvas->width(), canvas->height()}, 0xFF000000u | painter.settings().backgroundColour);
        return;
    }
    if (!ensureTexture())
        return;
    // The scale is a fraction of 2^30: 1 / 4194304 gives a radius of 256 pixels.
    const int32_t radius = os::mulDiv(1 << 30, int32_t(globe.scaleNumerator), int32_t(globe.scaleDenominator));
    drawTexturedGlobe(globe, radius, globe.centerPixel, *m_texture, *canvas);
}

void QtxMap::registerFormat(MapFormatRegistry& registry)
{
    auto* detector = new (std::nothrow) QtxMapDetector;
    if (!detector)
        return;
    auto* entry = new (std::nothrow) MapFormatEntry(ownMapTypeName, u"*.qtx", u"qtx", detector, &createQtxMap);
    if (!entry) {
        // No entry exists to hold the detector, so it is freed here.
        delete detector;
        return;
    }
    registry.append(entry);
}

void drawTexturedGlobe(const MapPainterView::GlobeParameters& globe, int32_t radius, gfx::Point centre,
    const os::Canvas& texture, os::Canvas& destination)
{
    const os::Bitmap& picture = texture.bitmap();
    if (!picture.isValid() || !destination.bitmap().isValid() || globe.globeFactor <= 0 || radius <= 0)
        return;
    // A radius k x R far above 2^15 cannot come from a sound view.
    if (int64_t(radius) * globe.globeFactor > (int64_t(1) << 17))
        return;
    const int32_t F = picture.height() / 2;
    // Requires faces with a power-of-two side of at least 2, laid out exactly 3 by 2: 768 x 512
    // passes with F = 256, while a height of 513 fails because 2 * F is 512. The shift in
    // texturePoint depends on this.
    if (F < 2 || (F & (F - 1)) != 0 || picture.height() != 2 * F || picture.width() != 3 * F)
        return;
    const os::Bitmap& target = destination.bitmap();
    const bool direct32 = picture.format() == os::format32 && target.format() == os::format32 && !picture.hasPalette()
        && !target.hasPalette();
    const GlobeJob job{
        globe, picture, destination.bitmap(), centre, F, int32_t(os::highestBit(uint32_t(F - 1))), direct32};
    const int32_t W = destination.width(), H = destination.height();
    const int32_t cx = centre.x, cy = centre.y;
    const int32_t rowLimit = cy + std::max(cy, H - cy);
    const int32_t columnLimit = cx + std::max(cx, W - cx);
    // A horizontal cut through a sphere is a circle, so the extent at a row offset becomes the
    // radius of the inner sweep, whose own extent is the depth. A radius of 5 at offset 3 leaves a
    // circle of radius 4.
    sweepCircle(radius, rowLimit, [&](int32_t offset, int32_t halfWidth) {
        // The centre lies between pixels: offset 0 stands for rows cy and cy - 1, so the halves
        // meet without a row painted twice. Columns are mirrored in the same way.
        const int64_t below = int64_t(cy) + offset, above = int64_t(cy) - offset - 1;
        if ((below < 0 || below >= H) && (above < 0 || above >= H))
            return;
        sweepCircle(halfWidth, columnLimit, [&](int32_t column, int32_t depth) {
            const int32_t columns[2] = {cx + column, cx - column - 1};
            const int64_t rows[2] = {below, above};
            // The four mirrored pixels share one depth, but each needs its own texture lookup
            // because the globe is turned.
            for (int64_t row : rows) {
                if (row < 0 || row >= H)
                    continue;
                for (int32_t px : columns)
                    paintGlobePixel(job, px, int32_t(row), depth);
            }
        });
    });
}
