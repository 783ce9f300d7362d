#pragma once

#include "gfx/geometry/Point.h"
#include "gfx/geometry/Rect.h"
#include "map/MapPainter.h"
#include "os/core/OwnedPtr.h"
#include "os/core/RefPtr.h"
#include "os/core/Vector.h"
#include "render/LevelBuckets.h"
#include "render/painter/JunctionTable.h"
#include "render/labels/LabelPlacer.h"
#include "render/labels/PointPictures.h"
#include "render/painter/ChordOrder.h"
#include "render/painter/LineStyle.h"
#include "render/painter/FrameContext.h"
#include "render/painter/LineEnd.h"
#include "render/painter/PoiDisplayFilter.h"
#include "render/style/StyleLookups.h"
#include "render/view/MapView.h"
#include "skin/SkinStyle.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace os {
class Canvas;
class Bitmap;
}

namespace render {

// The screen record a painter draws for: width and height in pixels, and a word that is
// carried along unread.
struct ScreenRecord {
    int32_t width = 0;
    int32_t height = 0;
    uint32_t extra = 0;
};

// The application's map-orientation setting as the painter reads it: its value (0 the
// centred orientation) and a re-read of the setting once per frame.
class MapOrientationSource {
public:
    virtual ~MapOrientationSource();
    virtual uint32_t value() const = 0;
    virtual void reload() = 0;
};

// A line whose direction arrows are drawn after everything else: its points in the plane
// or the map pool.
struct DeferredLineRecord {
    int32_t planeIndex = -1;
    int32_t mapIndex = -1;
    uint32_t count = 0;
    int32_t halfWidth = 0;
    uint32_t arrowColour = 0;
    uint32_t arrowOutlineColour = 0;
};

// An area waiting for its outline after the area pass.
struct DeferredArea {
    uint32_t firstPoint = 0;
    uint32_t count = 0;
    uint16_t type = 0;
    uint8_t isRect = 0;
};

// The adaptive detail record: the smoothed frame time, the level (2 full, 0 lowest) and
// each level's {low, high} thresholds in ms.
struct AdaptiveDetail {
    uint32_t smoothedMs = 0;
    int32_t level = 2;
    uint32_t thresholds[3][2] = {{120, 0xFFFFFFFFu}, {290, 450}, {0, 360}};
};

// The drawing context of a map display. One frame runs from beginFrame to endFrame; the
// maps draw in passes 2 (areas), 1 (lines) and 0 (points) through the entries, asking the
// visibility and hiding tests first. Buffers stay from frame to frame.
class MapPainter final : public ::MapPainter, private ::MapPainterView {
public:
    static constexpr uint32_t outsidePasses = 3;
    static constexpr uint32_t bucketCount = 14;

    // The filter, when given, becomes the painter's.
    MapPainter(const ScreenRecord& screen, MapOrientationSource* orientation, PoiDisplayFilter* filter);
    ~MapPainter() override;
    MapPainter(const MapPainter&) = delete;
    MapPainter& operator=(const MapPainter&) = delete;

