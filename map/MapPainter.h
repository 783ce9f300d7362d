#pragma once

#include "gfx/geometry/Point.h"
#include "gfx/geometry/Rect.h"
#include "map/RoadElement.h"
#include "map/StyledPolyline.h"
#include "os/core/RefPtr.h"

#include <cstdint>

namespace os {
class Canvas;
}

class LabelContext;
class Map;
class ObjectTypeSet;
class PointBufferList;
struct LabelResult;
struct PointPools;

// What maps read of the view a painter draws: the renderer's map view stands behind it.
class MapPainterView {
public:
    using Point3D = RoadElement::Point3D;
    static constexpr int32_t topDownTilt = 90;

    virtual ~MapPainterView();
    virtual int32_t tilt() const = 0;
    // The scale-level index of the view and the ladder value (detail bits) of that level.
    virtual uint32_t levelIndex() const = 0;
    virtual uint32_t scaleValue() const = 0;
    // The level whose ladder value equals the scale.
    virtual uint32_t levelForScale(uint32_t scale) const = 0;
    virtual bool isCoarseLevel(uint32_t level) const = 0;
    virtual gfx::Rect visibleMapRect(uint32_t option) const = 0;
    // Map units of n pixels at the view's latitude (1 for n < 1).
    virtual int32_t pixelsToMapUnits(int32_t pixels) const = 0;
    // The segment a-b shifted perpendicular by a signed map distance; false for a
    // zero-length segment.
    virtual bool shiftEdge(const gfx::Point& a, const gfx::Point& b, int32_t distance, gfx::Point out[2]) const = 0;
    virtual bool shiftEdge3D(const Point3D& a, const Point3D& b, int32_t distance, Point3D out[2]) const = 0;
    // The mitred middle vertex of p0-p1-p2 shifted by the distance.
    virtual void mitreVertex(const gfx::Point points[3], int32_t distance, gfx::Point& out) const = 0;
    virtual void mitreVertex3D(const Point3D points[3], int32_t distance, Point3D& out) const = 0;

    // Screen points of map points; returns how many were written (at most capacity).
    virtual uint32_t projectPoints(const gfx::Point* points, uint32_t count, gfx::Point* out, uint32_t capacity) const
        = 0;

    // What the atlas asks of the view; the defaults suit a view that looks straight down.
    // The first screen row below the horizon; 0 for a view that looks straight down.
    virtual int32_t horizonRow() const { return 0; }
    // The ladder value (scale) of a level.
    virtual uint32_t scaleOfLevel(uint32_t level) const
    {
        (void)level;
        return scaleValue();
    }
    // The level at which the rectangle fits the view around the point.
    virtual uint32_t levelToFit(const gfx::Rect& rect, const gfx::Point& centre) const
    {
        (void)rect;
        (void)centre;
        return levelIndex();
    }

    // The globe projection as the globe picture draws it: the two scale words (the radius
    // in pixels is 2^30 x numerator / denominator), the globe factor k (radius x k is
    // about 2^15), the rotation in whole degrees with its cosine and sine times 1024, the
    // sine and cosine of the centre latitude and of the negated centre longitude times
    // 32768, and the pixel of the view's centre.
    struct GlobeParameters {
        uint32_t scaleNumerator = 0;
        uint32_t scaleDenominator = 1;
        int32_t globeFactor = 0;
        int32_t rotationDegrees = 0;
        int32_t rotationCos = 1024;
        int32_t rotationSin = 0;
        int32_t sinLatitude = 0;
        int32_t cosLatitude = 32768;
        int32_t sinLongitude = 0;
        int32_t cosLongitude = 32768;
        gfx::Point centerPixel;
    };
    // True in the globe projection, with its parameters; false for a flat view.
    virtual bool globeParameters(GlobeParameters& out) const
    {
        (void)out;
        return false;
    }
};

// The label codes of a line: the marked span of its label.
struct LabelCodes {
    uint32_t kind = 0;
    int32_t start = -1;
    int32_t length = -1;
};

