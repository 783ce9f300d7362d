/*
 * Draws the frame's line pieces and patches bucket by bucket, from the lowest level to the
 * highest, so that higher ones cover lower ones. Buckets below groundLayer are underground and
 * those above it are raised. drawLayers is the entry: it picks a tilted, coarse or flat order,
 * runs the per-layer passes and then clears lineLevels. A piece's kind selects its pass: zero and
 * up are ordinary lines, while -1, -2 and -3 go to the other, shaded and manoeuvre passes. Patches
 * come from m_layerPatches and need projected screen points before drawPatch can fill them.
 */
#include "gfx/Canvas.h"
#include "os/core/FastMath.h"
#include "render/painter/DirectionArrows.h"
#include "render/painter/MapColours.h"
#include "render/painter/MapPainter.h"
#include "render/painter/WideLines.h"
#include "render/style/ObjectStyles.h"
#include "render/style/StyleLookups.h"
#include "render/view/ProjectedGeometry.h"
#include "render/view/ScaleLadder.h"

#include <algorithm>
#include <vector>

namespace render {

namespace {

constexpr int32_t groundLayer = LevelBuckets::groundBucket;

bool isPlainPatchType(uint32_t type)
{
    return type < 256;
}

// Type 304 lies outside both this range and the plain one, so drawPatches skips it and
// drawManoeuvreLayer picks it up.
bool isRoutePatchType(uint32_t type)
{
    return type >= 272 && type <= 287;
}

}  // namespace

void MapPainter::resetStyleLayers()
{
    // The patch lists are emptied even when no style is set; otherwise the items already collected
    // would be drawn again.
    for (os::Vector<LayerItem>& layer : m_layerPatches)
        layer.resize(0);
    if (m_style)
        m_style->resetLayers();
}

void MapPainter::drawLayerLines(int32_t layer)
{
    const bool tilted = m_view.isTilted();
    const os::Vector<LevelPiece>& pieces = lineLevels->buckets[layer];
    for (uint32_t i = 0; i < pieces.size(); ++i) {
        const LevelPiece& piece = pieces[i];
        if (piece.kind < 0)
            continue;
        // A copy, because the shading below must not change the stored piece, which later passes
        // read again.
        LineStyle style = piece.style;
        // The shade step is negative and grows with depth: two layers below ground gives -2.
        if (layer < groundLayer)
            style.colour = shadeColour(style.colour, layer - groundLayer);
        const gfx::MapPoint* points = lineLevels->points.data() + piece.start;
        // Only raised or sunken layers of a tilted view get their arrows here. In the flat view
        // drawLayers adds them once the whole layer's lines are down, so no line of that layer
        // covers them.
        if (tilted && layer != groundLayer) {
            drawWideLine3(m_view, *m_canvas, points, piece.count, style, false);
            if (!adaptiveDetailEnabled && piece.option)
                drawDirectionArrows3(m_view, *m_canvas, points, piece.count, style.arrowColour,
                                     style.arrowOutlineColour, style.width / 2, 0, 0, true, false);
        } else {
            m_canvas->setMaskMode(1);
            drawWideLine3(m_view, *m_canvas, points, piece.count, style, false);
            m_canvas->setMaskMode(0);
        }
    }
}

void MapPainter::drawLayerOtherLines(int32_t layer)
{
    const bool masked = layer == groundLayer || !m_view.isTilted();
    bool cleared = false;
    const os::Vector<LevelPiece>& pieces = lineLevels->buckets[layer];
    for (uint32_t i = 0; i < pieces.size(); ++i) {
        const LevelPiece& piece = pieces[i];
        if (piece.kind != -1)
            continue;
        const gfx::MapPoint* points = lineLevels->points.data() + piece.start;
        if (masked) {
            // The mask is cleared once, at the first matching piece, so the later pieces of the
            // layer share it. A layer without such pieces leaves the mask as it was.
            if (!cleared)
                m_canvas->clearMask();
            cleared = true;
            m_canvas->setMaskMode(1);
        }
        drawWideLine3(m_view, *m_canvas, points, piece.count, piece.style, false);
        if (masked)
            m_canvas->setMaskMode(0);
        if (!adaptiveDetailEnabled && piece.option)
            drawDirectionArrows3(m_view, *m_canvas, points, piece.count, piece.style.arrowColour,
                                 piece.style.arrowOutlineColour, piece.style.width / 2, 0, 1, true, false);
    }
}

void MapPainter::drawLayerShadedLines(int32_t layer)
{
    const os::Vector<LevelPiece>& pieces = lineLevels->buckets[layer];
    for (uint32_t i = 0; i < pieces.size(); ++i) {
        const LevelPiece& piece = pieces[i];
        if (piece.kind != -2)
            continue;
        const gfx::MapPoint* points = lineLevels->points.data() + piece.start;
        drawWideLine3(m_view, *m_canvas, points, piece.count, piece.style, false);
        // Unlike the other line passes, this one draws arrows without asking piece.option.
        if (!adaptiveDetailEnabled)
            drawDirectionArrows3(m_view, *m_canvas, points, piece.count, piece.style.arrowColour,
                                 piece.style.arrowOutlineColour, piece.style.width / 2, 0, 0, true, false);
    }
}

// Manoeuvre lines go first and the type 304 patches after them, so the patches end up on top.
void MapPainter::drawManoeuvreLayer(int32_t layer)
{
    const os::Vector<LevelPiece>& pieces = lineLevels->buckets[layer];
    for (uint32_t i = 0; i < pieces.size(); ++i) {
        const LevelPiece& piece = pieces[i];
        if (piece.kind == -3)
            drawWideLine3(m_view, *m_canvas, lineLevels->points.data() + piece.start, piece.count, piece.style,
                          false);
    }
    const os::Vector<LayerItem>& items = m_layerPatches[layer];
    for (uint32_t i = 0; i < items.size(); ++i)
        if (items[i].type == 304)
            drawPatch(items[i], layer);
}

void MapPainter::drawPatches(int32_t layer, bool route)
{
    // drawLayerStep asks for layer + 1 without checking it, so a layer outside the skin's range
    // simply draws nothing.
    if (layer < 0 || layer >= int32_t(SkinStyle::layerCount))
        return;
    const os::Vector<LayerItem>& items = m_layerPatches[layer];
    for (uint32_t i = 0; i < items.size(); ++i)
        if (route ? isRoutePatchType(items[i].type) : isPlainPatchType(items[i].type))
            drawPatch(items[i], layer);
}

void MapPainter::drawPatch(const LayerItem& item, int32_t layer)
{
    if (!item.range || item.range->screenIndex < 0 || !m_canvas || !m_style)
        return;
    const uint32_t n = item.range->screenCount;
    // The sum is taken in 64 bits so that a large index cannot wrap past the test. Having at least
    // 3 points also keeps the unsigned n - 1 and n - 2 below from wrapping.
    if (n < 3 || uint64_t(uint32_t(item.range->screenIndex)) + n > pools().screen.size())
        return;
    SkinStyle& style = *m_style;
    PolylineStyleLevel* level = nullptr;
    if (item.type == 304) {
        level = &style.routeManeuverLineStyle;
    } else {
        level = objectStyle(style, m_view, item.type, item.styleKind);
        // Route types without a style of their own borrow the one of type 273.
        if (!level && isRoutePatchType(item.type))
            level = objectStyle(style, m_view, 273, item.styleKind);
    }
    if (!level || level->lineKindA < 0)
        return;
    const gfx::Point* p = pools().screen.data() + item.range->screenIndex;
    uint32_t colour = level->evaluated.colourA;
    // Only plain patches darken with depth; route and manoeuvre patches keep their colour
    // underground.
    if (layer < groundLayer && isPlainPatchType(item.type))
        colour = shadeColour(colour, layer - groundLayer);
    uint8_t lines = 0, fills = 0;
    int32_t param = 0;
    m_canvas->getSmoothing(lines, fills, param);
    const bool outlined = level->lineKindB >= 0 && level->evaluated.pixelWidthB > 0;
    // Smoothing is switched off only for patches that also get an outline, and the saved values
    // are put back at the end. Any new early return between the two would leave the canvas
    // unsmoothed.
    const bool unsmooth = (lines || fills) && outlined;
    if (unsmooth)
        m_canvas->setSmoothing(0, 0, param);
    // Plain ground patches are filled in mask mode 1, the mode drawLayerLines uses for ground
    // lines, and outlined in mode 3. Mode 0 has to be restored before the next item.
    const bool groundRoad = layer == groundLayer && isPlainPatchType(item.type);
    if (groundRoad)
        m_canvas->setMaskMode(1);
    m_canvas->fillPolygon(p, int32_t(n), opaqueColour(colour));
    if (outlined) {
        if (groundRoad)
            m_canvas->setMaskMode(3);
        const uint32_t c = opaqueColour(level->evaluated.colourB);
        const uint32_t w = uint32_t(level->evaluated.pixelWidthB);
        // The outline is not a closed ring: outlineSplit decides which edges are stroked, and the
        // edges left out stay open.
        const uint32_t s = item.outlineSplit;
        // Strokes every second edge, starting with the one from point 1 to point 2. With n = 4
        // that is 1-2, then the closing edge 3-0, leaving 0-1 and 2-3 open. With n = 3 only 1-2 is
        // drawn.
        if (s >= n - 1) {
            for (uint32_t k = 0; k + 2 < n; k += 2)
                m_canvas->drawPolyline(p + k + 1, 2, c, w, false);
            if (n > 3) {
                const gfx::Point closing[2] = {p[n - 1], p[0]};
                m_canvas->drawPolyline(closing, 2, c, w, false);
            }
        } else if (s == n - 2) {
            m_canvas->drawPolyline(p, 2, c, w, false);
            m_canvas->drawPolyline(p + n - 2, 2, c, w, false);
        } else {
            // From here s is at most n - 3, so p + s always has three points left to read. Round
            // joins are off for these bent sides and restored afterwards.
            const uint8_t joins = m_canvas->roundJoins();
            m_canvas->setRoundJoins(0);
            // A split below 3 would make the two three-point runs touch or overlap, so one run
            // covers both: s = 1 draws points 0 to 3. With n = 8 and s = 4 the runs are 0-1-2 and
            // 4-5-6.
            if (s < 3) {
                m_canvas->drawPolyline(p, int32_t(std::min(n, s + 3)), c, w, false);
            } else {
                m_canvas->drawPolyline(p, 3, c, w, false);
                m_canvas->drawPolyline(p + s, 3, c, w, false);
            }
            m_canvas->setRoundJoins(joins);
        }
    }
    if (groundRoad)
        m_canvas->setMaskMode(0);
    if (unsmooth)
        m_canvas->setSmoothing(lines, fills, param);
}

// Collects the footprint of everything above ground in the hit mask, then darkens it in a single
// pass, so overlapping bridges do not each need a darkening of their own. The caller's hit mask
// mode is put back at the end.
void MapPainter::drawBridgeShadows()
{
    m_canvas->resetHitMask();
    const uint8_t recording = m_canvas->hitMaskMode();
    m_canvas->setHitMaskMode(1);
    std::vector<gfx::Point> flat;
    for (int32_t layer = groundLayer + 1; layer < LevelBuckets::bucketCount; ++layer) {
        const os::Vector<LevelPiece>& pieces = lineLevels->buckets[layer];
        for (uint32_t i = 0; i < pieces.size(); ++i) {
            const LevelPiece& piece = pieces[i];
            if (piece.kind < 0)
                continue;
            LineStyle ground = piece.style;
            // Height 0 in a copy of the style puts the shadow on the ground while the stored piece
            // keeps its height for the later drawing.
            ground.height = 0;
            drawWideLine3(m_view, *m_canvas, lineLevels->points.data() + piece.start, piece.count, ground, true);
        }
        if (layer % 2 != 0)
            continue;
        const os::Vector<LayerItem>& items = m_layerPatches[layer];
        for (uint32_t i = 0; i < items.size(); ++i) {
            const LayerItem& item = items[i];
            // Patches without map points are skipped, since the shadow is projected again from map
            // coordinates instead of reusing the screen points.
            if (!isPlainPatchType(item.type) || !item.range || item.range->mapIndex == -1)
                continue;
            flat.resize(item.range->count);
            for (uint32_t k = 0; k < item.range->count; ++k)
                m_view.mapToScreen(item.range->xAt(k), item.range->yAt(k), flat[k]);
            m_canvas->markPolygon(flat.data(), int32_t(flat.size()));
        }
    }
    m_canvas->darkenHitPixels();
    m_canvas->setHitMaskMode(recording);
}

// Draws the walls of one underground line: a frame at each sunken point, the two upper edges
// between the points, and the ribs along each segment. Lines one pixel wide or less get no walls.
void MapPainter::drawTunnelLineWalls(const gfx::MapPoint* p, int32_t count, int32_t width, bool oneSided)
{
    if (width == 1 || width <= 0 || count < 2)
        return;
    const int32_t w = m_view.pixelsToMapUnits(width);
    // The upper edge of a wall is 512 above the floor but never above ground: z = -800 gives -288,
    // and z = -300 gives 0.
    auto opening = [](int32_t z) { return z <= -512 ? z + 512 : 0; };
    auto sides = [&](const gfx::MapPoint& at, int32_t dx, int32_t dy, gfx::Point& left, gfx::Point& right) {
        int32_t ox = 0, oy = 0;
        perpendicularOffset(m_view, w, dx, dy, ox, oy);
        // A two-sided line is centred, so each side lies half the width away. A one-sided line
        // keeps its left wall on the line itself and moves the right one by the full width.
        if (!oneSided) {
            ox /= 2;
            oy /= 2;
        }
        left = oneSided ? at.point() : gfx::Point{at.x + ox, at.y + oy};
        right = gfx::Point{at.x - ox, at.y - oy};
    };
    auto rib = [&](const gfx::Point& left, const gfx::Point& right, int32_t z) {
        // The corners run floor, top, top, floor, from left to right, so the frame is open along
        // the floor.
        gfx::Point post[4];
        m_view.mapToScreen3D(left.x, left.y, z, post[0]);
        m_view.mapToScreen3D(left.x, left.y, opening(z), post[1]);
        m_view.mapToScreen3D(right.x, right.y, opening(z), post[2]);
        m_view.mapToScreen3D(right.x, right.y, z, post[3]);
        drawRibLines(m_style.get(), *m_canvas, post, z);
    };
    gfx::Point left, right;
    sides(p[0], p[1].x - p[0].x, p[1].y - p[0].y, left, right);
    // The loop draws a frame only at each segment's end, so the first point needs its own here.
    if (p[0].z < 0)
        rib(left, right, p[0].z);
    for (int32_t i = 0; i + 1 < count; ++i) {
        const gfx::MapPoint& a = p[i];
        const gfx::MapPoint& b = p[i + 1];
        const int32_t dx = b.x - a.x, dy = b.y - a.y;
        gfx::Point startLeft, startRight, endLeft, endRight;
        sides(a, dx, dy, startLeft, startRight);
        sides(b, dx, dy, endLeft, endRight);
        // One end below ground is enough for walls; the other end's opening is then 0, so the edge
        // meets the surface there.
        if (a.z >= 0 && b.z >= 0)
            continue;
        const gfx::MapPoint leftSide[2] = {{startLeft.x, startLeft.y, opening(a.z)}, {endLeft.x, endLeft.y, opening(b.z)}};
        const gfx::MapPoint rightSide[2] = {{startRight.x, startRight.y, opening(a.z)},
                                            {endRight.x, endRight.y, opening(b.z)}};
        gfx::Point screen[4];
        // Fewer than two projected points leave no edge to draw, and the rest of the segment is
        // skipped with it.
        if (projectPoints3D(m_view, leftSide, 2, screen, 4, false) < 2)
            continue;
        m_canvas->darkenPolyline(screen, 2);
        if (projectPoints3D(m_view, rightSide, 2, screen, 4, false) < 2)
            continue;
        m_canvas->darkenPolyline(screen, 2);
        if (b.z < 0)
            rib(endLeft, endRight, b.z);
        const int32_t length = int32_t(std::min<int64_t>(os::hypot(dx, dy), INT32_MAX));
        drawTunnelRibs(m_style.get(), *m_canvas, m_view, length, dx, dy, b.z, a.z, TunnelSegment{endLeft, endRight});
    }
}

void MapPainter::drawTunnelWalls()
{
    for (int32_t layer = 0; layer < groundLayer; ++layer) {
        const os::Vector<LevelPiece>& pieces = lineLevels->buckets[layer];
        for (uint32_t i = 0; i < pieces.size(); ++i) {
            const LevelPiece& piece = pieces[i];
            if (piece.kind < 0)
                continue;
            // A width of -1 means the line has no body width of its own here, so the outline's
            // width sets the distance between the walls.
            const int32_t width = piece.style.width == -1 ? piece.style.outlineWidth : piece.style.width;
            drawTunnelLineWalls(lineLevels->points.data() + piece.start, piece.count, width,
                                piece.style.oneSided != 0);
        }
    }
}

// One layer of the tilted order: the even layer above's patches before an odd layer's
// lines, and the route and manoeuvre items of the layer pair once each.
void MapPainter::drawLayerStep(int32_t layer, int32_t hookLayer)
{
    // For odd layer 3, with neither 2 nor 4 being ground, the order is plain patches of 4, lines
    // and other lines of 3, route patches of 2, shaded lines of 3, then manoeuvres of 2 and 3.
    // Ground patches are left out because drawLayers places them itself.
    const bool odd = layer % 2 != 0;
    if (odd && layer + 1 != groundLayer)
        drawPatches(layer + 1, false);
    drawLayerLines(layer);
    drawLayerOtherLines(layer);
    if (odd && layer - 1 != groundLayer)
        drawPatches(layer - 1, true);
    // No later step follows the last bucket to draw its route patches, so it draws them itself.
    if (layer == LevelBuckets::bucketCount - 1)
        drawPatches(layer, true);
    drawLayerShadedLines(layer);
    if (odd || layer == LevelBuckets::bucketCount - 1) {
        if (odd && layer - 1 != groundLayer)
            drawManoeuvreLayer(layer - 1);
        drawManoeuvreLayer(layer);
        if (m_style->overlayHook && (hookLayer == layer - 1 || hookLayer == layer))
            m_style->overlayHook(*m_style, hookLayer);
    }
}

void MapPainter::drawLayers()
{
    if (!lineLevels)
        return;
    if (m_canvas && m_style) {
        // Shifts the style's hook layer into bucket numbering and clamps it, so it can be compared
        // with the loop counters below.
        const int32_t hookLayer =
            LevelBuckets::clampBucket(SkinStyle::layerIndex(m_style->overlayHookLayer + 256) + groundLayer);
        if (m_view.isTilted()) {
            // Plain patches of an even layer are drawn by the odd layer beneath it; layer 0 has
            // none beneath, so it is drawn up front.
            drawPatches(0, false);
            for (int32_t layer = 0; layer < groundLayer; ++layer)
                drawLayerStep(layer, hookLayer);
            // Walls follow all the underground layers and precede the ground, so ground lines and
            // patches cover them.
            drawTunnelWalls();
            drawLayerLines(groundLayer);
            drawPatches(groundLayer, false);
            drawLayerOtherLines(groundLayer);
            drawLayerShadedLines(groundLayer);
            drawPatches(groundLayer, true);
            drawManoeuvreLayer(groundLayer);
            if (hookLayer == groundLayer && m_style->overlayHook)
                m_style->overlayHook(*m_style, hookLayer);
            // Shadows must fall on the finished ground but lie under the raised layers, so they
            // come exactly between the two.
            drawBridgeShadows();
            for (int32_t layer = groundLayer + 1; layer < LevelBuckets::bucketCount; ++layer)
                drawLayerStep(layer, hookLayer);
        } else if (isCoarseScaleLevel(m_view.level)) {
            drawPatches(0, false);
        } else {
            for (int32_t layer = 0; layer < LevelBuckets::bucketCount; ++layer) {
                if (layer % 2 != 0 && layer + 1 != groundLayer)
                    drawPatches(layer + 1, false);
                drawLayerLines(layer);
                if (layer == groundLayer)
                    drawPatches(groundLayer, false);
                if (adaptiveDetailEnabled)
                    continue;
                // Arrows get a second walk over the bucket, after its lines and, at ground level,
                // its plain patches, so neither covers them.
                const os::Vector<LevelPiece>& pieces = lineLevels->buckets[layer];
                for (uint32_t i = 0; i < pieces.size(); ++i) {
                    const LevelPiece& piece = pieces[i];
                    if (piece.kind >= 0 && piece.option)
                        drawDirectionArrows3(m_view, *m_canvas, lineLevels->points.data() + piece.start, piece.count,
                                             piece.style.arrowColour, piece.style.arrowOutlineColour,
                                             piece.style.width / 2, 0, 0, true, false);
                }
            }
        }
    }
    // Runs even when there is no canvas or style, so pieces do not pile up into the next drawing.
    lineLevels->clear();
}

}  // namespace render
