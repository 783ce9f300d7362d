/*
 * Gives a group of Canvas drawing and colour-query methods bodies that touch nothing: arguments
 * are ignored, the void methods return at once and the others answer false or 0. Four of them, the
 * extruded edges, the polygon halo and the two vertical spans, have working bodies with the same
 * signatures in ExtrudedEdges.cpp, so one program can link only one of the two definitions.
 */
#include "gfx/Canvas.h"

namespace os {

void Canvas::drawStyledPolyline(const Point*, int32_t, uint32_t, int32_t, uint32_t) {}
void Canvas::drawStyledPolyline32(const Point*, int32_t, uint32_t, int32_t, uint32_t) {}
void Canvas::drawStyledPolyline565(const Point*, int32_t, uint32_t, int32_t, uint32_t) {}
void Canvas::drawStyledPolyline555(const Point*, int32_t, uint32_t, int32_t, uint32_t) {}
void Canvas::drawStyledLine(int32_t, int32_t, int32_t, int32_t, uint32_t, int32_t, uint32_t) {}
void Canvas::drawRectBordered(int32_t, int32_t, int32_t, int32_t, uint32_t, uint32_t) {}

bool Canvas::fillPolygonWithMode(const Point*, int32_t, uint32_t, uint32_t, const Bitmap*) { return false; }
void Canvas::fillQuadWithMode(const Point*, uint32_t, uint32_t, const Bitmap*) {}
bool Canvas::fillPolygonOutlined(const Point*, int32_t, uint32_t, uint32_t) { return false; }

void Canvas::drawExtrudedEdges(const Point*, int32_t, int32_t, uint32_t) {}
void Canvas::drawPolygonHalo(const Point*, int32_t, uint32_t) {}
void Canvas::fillVerticalSpan32(int32_t, int32_t, int32_t, uint32_t) {}
void Canvas::fillVerticalSpan16(int32_t, int32_t, int32_t, uint32_t) {}

// Zero here and false below agree: no pixel counted means no colour found.
uint32_t Canvas::countColourBelow(uint32_t, int32_t) const { return 0; }
bool Canvas::containsColourBelow(uint32_t, int32_t) const { return false; }
void Canvas::darkenHitPixels() {}

}  // namespace os