    // Starts a frame: the frame context (its pools hold every point of the frame) must
    // outlive endFrame.
    void beginFrame(FrameContext& frame, os::Canvas* canvas, const MapView& view, const os::RefPtr<SkinStyle>& style,
                    const ScreenRecord& screen);
    // The atlas's restart of a frame's collection: the visible area again, lists and
    // counters cleared.
    void beginFrame() override { prepare(); }
    void prepare();
    void drawMap() override;
    void endFrame();
    void setMeridianSplit(const gfx::Rect& first, const gfx::Rect& second);
    // Restores a saved split flag; the two parts stay as they were set.
    uint8_t meridianSplit() const override { return m_meridianSplit; }
    void setMeridianSplit(uint8_t value) override { m_meridianSplit = value; }
    void clearMeridianSplit() override { m_meridianSplit = 0; }
    void setScreenArea(const ScreenRecord& screen);
    // The screen record, without touching the view.
    void setScreenRecord(const ScreenRecord& screen);
    void setScreenArea(int32_t width, int32_t height, uint32_t word) override
    {
        setScreenArea(ScreenRecord{width, height, word});
    }
    void setAdaptiveDetail(bool enabled) { adaptiveDetailEnabled = enabled ? 1 : 0; }
    void updateDetail(uint32_t frameMs);
    // Takes the filter; handing over the filter already held keeps it.
    void setPoiFilter(PoiDisplayFilter* filter);
    void setChainMode();
    void endChain();
    // Draws the layers and the deferred arrows, then empties the style's layer lists.
    void drawQueuedObjects();
    void drawQueuedObjectsV19();
    void drawPendingLines();
    void drawDeferredLineRecords();
    void resetDeferredAreas();
    // A map's coverage outline filled as the background area.
    void fillCoverageArea(const gfx::Point* points, uint32_t count);
    // Files a frame polyline in its class bucket and, in the tilted view, its ends in the
    // junction table.
    void fileLine(const os::RefPtr<StyledPolyline>& line);
    void drawLine(StyledPolyline& line);
    void drawJunctions();
    void drawJunctionPair(LineEnd& first, LineEnd& second);
    void drawBuckets();
    // The patches filed under the 13 height layers.
    bool addLayerItem(int32_t z, const LayerItem& item);
    const os::Vector<LayerItem>& layerPatches(int32_t layer) const { return m_layerPatches[layer]; }
    // Draws the height layers (lines and patches, with walls and shadows in the tilted view)
    // and empties the line levels.
    void drawLayers();
    void drawPatch(const LayerItem& item, int32_t layer);
    void resetStyleLayers();
    uint32_t deferredLineRecordCount() const { return m_deferredLineRecords.size(); }
    uint32_t bucketSize(uint32_t bucket) const { return bucket < bucketCount ? m_lineBuckets[bucket].size() : 0; }

    // The overlay pass over the finished map (render/overlays/): track, jams, route line,
    // manoeuvre arrows and, in the tilted view, the cursor's layer; it empties the point
    // pools at its end.
    void drawOverlays(bool withJams, bool withRoute, bool withTrack);
    void drawJamsOverlay();
    void drawRecentTrack();
    void drawRouteLine();
    // Draws one piece of the route with its route type and drops the reference.
    void drawRoutePiece(os::RefPtr<StyledPolyline> piece);
    void drawManoeuvreArrows();
    // The application's screen size for the overlays' visible rectangles.
    ScreenSize overlayScreenSize() const;

    // The maps draw for a globe at the globe's levels.
    bool isPlainTopDown() const override { return !m_view.isGlobe(); }
    bool isLineTypeHidden(uint16_t type) const override;
    bool placesLineLabel(uint16_t type, uint8_t roadClass, const gfx::Rect& bounds) const override;
    bool isFullDetail() const { return !adaptiveDetailEnabled || detail.level == 2; }
    bool showsPoiType(uint16_t type) const;
    bool showsPoiLabel(uint16_t type) const;
    // Between beginFrame and endFrame.
    bool isFrameActive() const { return m_frame != nullptr; }
    uint32_t msSinceFrameStart() const;
    // The frame's point pools; only between beginFrame and endFrame.
    PointPools& pointPools() override { return m_frame->pools(); }
    PointPools& pools() const { return m_frame->pools(); }

    // Label forwards.
    void resetLabels();
    gfx::Rect attachLabelPlacer();
    void drawSelectedLabel();
    void placeLabels();
    void drawPlainLabels();
    // The label cells over canvas pixels other than the empty value, the canvas holding one
    // pixel per cellSize screen pixels.
    void blockLabelsUnderBitmap(const os::Canvas& cells, uint32_t empty, int32_t cellSize, uint32_t flag) override;
    void freeLabelsUnderBitmap(const os::Canvas& cells, uint32_t empty, int32_t cellSize, uint32_t flag) override;
    // A free text beside a point; the text must live until the labels are drawn.
    void addTextLabel(int32_t x, int32_t y, const char16_t* text, uint32_t textValue);
    uint32_t labelCount() const;
    const LabelRecord* labelAt(uint32_t i) const;
    void clearSelectedLabel();
    bool selectedLabelRect(gfx::Rect& out) const;