// What a painter's owner sets for a frame and the maps only read: filters, label choices
// and what the style says of icons, areas and the background.
struct MapPainterSettings {
    // Only objects of these types are drawn; null draws every type.
    const ObjectTypeSet* typeFilter = nullptr;
    uint8_t noLabels = 0;
    uint8_t drawRoadNames = 0;
    uint8_t keepRecordCache = 0;
    PointBufferList* coveringPolygons = nullptr;
    LabelContext* labelContext = nullptr;
    uint32_t labelOption = 0;
    // Half the first icon-size word in pixels is a point's margin; areas below twice the
    // size threshold are not drawn.
    uint32_t iconSize = 0;
    uint32_t sizeThreshold = 0;
    uint8_t partialRedraw = 0;
    uint32_t qualityLevel = 0;
    // The style's background colour (0x00RRGGBB) and user-interface scale.
    uint32_t backgroundColour = 0xFFFFFF;
    uint8_t uiScale = 1;
};

// A raster of coverage cells that the atlas owns: one pixel per cellSize pixels of the
// painter's current screen area. A painter fills it when asked and never keeps it.
struct CoverageRaster {
    os::Canvas* cells = nullptr;
    int32_t cellSize = 32;
};

// The painter a map draws through. The renderer's painter implements it and is the only
// place its state lives: maps and the atlas read it and change it through these calls.
class MapPainter {
public:
    virtual ~MapPainter();

    // The view the maps read, and the map rectangle the painter currently shows.
    virtual const MapPainterView* view() const = 0;
    virtual const gfx::Rect& visibleRect() const = 0;
    virtual const MapPainterSettings& settings() const = 0;
    // The canvas of the frame; null while no frame is being drawn.
    virtual os::Canvas* canvas() const = 0;

    // The pass being drawn (0 points, 1 lines, 2 areas) and its counter; Map::draw sets them.
    virtual uint32_t pass() const = 0;
    virtual uint32_t passCounter() const = 0;
    virtual void setPass(uint32_t pass, uint32_t counter) = 0;
    // The completion step that runs right after the area pass.
    virtual void flushDeferredAreas() = 0;
    // The map point at the centre of the view.
    virtual gfx::Point viewCenter() const = 0;

    virtual bool isRectVisible(const gfx::Rect& rect) const = 0;
    virtual bool isPointVisible(const gfx::Point& point) const = 0;
    virtual bool isPointTypeShown(uint16_t type) const = 0;

    virtual void addPoint(uint16_t type, const gfx::Point& point, const char16_t* label, const LabelResult* result,
        uint32_t nameRef, Map* map, uint32_t flag) = 0;
    virtual void addLine(uint16_t type, uint8_t roadClass, const gfx::Point* points, uint32_t count,
        const gfx::Rect& bounds, uint32_t direction, const LabelCodes& codes, const char16_t* label,
        const LabelResult* result, uint32_t nameRef, Map* map) = 0;
    virtual void addArea(uint16_t type, const gfx::Point* points, uint32_t count, const gfx::Rect& bounds,
        const char16_t* label, const LabelResult* result, uint32_t nameRef, Map* map, bool parallelogram) = 0;
    // The point pools of the frame being drawn: a map's polylines keep their points there.
    virtual PointPools& pointPools() = 0;
    // Queues a styled polyline, its points in pointPools(), with its label.
    virtual void addLineObject(os::RefPtr<StyledPolyline> line, const gfx::Rect& bounds, const LabelCodes& codes,
        const char16_t* label, const LabelResult* result, uint32_t nameRef, Map* map) = 0;
    // Appends the polyline to the queue of lines drawn after the map's pass.
    virtual void appendPendingLine(os::RefPtr<StyledPolyline> line) = 0;
    // Draws one polyline at once with its type's style; the line itself stays as it is.
    virtual void drawLineObject(const StyledPolyline& line) = 0;
    // Fills a polygon of map points into the coverage raster, projected to its cells.
    virtual void fillAreaPolygon(const CoverageRaster& raster, const gfx::Point* points, uint32_t count,
        uint32_t colour, uint32_t flags) = 0;

    // The width in pixels of the style of an object type and class; false when the style
    // has none.
    virtual bool objectStyleWidth(uint16_t type, uint8_t roadClass, uint32_t& width) const = 0;

