/*
 * Lets tests run map drawing code without a renderer, by writing down the calls it makes and
 * answering its geometry questions with plain arithmetic. Map code asks the view for scales,
 * shifted edges and screen positions, then hands its objects to the painter, which appends them to
 * one list in order of arrival. Polygon fills are also drawn into a canvas when there is one. They
 * are scaled by the size given to setScreenArea, so that call has to come before a fill that
 * should leave pixels.
 */
#pragma once

#include "gfx/Canvas.h"
#include "map/MapPainter.h"
#include "map/StyledPolyline.h"

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace maptest {

// A flat test view: a fixed number of map units per pixel, shifts perpendicular to each
// segment (to the left of its direction for a positive distance), mitres at the bisector.
class FlatView : public MapPainterView {
public:
    int32_t tilt() const override { return tiltValue; }
    uint32_t levelIndex() const override { return level; }
    uint32_t scaleValue() const override { return scale; }
    // A level is the scale plus 100, and scaleOfLevel takes the 100 off again: scale 30 is level
    // 130. The default level 3 and scale 20 below are independent values and don't follow this
    // mapping.
    uint32_t levelForScale(uint32_t value) const override { return 100 + value; }
    bool isCoarseLevel(uint32_t l) const override { return l > 6; }
    gfx::Rect visibleMapRect(uint32_t) const override { return visible; }
    // Zero and negative widths give 1 map unit, not one pixel's worth, so they never become an
    // empty distance: with the default 10 units a pixel, 0 gives 1 and 1 gives 10.
    int32_t pixelsToMapUnits(int32_t pixels) const override { return pixels < 1 ? 1 : pixels * unitsPerPixel; }
    // Moves both ends by d times the segment's unit normal. From (0, 0) to (10, 0) the normal is
    // (0, 1), so d = 3 gives (0, 3) and (10, 3). A segment without length has no normal: the
    // answer is false and out is left as it was.
    bool shiftEdge(const gfx::Point& a, const gfx::Point& b, int32_t d, gfx::Point out[2]) const override
    {
        double nx = 0;
        double ny = 0;
        if (!normal(a.x, a.y, b.x, b.y, nx, ny))
            return false;
        out[0] = {int32_t(std::lround(a.x + nx * d)), int32_t(std::lround(a.y + ny * d))};
        out[1] = {int32_t(std::lround(b.x + nx * d)), int32_t(std::lround(b.y + ny * d))};
        return true;
    }
    // The shift happens in the x, y plane alone; each end keeps its own z.
    bool shiftEdge3D(const Point3D& a, const Point3D& b, int32_t d, Point3D out[2]) const override
    {
        gfx::Point o[2];
        if (!shiftEdge({a.x, a.y}, {b.x, b.y}, d, o))
            return false;
        out[0] = {o[0].x, o[0].y, a.z};
        out[1] = {o[1].x, o[1].y, b.z};
        return true;
    }
    // The sum of the two unit normals points along the bisector. Dividing it by its dot product
    // with the first normal stretches it until it lies d away from both lines. For (0, 0), (10,
    // 0), (10, 10) and d = 2 the normals are (0, 1) and (-1, 0), the sum is (-1, 1), the dot
    // product 1 and the result (8, 2).
    void mitreVertex(const gfx::Point p[3], int32_t d, gfx::Point& out) const override
    {
        double n1x = 0, n1y = 0, n2x = 0, n2y = 0;
        // The return values can be ignored because a segment without length leaves its normal at
        // (0, 0). If that is the second segment, the first normal alone decides; if it is the
        // first, the dot product is 0 and the vertex stays at p[1].
        normal(p[0].x, p[0].y, p[1].x, p[1].y, n1x, n1y);
        normal(p[1].x, p[1].y, p[2].x, p[2].y, n2x, n2y);
        double mx = n1x + n2x;
        double my = n1y + n2y;
        const double dot = mx * n1x + my * n1y;
        // When the line doubles back on itself the normals cancel and the division would blow up,
        // so the vertex is shifted by the first normal instead.
        if (std::fabs(dot) < 1e-9) {
            mx = n1x;
            my = n1y;
        } else {
            mx /= dot;
            my /= dot;
        }
        out = {int32_t(std::lround(p[1].x + mx * d)), int32_t(std::lround(p[1].y + my * d))};
    }
    void mitreVertex3D(const Point3D p[3], int32_t d, Point3D& out) const override
    {
        const gfx::Point q[3] = {{p[0].x, p[0].y}, {p[1].x, p[1].y}, {p[2].x, p[2].y}};
        gfx::Point o;
        mitreVertex(q, d, o);
        // The height comes from the middle point, the one being moved.
        out = {o.x, o.y, p[1].z};
    }

    // With a viewport centred on centre, unitsPerPixel map units a pixel, y up; pixel
    // (0, 0) is the top left corner of the viewport.
    gfx::Rect viewportMapRect(int32_t width, int32_t height) const
    {
        // With followViewport off the size is ignored and the fixed rectangle is returned.
        if (!followViewport)
            return visible;
        // Computed in 64 bits so that width times unitsPerPixel can't overflow. A width of 200 at
        // 10 units a pixel gives 1000 to each side of the centre.
        const int64_t hw = int64_t(width) * unitsPerPixel / 2;
        const int64_t hh = int64_t(height) * unitsPerPixel / 2;
        return {int32_t(centre.x - hw), int32_t(centre.y - hh), int32_t(centre.x + hw), int32_t(centre.y + hh)};
    }
    int32_t horizonRow() const override { return horizon; }
    // Stops at the smaller of count and capacity and returns how many points were written. Points
    // outside the viewport are projected like the others, so results can be negative or beyond the
    // screen size.
    uint32_t projectPoints(const gfx::Point* points, uint32_t count, gfx::Point* out, uint32_t capacity) const override
    {
        uint32_t n = 0;
        for (uint32_t i = 0; i < count && n < capacity; ++i)
            out[n++] = toScreen(points[i]);
        return n;
    }
    uint32_t scaleOfLevel(uint32_t l) const override { return l - 100; }
    // The rectangle and point play no part: a test chooses the answer through fitScale, whose
    // default 30 gives level 130.
    uint32_t levelToFit(const gfx::Rect&, const gfx::Point&) const override { return levelForScale(fitScale); }
    // Screen pixel of a map point in the current viewport.
    gfx::Point toScreen(const gfx::Point& p) const
    {
        // The top edge is the largest y, since map y grows upwards while pixel rows grow
        // downwards. A 100 by 100 viewport centred on (0, 0) at 10 units a pixel has left -500 and
        // top 500, which puts (0, 0) at pixel (50, 50).
        const double left = double(centre.x) - double(viewportWidth) * unitsPerPixel / 2;
        const double top = double(centre.y) + double(viewportHeight) * unitsPerPixel / 2;
        // Floor, not truncation, keeps points just outside the left or top edge off pixel 0: half
        // a pixel to the left becomes -1.
        return {int32_t(std::floor((p.x - left) / unitsPerPixel)), int32_t(std::floor((top - p.y) / unitsPerPixel))};
    }

    int32_t tiltValue = topDownTilt;
    uint32_t level = 3;
    uint32_t scale = 20;
    int32_t unitsPerPixel = 10;
    gfx::Rect visible{-1000000, -1000000, 1000000, 1000000};
    bool followViewport = false;
    gfx::Point centre;
    int32_t viewportWidth = 0;
    int32_t viewportHeight = 0;
    int32_t horizon = 0;
    uint32_t fitScale = 30;

private:
    // Gives the unit normal to the left of the direction, (-dy, dx) over the length. The inputs
    // are whole map coordinates, so the length is exactly 0 just when the points coincide; nx and
    // ny are then not written, which mitreVertex relies on.
    static bool normal(double ax, double ay, double bx, double by, double& nx, double& ny)
    {
        const double dx = bx - ax;
        const double dy = by - ay;
        const double length = std::sqrt(dx * dx + dy * dy);
        if (length == 0)
            return false;
        nx = -dy / length;
        ny = dx / length;
        return true;
    }
};

// Records every call of a map in order: the entry, the pass, type, class, points,
// rectangle, label and flags.
class RecordingPainter : public MapPainter {
public:
    // The meaning of type and flags depends on the entry. For the polygon fills type is the
    // colour, for setScreenArea the two are width and height, for the label bitmaps type is the
    // cell size, and for setPass flags is the counter.
    struct Call {
        std::string entry;
        uint32_t pass = 0;
        uint32_t type = 0;
        uint32_t roadClass = 0;
        std::vector<RoadElement::Point3D> points;
        gfx::Rect rect;
        std::u16string label;
        uint32_t flags = 0;
    };

    // Points at this object's own member, so a memberwise copy of the painter would still refer to
    // the view of its source.
    RecordingPainter() { currentView = &flat; }

    // The painter's state, as the renderer's painter holds it; tests set it directly.
    const MapPainterView* view() const override { return currentView; }
    const gfx::Rect& visibleRect() const override { return visible; }
    const MapPainterSettings& settings() const override { return options; }
    os::Canvas* canvas() const override { return frameCanvas; }
    uint32_t pass() const override { return currentPass; }
    uint32_t passCounter() const override { return currentCounter; }
    int32_t screenWidth() const override { return screen[0]; }
    int32_t screenHeight() const override { return screen[1]; }
    uint32_t screenWord() const override { return uint32_t(screen[2]); }
    uint8_t meridianSplit() const override { return split; }
    uint8_t backgroundMode() const override { return mode; }
    void setBackgroundMode(uint8_t value) override { mode = value; }
    uint8_t reducedAreas() const override { return reduced; }
    void setReducedAreas(uint8_t value) override { reduced = value; }
    const PointBufferList* clipPolygons() const override { return clips; }
    void setClipPolygons(const PointBufferList* polygons) override { clips = polygons; }

    void setPass(uint32_t p, uint32_t counter) override
    {
        // Set before recording, so the setPass entry already carries the new pass.
        currentPass = p;
        currentCounter = counter;
        record("setPass", 0, counter);
    }
    void flushDeferredAreas() override { record("flushDeferredAreas", 0, 0); }
    gfx::Point viewCenter() const override { return centre; }
    bool isRectVisible(const gfx::Rect& r) const override
    {
        // Edges count as inside: a rectangle that only touches the visible one is visible. This
        // also lets isPointVisible pass a point as a rectangle without extent.
        return r.maxX >= visible.minX && r.minX <= visible.maxX && r.maxY >= visible.minY && r.minY <= visible.maxY;
    }
    bool isPointVisible(const gfx::Point& p) const override { return isRectVisible({p.x, p.y, p.x, p.y}); }
    bool isPointTypeShown(uint16_t) const override { return true; }
    // Like the renderer's painter, labels only lines of some extent: bounds at least this
    // wide or high in map units (0 labels every line).
    bool isLineTypeHidden(uint16_t) const override { return false; }
    bool placesLineLabel(uint16_t, uint8_t, const gfx::Rect& bounds) const override
    {
        return bounds.width() >= shortestLabelledLine || bounds.height() >= shortestLabelledLine;
    }
    void addPoint(uint16_t type, const gfx::Point& point, const char16_t* label, const LabelResult*, uint32_t, Map*,
        uint32_t flag) override
    {
        Call& c = record("addPoint", type, flag);
        c.points.push_back({point.x, point.y, 0});
        // A null label is stored as an empty string, so the two can't be told apart in the
        // recorded call.
        c.label = label ? label : u"";
    }
    void addLine(uint16_t type, uint8_t cls, const gfx::Point* points, uint32_t count, const gfx::Rect& bounds,
        uint32_t direction, const LabelCodes&, const char16_t* label, const LabelResult*, uint32_t, Map*) override
    {
        Call& c = record("addLine", type, direction);
        c.roadClass = cls;
        for (uint32_t i = 0; i < count; ++i)
            c.points.push_back({points[i].x, points[i].y, 0});
        c.rect = bounds;
        c.label = label ? label : u"";
    }
    void addArea(uint16_t type, const gfx::Point* points, uint32_t count, const gfx::Rect& bounds,
        const char16_t* label, const LabelResult*, uint32_t, Map*, bool parallelogram) override
    {
        Call& c = record("addArea", type, parallelogram);
        for (uint32_t i = 0; i < count; ++i)
            c.points.push_back({points[i].x, points[i].y, 0});
        c.rect = bounds;
        c.label = label ? label : u"";
    }
    PointPools& pointPools() override { return pools; }
    void addLineObject(os::RefPtr<StyledPolyline> line, const gfx::Rect& bounds, const LabelCodes&,
        const char16_t* label, const LabelResult*, uint32_t, Map*) override
    {
        Call& c = recordLine("addLineObject", *line);
        c.rect = bounds;
        c.label = label ? label : u"";
    }
    void appendPendingLine(os::RefPtr<StyledPolyline> line) override { recordLine("appendPendingLine", *line); }
    void drawLineObject(const StyledPolyline& line) override { recordLine("drawLineObject", line); }
    void fillAreaPolygon(const CoverageRaster& raster, const gfx::Point* points, uint32_t count, uint32_t colour,
        uint32_t flags) override
    {
        Call& c = record("fillAreaPolygon", colour, flags);
        for (uint32_t i = 0; i < count; ++i)
            c.points.push_back({points[i].x, points[i].y, 0});
        // The recorded points stay in map units, while the fill needs screen pixels. The
        // projection goes through flat even when currentView is set to another view.
        std::vector<gfx::Point> onScreen(count);
        flat.projectPoints(points, count, onScreen.data(), count);
        rasterise(raster.cells, onScreen.data(), count, colour);
    }
    bool objectStyleWidth(uint16_t type, uint8_t cls, uint32_t& width) const override
    {
        // The class takes the low 8 bits and the type the bits above: type 0x12 with class 3 is
        // looked up as 0x1203. For an unknown key width is left unchanged.
        auto it = styles.find(uint32_t(type) << 8 | cls);
        if (it == styles.end())
            return false;
        width = it->second;
        return true;
    }

    // The atlas entries: recorded; coverage fills go into the raster handed in, scaled
    // from the viewport to the raster's size (a cell a pixel), background fills into the
    // frame's canvas.
    void setScreenArea(int32_t width, int32_t height, uint32_t word) override
    {
        // toScreen reads the size from flat and rasterise reads it from screen, so both copies are
        // set together; otherwise fills would be projected and scaled for different sizes.
        flat.viewportWidth = width;
        flat.viewportHeight = height;
        screen[0] = width;
        screen[1] = height;
        screen[2] = int32_t(word);
        // Without a view the old rectangle stays, because viewportMapRect dereferences
        // currentView.
        if (currentView)
            visible = viewportMapRect(width, height);
        Call& c = record("setScreenArea", uint32_t(width), uint32_t(height));
        c.rect = visible;
    }
    void beginFrame() override
    {
        // Worked out again from the stored size, so a centre or scale changed since setScreenArea
        // takes effect. It also replaces a rectangle that a test put into visible directly.
        if (currentView)
            visible = viewportMapRect(screen[0], screen[1]);
        record("beginFrame", 0, 0);
    }
    void fillPolygon(const gfx::Point* points, uint32_t count) override
    {
        // These points are taken as screen pixels already and are not projected, unlike those of
        // fillAreaPolygon.
        Call& c = record("fillPolygon", options.backgroundColour, 0);
        for (uint32_t i = 0; i < count; ++i)
            c.points.push_back({points[i].x, points[i].y, 0});
        rasterise(frameCanvas, points, count, options.backgroundColour);
    }
    void drawMap() override { record("drawMap", 0, 0); }
    void afterPass() override { record("afterPass", 0, 0); }
    void flushObjects() override { record("flushObjects", 0, 0); }
    void blockLabelsUnderBitmap(const os::Canvas& cells, uint32_t empty, int32_t cellSize, uint32_t flag) override
    {
        Call& c = record("blockLabels", uint32_t(cellSize), flag);
        // The size here is counted in cells, not pixels; cellSize is kept in the type field.
        c.rect = {0, 0, cells.width(), cells.height()};
        c.points = cellsOtherThan(cells, empty);
    }
    void freeLabelsUnderBitmap(const os::Canvas& cells, uint32_t empty, int32_t cellSize, uint32_t flag) override
    {
        Call& c = record("freeLabels", uint32_t(cellSize), flag);
        c.rect = {0, 0, cells.width(), cells.height()};
        c.points = cellsOtherThan(cells, empty);
    }
    void setMeridianSplit(uint8_t value) override
    {
        split = value;
        record("setMeridianSplit", value, 0);
    }
    void clearMeridianSplit() override
    {
        split = 0;
        record("clearMeridianSplit", 0, 0);
    }
    // The calls of one entry.
    std::vector<const Call*> callsOf(const std::string& entry) const
    {
        // The pointers lead into calls itself, so they hold only until the next call is recorded
        // or the list is changed.
        std::vector<const Call*> out;
        for (const Call& c : calls) {
            if (c.entry == entry)
                out.push_back(&c);
        }
        return out;
    }

    void rasterise(os::Canvas* target, const gfx::Point* points, uint32_t count, uint32_t colour) const
    {
        // A missing canvas is allowed and simply leaves the call recorded without pixels. The size
        // checks also prevent a division by zero below when no screen area has been set.
        if (!target || count < 3 || screen[0] <= 0 || screen[1] <= 0)
            return;
        std::vector<gfx::Point> scaled(count);
        for (uint32_t i = 0; i < count; ++i) {
            // Multiplied in 64 bits before dividing, to keep precision and avoid overflow: x = 50
            // on a screen 200 wide lands at 25 in a canvas 100 wide.
            scaled[i] = {int32_t(int64_t(points[i].x) * target->width() / screen[0]),
                int32_t(int64_t(points[i].y) * target->height() / screen[1])};
        }
        target->fillPolygonConverted(scaled.data(), int32_t(count), colour);
    }
    // Lists the cells row by row from y = 0, each as its column, its row and, in z, its value. The
    // value is cast to a signed number, so 0xFFFFFFFF reads as -1.
    static std::vector<RoadElement::Point3D> cellsOtherThan(const os::Canvas& cells, uint32_t empty)
    {
        std::vector<RoadElement::Point3D> out;
        for (int32_t y = 0; y < cells.height(); ++y) {
            const uint32_t* row = cells.row(y);
            // A row that comes back null is skipped as a whole.
            for (int32_t x = 0; row && x < cells.width(); ++x) {
                if (row[x] != empty)
                    out.push_back({x, y, int32_t(row[x])});
            }
        }
        return out;
    }

    // The returned reference points into the vector, so the caller must finish filling it in
    // before anything else is recorded: a later push_back may move the entries.
    Call& record(const char* entry, uint32_t type, uint32_t flags)
    {
        calls.push_back(Call{entry, currentPass, type, 0, {}, {}, {}, flags});
        return calls.back();
    }
    Call& recordLine(const char* entry, const StyledPolyline& line)
    {
        Call& c = record(entry, line.objectType, line.flags);
        c.roadClass = line.roadClass;
        // A line without a range is still recorded, with no points.
        if (line.range)
            line.range->copyPoints(c.points);
        return c;
    }

    FlatView flat;
    // The pools of the recorded frame; a test empties them between frames.
    PointPools pools;
    const MapPainterView* currentView = nullptr;

private:
    // A flat view's viewport; another view's whole visible rectangle.
    gfx::Rect viewportMapRect(int32_t width, int32_t height) const
    {
        if (const auto* flatView = dynamic_cast<const FlatView*>(currentView))
            return flatView->viewportMapRect(width, height);
        // currentView must not be null here; setScreenArea and beginFrame check it before calling.
        return currentView->visibleMapRect(0);
    }

public:
    gfx::Rect visible;
    MapPainterSettings options;
    os::Canvas* frameCanvas = nullptr;
    uint32_t currentPass = 0;
    uint32_t currentCounter = 0;
    // Width, height and word of the screen area.
    int32_t screen[3] = {};
    uint8_t split = 0;
    uint8_t mode = 0;
    uint8_t reduced = 0;
    const PointBufferList* clips = nullptr;
    // Answered by viewCenter and separate from flat.centre, which drives the projection; changing
    // one doesn't move the other.
    gfx::Point centre;
    int32_t shortestLabelledLine = 0;
    // Style widths by type << 8 | class.
    std::map<uint32_t, uint32_t> styles;
    // Nothing here empties the list, not even beginFrame, so calls of successive frames pile up
    // until a test clears it.
    std::vector<Call> calls;
};

}