    // Points and taps.
    // Selects an object for the callout, with the rectangle of its drawn icon when it has one.
    void selectObject(uint16_t type, const gfx::Point& mapPoint, uint8_t level, const os::String& name);
    // The object whose icon lies under a tap at the screen point.
    bool findIconAt(const gfx::Point& point, uint16_t& type, gfx::Point& mapPoint, uint8_t& level) const;
    // Keeps label texts off a drawn line of map points.
    void blockLabelsUnderLine(const gfx::MapPoint* points, uint32_t n, int32_t width);
    // Keeps labels off a screen box: a control drawn over the map. After attachLabelPlacer.
    void blockLabelsUnderBox(const gfx::Rect& box);
    // Half the side of the square a tap covers: 2 x the style's UI scale.
    static int32_t tapHalfSize();

    void afterPass() override;
    void flushObjects() override;

    // The state the maps read and the atlas changes for a while.
    const ::MapPainterView* view() const override { return this; }
    const gfx::Rect& visibleRect() const override { return m_visibleRect; }
    const MapPainterSettings& settings() const override { return m_settings; }
    // What the painter's owner sets for the frames: filters, style background and scale.
    MapPainterSettings& mutableSettings() { return m_settings; }
    uint32_t pass() const override { return m_pass; }
    uint32_t passCounter() const override { return m_passCounter; }
    int32_t screenWidth() const override { return screenArea.width; }
    int32_t screenHeight() const override { return screenArea.height; }
    uint32_t screenWord() const override { return screenArea.extra; }
    uint8_t backgroundMode() const override { return m_backgroundMode; }
    void setBackgroundMode(uint8_t mode) override { m_backgroundMode = mode; }
    uint8_t reducedAreas() const override { return m_reducedAreas; }
    void setReducedAreas(uint8_t value) override { m_reducedAreas = value; }
    const PointBufferList* clipPolygons() const override { return m_clipPolygons; }
    void setClipPolygons(const PointBufferList* polygons) override { m_clipPolygons = polygons; }

    // The map's entries.
    void setPass(uint32_t pass, uint32_t counter) override;
    void flushDeferredAreas() override;
    gfx::Point viewCenter() const override;
    bool isRectVisible(const gfx::Rect& rect) const override;
    bool isPointVisible(const gfx::Point& point) const override;
    bool isPointTypeShown(uint16_t type) const override { return showsPoiType(type); }
    void addPoint(uint16_t type, const gfx::Point& point, const char16_t* label, const LabelResult* result,
                  uint32_t nameRef, Map* map, uint32_t flag) override;
    void addLine(uint16_t type, uint8_t roadClass, const gfx::Point* points, uint32_t count, const gfx::Rect& bounds,
                 uint32_t direction, const LabelCodes& codes, const char16_t* label, const LabelResult* result,
                 uint32_t nameRef, Map* map) override;
    void addArea(uint16_t type, const gfx::Point* points, uint32_t count, const gfx::Rect& bounds,
                 const char16_t* label, const LabelResult* result, uint32_t nameRef, Map* map,
                 bool parallelogram) override;
    void addLineObject(os::RefPtr<StyledPolyline> line, const gfx::Rect& bounds, const LabelCodes& codes,
                       const char16_t* label, const LabelResult* result, uint32_t nameRef, Map* map) override;
    void appendPendingLine(os::RefPtr<StyledPolyline> line) override;
    void drawLineObject(const StyledPolyline& line) override;
    void fillPolygon(const gfx::Point* points, uint32_t count) override;
    void fillAreaPolygon(const CoverageRaster& raster, const gfx::Point* points, uint32_t count, uint32_t colour,
                         uint32_t flags) override;
    bool objectStyleWidth(uint16_t type, uint8_t roadClass, uint32_t& width) const override;

    const MapView& mapView() const { return m_view; }
    SkinStyle* style() const { return m_style.get(); }
    os::Canvas* canvas() const override { return m_canvas; }
    const gfx::Point* screenQuad() const { return m_screenQuad; }
    uint32_t pendingLineCount() const { return m_pendingLines.size(); }
    uint32_t deferredAreaCount() const { return m_deferredAreas.size(); }
    uint32_t pointBufferSize() const { return m_pointBuffer.size(); }