    // False while the view is drawn as a globe.
    virtual bool isPlainTopDown() const { return true; }
    // Whether the style draws a point of the type: a sized label font or an icon.
    virtual bool hasPointStyle(uint16_t) const { return true; }
    virtual bool isLineTypeHidden(uint16_t type) const = 0;
    // False when addLine would not hand the label of a line of the type, class and bounds
    // on to the labels: a map may then leave the label uncomposed and pass none. True
    // when it may, and from a painter that cannot tell.
    virtual bool placesLineLabel(uint16_t type, uint8_t roadClass, const gfx::Rect& bounds) const = 0;
    // At least pixels wide or high at the view.
    virtual bool isRectLargeEnough(const gfx::Rect& rect, int32_t pixels) const
    {
        const MapPainterView* v = view();
        if (!v)
            return true;
        const int64_t units = v->pixelsToMapUnits(pixels);
        return int64_t(rect.maxX) - rect.minX >= units || int64_t(rect.maxY) - rect.minY >= units;
    }

    // Atlas drawing: the entries the atlas's draw pass calls and the state it reads and
    // changes for a while (PainterStateGuard puts it back).
    virtual int32_t screenWidth() const = 0;
    virtual int32_t screenHeight() const = 0;
    virtual uint32_t screenWord() const = 0;
    // Sets the viewport and recomputes the visible map rectangle.
    virtual void setScreenArea(int32_t width, int32_t height, uint32_t word) = 0;
    // Recomputes the visible rectangle from the view and clears the per-frame lists.
    virtual void beginFrame() = 0;
    // Fills the polygon of projected screen points on the canvas, opaque in the settings'
    // background colour; fewer than three points fill nothing.
    virtual void fillPolygon(const gfx::Point* points, uint32_t count) = 0;
    // Draws what was collected from the maps drawn so far for the current level.
    virtual void drawMap() = 0;
    // The painter's step after a map's pass.
    virtual void afterPass() = 0;
    // Ends one map group after drawMap: label and object lists handed on and reset.
    virtual void flushObjects() = 0;
    // The same for a group of the single-pass atlas; it ends as flushObjects unless a
    // painter holds more for that atlas.
    virtual void flushObjectsWithPending() { flushObjects(); }
    // False in the reduced drawing mode with a mode other than 2.
    virtual bool jamsAllowed() const { return true; }
    // Marks (and unmarks) the label cells where the canvas, cellSize pixels a cell,
    // differs from the empty value.
    virtual void blockLabelsUnderBitmap(const os::Canvas& cells, uint32_t empty, int32_t cellSize, uint32_t flag)
        = 0;
    virtual void freeLabelsUnderBitmap(const os::Canvas& cells, uint32_t empty, int32_t cellSize, uint32_t flag) = 0;
    // The split of drawing at the date line.
    virtual uint8_t meridianSplit() const = 0;
    virtual void setMeridianSplit(uint8_t value) = 0;
    virtual void clearMeridianSplit() = 0;
    // 1 while a map draws only its background area.
    virtual uint8_t backgroundMode() const = 0;
    virtual void setBackgroundMode(uint8_t mode) = 0;
    // 1 while a map draws its areas reduced under a finer map.
    virtual uint8_t reducedAreas() const = 0;
    virtual void setReducedAreas(uint8_t value) = 0;
    // Polygons the maps drawn while it is set leave out of their drawing; null when none.
    virtual const PointBufferList* clipPolygons() const = 0;
    virtual void setClipPolygons(const PointBufferList* polygons) = 0;
};

// Saves what a pass may change of a painter (screen area, meridian split, pass, background
// mode, reduced areas, clip polygons) and puts it back when the scope ends, however it ends.
class PainterStateGuard {
public:
    explicit PainterStateGuard(MapPainter& painter);
    ~PainterStateGuard() { restore(); }
    PainterStateGuard(const PainterStateGuard&) = delete;
    PainterStateGuard& operator=(const PainterStateGuard&) = delete;

    // Puts the saved state back now; the end of the scope then does nothing more.
    void restore();
    // Keeps the state as it is now: the end of the scope restores nothing.
    void dismiss() { m_restored = true; }

private:
    MapPainter& m_painter;
    int32_t m_width;
    int32_t m_height;
    uint32_t m_word;
    uint8_t m_meridian;
    uint32_t m_pass;
    uint32_t m_counter;
    uint8_t m_backgroundMode;
    uint8_t m_reducedAreas;
    const PointBufferList* m_clipPolygons;
    bool m_restored = false;
};