    ScreenRecord screenArea;
    os::OwnedPtr<LevelBuckets> lineLevels;
    uint8_t adaptiveDetailEnabled = 0;
    AdaptiveDetail detail;
    uint8_t chainMode = 0;
    uint32_t frameStartTick = 0;
    uint8_t centred = 1;
    os::OwnedPtr<LabelPlacer> labelPlacer;
    // Where the point icons come from; none draws no icons.
    const PointPictureSource* pointPictures = nullptr;
    // The icons drawn by the last label placement, in drawing order, and their count.
    os::Vector<IconHit> iconHits;
    uint32_t drawnIcons = 0;
    MapOrientationSource* orientationOption = nullptr;
    uint8_t hideRoads = 0;
    gfx::Rect meridianParts[2];
    os::OwnedPtr<JunctionTable> junctions;
    uint32_t maxDeferredAreaPoints = 0;

private:
    // What the maps read of the view.
    int32_t tilt() const override { return m_view.tilt; }
    uint32_t levelIndex() const override { return uint32_t(m_view.level); }
    uint32_t scaleValue() const override;
    uint32_t levelForScale(uint32_t scale) const override;
    uint32_t scaleOfLevel(uint32_t level) const override;
    uint32_t levelToFit(const gfx::Rect& rect, const gfx::Point& centre) const override;
    bool isCoarseLevel(uint32_t level) const override;
    gfx::Rect visibleMapRect(uint32_t option) const override;
    int32_t pixelsToMapUnits(int32_t pixels) const override;
    bool shiftEdge(const gfx::Point& a, const gfx::Point& b, int32_t distance, gfx::Point out[2]) const override;
    bool shiftEdge3D(const Point3D& a, const Point3D& b, int32_t distance, Point3D out[2]) const override;
    void mitreVertex(const gfx::Point points[3], int32_t distance, gfx::Point& out) const override;
    void mitreVertex3D(const Point3D points[3], int32_t distance, Point3D& out) const override;
    uint32_t projectPoints(const gfx::Point* points, uint32_t count, gfx::Point* out,
                           uint32_t capacity) const override;

    void updateVisibleArea();
    void findUprightQuad();
    // isPointInConvexPolygon and convexPolygonTouchesRect for the screen quad.
    bool quadHolds(const gfx::Point& point) const;
    bool quadTouches(const gfx::Rect& rect) const;
    void releasePendingLines();
    // Drops every line, end and patch that refers to the frame's pools.
    void releaseFrameLines();
    // The line when it can be drawn in this frame: a range of at least one point, all in
    // the frame's pools; null otherwise.
    bool isFrameLine(const StyledPolyline& line) const;
    // A copy of a line with its points copied within the frame's pools.
    os::RefPtr<StyledPolyline> copyLine(const StyledPolyline& line) const;
    bool isSplitByHeight() const;
    // Whether a line of the bounds is large enough on screen for addLine to label it.
    bool isLongEnoughToLabel(const gfx::Rect& bounds) const;
    // A line (or the piece of a chain that holds its end) with the line style of its type
    // and class, the caps given.
    void drawInStyle(StyledPolyline& drawn, const uint8_t caps[2], bool split);
    void drawLinePieces(StyledPolyline::PointRange& range, LineStyle& style, int32_t kind, bool arrows);
    // The canvas's mask mode around one line's drawing: set and cleared for a masked line,
    // or, while drawBuckets holds it, changed only between lines of different kinds.
    void beginLineMask(bool maskMode);
    void endLineMask(bool maskMode);
    bool fileInLevels(StyledPolyline::PointRange& range, int32_t kind, bool arrows, LineStyle& style);
    void fileLevelPiece(int32_t layer, LineStyle& style, bool isLast, const gfx::MapPoint* points, uint32_t count,
                        int32_t kind, bool arrows);
    void deferArrows(const StyledPolyline::PointRange& range, const LineStyle& style);
    int32_t endWidth(const StyledPolyline& line) const;
    int32_t endRank(const StyledPolyline& line) const;
    void drawJunctionNode(os::Vector<LineEnd>& ends);
    void drawLayerLines(int32_t layer);
    void drawLayerOtherLines(int32_t layer);
    void drawLayerShadedLines(int32_t layer);
    void drawManoeuvreLayer(int32_t layer);
    void drawPatches(int32_t layer, bool route);
    void drawBridgeShadows();
    void drawTunnelWalls();
    void drawTunnelLineWalls(const gfx::MapPoint* points, int32_t count, int32_t width, bool oneSided);
    void drawLayerStep(int32_t layer, int32_t hookLayer);
    // The label style of lines of the type and class, as lineLabelStyle gives it. The
    // answer holds for the frame's style at one zoom: a town frame asks it for 12,000
    // labelled lines of about ten pairs, so the style is asked once a pair.
    bool lineLabelStyleOf(uint16_t type, uint8_t kind, LabelStyle& out);
    void forgetLineLabelStyles();

    struct LineLabelAnswer {
        uint32_t key = 0xFFFFFFFF;
        uint32_t zoom = 0;
        bool found = false;
        LabelStyle style;
    };
    // The look-up that fills an answer: apart, so that a kept answer is read without a
    // call or saved registers.
    bool answerLineLabelStyle(LineLabelAnswer& answer, uint16_t type, uint8_t kind, LabelStyle& out);

    FrameContext* m_frame = nullptr;
    os::Canvas* m_canvas = nullptr;
    MapView m_view;
    gfx::Rect m_visibleRect;
    MapPainterSettings m_settings;
    uint32_t m_pass = 0;
    uint32_t m_passCounter = 0;
    uint8_t m_meridianSplit = 0;
    uint8_t m_backgroundMode = 0;
    uint8_t m_reducedAreas = 0;
    const PointBufferList* m_clipPolygons = nullptr;
    gfx::Point m_screenQuad[4] = {};
    // The screen quad's edges when each is level or upright (a view neither tilted nor
    // turned off the right angles), folded into bounds: its tests then take one compare a
    // side instead of two wide products an edge. A point is held when it lies within the
    // hold bounds; a rectangle touches when its far sides pass the touch bounds.
    struct UprightQuad {
        int64_t holdMinX = INT64_MIN;
        int64_t holdMaxX = INT64_MAX;
        int64_t holdMinY = INT64_MIN;
        int64_t holdMaxY = INT64_MAX;
        int64_t touchMaxXAbove = INT64_MIN;
        int64_t touchMinXBelow = INT64_MAX;
        int64_t touchMaxYAbove = INT64_MIN;
        int64_t touchMinYBelow = INT64_MAX;
    };
    UprightQuad m_uprightQuad;
    bool m_quadUpright = false;
    os::RefPtr<SkinStyle> m_style;
    LineLabelAnswer m_lineLabels[16];
    os::Vector<gfx::Point> m_pointBuffer;
    os::Vector<DeferredArea> m_deferredAreas;
    os::Vector<gfx::Point> m_deferredAreaPoints;
    os::OwnedPtr<PoiDisplayFilter> m_poiFilter;
    os::Vector<os::RefPtr<StyledPolyline>> m_lineBuckets[bucketCount];
    // The chord keys of a flat frame's bucketed lines, in the buckets' order, taken when a
    // line is filed and its points are at hand: the sort then need not visit the lines.
    // Only a tilted frame moves a filed line's ends (at its junctions) before drawing it.
    os::Vector<LineChordKey> m_lineChordKeys[bucketCount];
    // A bucket's lines by direction (their chord keys and places), kept for the next sort.
    ChordOrder m_bucketOrder;
    os::Vector<os::RefPtr<StyledPolyline>> m_pendingLines;
    os::Vector<DeferredLineRecord> m_deferredLineRecords;
    os::Vector<LayerItem> m_layerPatches[SkinStyle::layerCount];
    LineEnd m_chainEnd;
    uint8_t m_chainVariants[2] = {};
    // While drawBuckets draws: the mask mode is held between lines, and whether it is on.
    bool m_holdsLineMask = false;
    bool m_lineMaskOn = false;
};

}  // namespace render
