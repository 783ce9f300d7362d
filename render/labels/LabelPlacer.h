#pragma once

#include "gfx/geometry/BresenhamStepper.h"
#include "gfx/geometry/Point.h"
#include "gfx/geometry/Rect.h"
#include "map/LabelResult.h"
#include "os/core/OwnedPtr.h"
#include "os/core/Relocatable.h"
#include "os/core/String.h"
#include "os/core/Vector.h"
#include "render/labels/AreaLabels.h"
#include "render/labels/LabelGrid.h"
#include "render/labels/RoadNameCollection.h"
#include "render/labels/RoadNames.h"
#include "render/style/StyleLookups.h"
#include "render/view/MapView.h"

#include <cstdint>

class Font;
class Map;
class SkinStyle;

namespace os {
class Bitmap;
class Canvas;
}

namespace render {

class MapPainter;

enum LabelKind : uint32_t {
    pointLabel = 0,
    roadNumberLabel = 1,
    areaLabel = 2,
    textLabel = 3,
};

// The text details of a line's label, as Map::objectLabel fills them.
using LabelTextInfo = LabelResult;

// One label of the frame. objectId is -1 once the label has lost its text place; text
// labels keep their caller's text in text, the others a copy of the name they came with.
struct LabelRecord {
    static constexpr uint16_t placedFlag = 0x8000;
    static constexpr uint16_t overlapFlag = 0x4000;
    static constexpr uint16_t heightMask = 0x3FFF;
    static constexpr uint32_t noObject = 0xFFFFFFFF;

    uint32_t kind = pointLabel;
    uint16_t type = 0;
    uint16_t rank = 0xFFFF;
    Map* map = nullptr;
    uint32_t objectId = noObject;
    int16_t screenX = -1;
    int16_t screenY = -1;
    int32_t mapX = 0;
    int32_t mapY = 0;
    uint32_t colour = 0;
    uint32_t colour2 = 0;
    Font* font = nullptr;
    int16_t textWidth = 0;
    uint16_t flags = 0;
    int16_t textX = 0;
    int16_t textY = -1;
    int16_t iconOffset = 0;
    os::String text;
    LabelTextInfo textInfo;

    bool placed() const { return flags & placedFlag; }
    bool overlap() const { return flags & overlapFlag; }
    bool hasObject() const { return objectId != noObject; }
    int32_t textHeight() const { return flags & heightMask; }
};

// A name drawn in this frame, so that the same object is not named twice close together.
// Maps number their objects each from their own ids: an object is its map and its id.
struct DrawnLabel {
    const Map* map = nullptr;
    uint32_t objectId = 0;
    uint32_t kind = 0;
    int32_t x = 0;
    int32_t y = 0;
};

// A drawn point icon, kept for taps.
struct IconHit {
    uint16_t type = 0;
    int32_t mapX = 0;
    int32_t mapY = 0;
    uint8_t level = 0;
    gfx::Rect rect;
};

// The joined road of a prepared road-name label.
struct RoadPath {
    uint32_t objectId = 0;
    os::Vector<gfx::Point> points;
};

// A road name as drawn: its label and the stretch of path its glyphs cover, left to right;
// the glyphs' centre line lies centreOffset pixels left of it.
struct PlacedRoadLabel {
    uint32_t labelIndex = 0;
    int32_t centreOffset = 0;
    os::Vector<gfx::Point> path;
};

// A segment of the strip beside a road, or a free piece of one. origin0/origin1 index the
// road points the segment starts and ends at.
struct StripSegment {
    int32_t x0 = 0;
    int32_t y0 = 0;
    uint32_t origin0 = 0;
    int32_t x1 = 0;
    int32_t y1 = 0;
    uint32_t origin1 = 0;
    uint16_t length = 0;
    uint32_t ordinal = 0;
    uint8_t startsInside = 0;
    uint8_t endsInside = 0;
};

// Contiguous free pieces first..last and their summed length.
struct FreeRun {
    uint32_t first = 0;
    uint32_t last = 0;
    uint32_t length = 0;
};

// Walks the cells of a line of a given width: each centre-line cell with its cross-section,
// preceded by the gap cells when the centre line arrived diagonally.
struct ThickLineWalk {
    ThickLineWalk() = default;
    ThickLineWalk(const ThickLineWalk&) = delete;
    ThickLineWalk& operator=(const ThickLineWalk&) = delete;

    void init(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t width);
    bool next();
    gfx::Point cell() const;
    void release();

    os::Vector<gfx::Point> cross;
    os::Vector<gfx::Point> gaps;
    uint32_t m = 0;
    uint32_t k = 0;
    int32_t baseX = 0;
    int32_t baseY = 0;
    uint32_t index = 0;
    uint8_t phase = 0;
    gfx::BresenhamStepper stepper;
};

class LabelPlacer;

// Follows the strip walk column by column and cuts the strip where its state changes.
class StripCellVisitor {
public:
    explicit StripCellVisitor(LabelPlacer& placer);
    virtual ~StripCellVisitor();
    virtual bool visit(int32_t cellX, int32_t cellY, int32_t centreX, int32_t centreY, uint32_t* cell);

    LabelPlacer& placer;
    int32_t lastX = -1;
    int32_t lastY = -1;
    uint8_t columnOccupied = 0;
    uint8_t first = 1;
    uint32_t halfCellWidth = 0;
    uint32_t halfCellHeight = 0;
};

// Simplifies a joined road path and drops its slight counterclockwise kinks.
void prepareRoadPath(PathPoints& path);
// The segments of the line at distance d on the left of the path (at most its first 2048
// points); false when the path has no segment of non-zero length.
bool buildOffsetStrip(const PathPoints& path, os::Vector<StripSegment>& strip, int32_t d);
// Inserts where the line through a towards b crosses R between from and to; index gets the
// point at the cut. true when a point was inserted.
bool cutPolylineAtLine(os::Vector<gfx::Point>& polyline, uint32_t from, uint32_t to, const gfx::Point& a,
                       const gfx::Point& b, uint32_t& index);
int32_t pointLineDistanceSquared(const gfx::Point& p, const gfx::Point& a, const gfx::Point& b);
// A proper crossing of two segments, or a shared end point.
bool segmentsTouch(const gfx::Point& a0, const gfx::Point& a1, const gfx::Point& b0, const gfx::Point& b1);
void reversePoints(os::Vector<gfx::Point>& points);

// A road name collected for a label, made into its record once every piece of the frame is
// in: most names of a town frame are refused then, on their road's length, and never need a
// record. The text is measured when the name is collected, while it is at hand.
struct PendingRoadName {
    Map* map = nullptr;
    // The collected name.
    uint32_t name = 0;
    uint16_t type = 0;
    uint16_t lineClass = 0;
    uint16_t textWidth = 0;
    uint16_t textHeight = 0;
    LabelStyle style;
};

// The road-name class buckets.
struct LineClassBucket {
    uint32_t start = 0;
    uint32_t count = 0;
    uint32_t cursor = 0;
};

// The map's label placer: decides which labels of a frame appear and where, so that icons
// and texts never overlap each other, the drawn road lines or the selected object's callout.
// The screen is cut into text cells of half font 1's line height and icon cells twice that;
// every placement tests the cells under a box and takes them; the smaller rank wins and
// ties keep the earlier label. The selection survives frames; everything else lives for one.
class LabelPlacer {
public:
    static constexpr uint32_t classCount = 20;
    static constexpr uint16_t noSelection = 0xFFFF;
    static constexpr uint16_t lowestRank = 0xFFFF;
    // Modes of markCellsFromMask.
    static constexpr int32_t freeMode = -1;
    static constexpr int32_t blockMode = -2;

    LabelPlacer();
    ~LabelPlacer();
    LabelPlacer(const LabelPlacer&) = delete;
    LabelPlacer& operator=(const LabelPlacer&) = delete;

    // Frame. beginFrame empties every list and store and sizes both grids from font 1's
    // line height (read as 2 when below 2, so that cells are never empty); without a style
    // the last line height stays.
    void beginFrame(const ScreenSize& screen, const SkinStyle* style);
    void beginFrame(const ScreenSize& screen, int32_t lineHeight);
    void setScreen(MapPainter* painter);
    void finishFrame(MapPainter& painter);
    void drawSelectedOnly(MapPainter& painter);

    // Occupancy, in screen pixels.
    bool tryOccupy(uint32_t textValue, uint32_t index, int32_t w, int32_t h, int32_t x, int32_t y, uint16_t rank,
                   bool occupy, bool& free);
    bool tryOccupyIcon(const gfx::Rect& box, uint32_t index, uint16_t rank, bool& displaced);
    // Texts and icons keep clear of each other, in the text grid's finer cells: an icon is
    // not drawn where a placed text or road name lies under its picture (textUnderIcon), and
    // a drawn icon takes the text cells under its picture (blockTextUnderIcon), which no
    // text takes while the icon stays placed. A nameless icon (its own name found no place)
    // gives way to a later name of a better rank and is then not drawn.
    bool textUnderIcon(const gfx::Rect& iconBox);
    void blockTextUnderIcon(const gfx::Rect& iconBox, uint32_t index);
    static void toCellRange(gfx::Rect& box, int32_t cellWidth, int32_t cellHeight, int32_t cols, int32_t rows);
    void markCellsFromMask(const os::Bitmap& mask, uint32_t keyColour, int32_t divisor, bool offset, int32_t mode);
    void blockPolyline(const gfx::Point* points, uint32_t count, int32_t lineWidth);
    // Keeps every label, text and icon, off a screen box (the controls drawn over the map).
    void blockBox(const gfx::Rect& box);
    bool occupySegment(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t index, bool isRoadName);
    bool boxFitsCentred(int32_t cx, int32_t cy, int32_t w, int32_t h, const ScreenSize& screen);
    bool isDrawnNearby(const Map* map, uint32_t objectId, int32_t x, int32_t y) const;
    void addDrawn(const Map* map, uint32_t objectId, int32_t x, int32_t y, uint32_t kind);

    // Points, road numbers and free texts.
    void addPointLabel(MapPainter& painter, Map* map, uint16_t type, const char16_t* name, uint32_t textValue,
                       uint32_t objectId, const gfx::Point& mapPoint, uint16_t rank, const LabelStyle& labelStyle,
                       bool useAlternate, const ScreenSize& screen);
    // The text geometry beside an icon: anchor (x centre, y the text's bottom), gap, text
    // size and the fit flags (bit 0 right, bit 1 left); false when the icon is below the
    // screen.
    bool textBesideIcon(const gfx::Rect& iconBox, const ScreenSize& screen, const char16_t* text, Font* font,
                        gfx::Point& anchor, int32_t& gap, gfx::Point& textSize, uint32_t& fits) const;
    void addLineLabel(const MapView& view, Map* map, uint16_t type, uint32_t lineClass, const LabelTextInfo& info,
                      uint32_t objectId, uint32_t textValue, const gfx::Point* points, uint32_t count,
                      const gfx::Rect& mapRect, const LabelStyle* labelStyle, const char16_t* text);
    void addRoadNumberLabel(const MapView& view, Map* map, uint16_t type, uint32_t lineClass, const LabelTextInfo& info,
                            uint32_t objectId, uint32_t textValue, const gfx::Point* points, uint32_t count,
                            const gfx::Rect& mapRect, const LabelStyle* labelStyle, const char16_t* text);
    // Places a free text beside a point at once; the text must live until the labels are
    // drawn.
    void addTextLabel(int32_t x, int32_t y, const char16_t* text, uint32_t textValue);
    void drawPointTexts(MapPainter& painter);
    void placeRoadNumbers(MapPainter& painter);
    void drawIcons(MapPainter& painter);
    void drawTextLabels(MapPainter& painter);
    void drawRoadNumberBox(MapPainter& painter, const char16_t* text, const LabelTextInfo& info,
                           const LabelRecord& record, int32_t x, int32_t y);

    // Road names.
    void addRoadNameLabel(Map* map, uint16_t type, uint32_t lineClass, uint32_t objectId, const gfx::Point* points,
                          uint32_t count, const char16_t* text, const LabelStyle* style);
    // Makes the records of the names pending, then orders all records by class.
    void sortLineLabels();
    void placeRoadNames();
    // The road's piece clipped to the screen and filed under its name; true when the name is
    // new.
    bool collectRoadPiece(const gfx::Point* points, uint32_t count, const Map* map, uint32_t objectId,
                          const char16_t* text);
    bool addRoadPiece(const gfx::Point* points, uint32_t count, const Map* map, uint32_t objectId,
                      const char16_t* text);
    // Most pieces of a town frame are two different points on the screen: clipping would
    // only copy them and simplifying leaves two points alone, so they are filed as they came.
    bool isWholeTwoPointPiece(const gfx::Point* points, uint32_t count) const
    {
        return count == 2 && points && !(points[0] == points[1]) && gfx::Rect::containsHalfOpen(screen, points[0]) &&
               gfx::Rect::containsHalfOpen(screen, points[1]);
    }
    // As collectRoadPiece: the index of the name when it is new, else RoadNameCollection::none.
    uint32_t collectNewRoadName(const gfx::Point* points, uint32_t count, const Map* map, uint32_t objectId,
                                const char16_t* text);
    // The group of the object's first name, built from its pieces on the first look-up;
    // null when the object has no name in this frame.
    RoadNameGroup* findRoadGroup(const Map* map, uint32_t objectId);
    // Joins the label's road, builds the strip beside it and finds its free stretches; true
    // when some stretch is free.
    bool prepareRoadLabel(uint32_t index);
    // Whether every path through the pieces of the name is too short for a text of the
    // width: the placement's first test, on the bound of the pieces' span (the chord of a
    // path through the pieces is at most its length, which is at most the sum of the
    // pieces' |dx| + |dy|).
    bool roadNameTooShort(uint32_t name, uint32_t textWidth) const
    {
        const uint64_t span = roadNames.name(name).spanBound;
        return span < (uint64_t(1) << 31) && int64_t(span * span) < int64_t(textWidth) * textWidth / 32;
    }
    // Gives each pending name whose road might be long enough a record, in the order the
    // names came.
    void makePendingLineLabels();
    void findFreeStretches(uint32_t index);
    // Visits the cells of a line width cells thick; cells outside the grid are stepped over.
    bool walkThickLine(LabelGrid& grid, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t width,
                       StripCellVisitor& visitor);
    // Cuts the current strip segment at a pixel point; false when the cut is refused.
    bool recordGridRun(int32_t x, int32_t y);
    // Fits and draws one road name; false when it does not fit or nothing was drawn.
    bool placeRoadLabel(uint32_t index, LineLabelRecord& record);
    bool fitRoadLabel(uint32_t index);
    uint32_t windowLength(uint32_t first, uint32_t last) const;
    bool drawRoadLabel(os::Canvas* canvas, const char16_t* text, uint32_t length, const LineLabelRecord& record,
                       uint32_t index, int32_t startOffset);

    // Areas.
    void addAreaLabel(const MapView& view, Map* map, uint16_t type, uint32_t textValue, uint32_t objectId,
                      const gfx::Point* points, uint32_t count, bool isParallelogram, const LabelStyle& areaStyle,
                      const ScreenSize& screen, const char16_t* text);
    void placeAreaLabels(MapPainter& painter);

    // The selected object's callout.
    void select(uint16_t type, const gfx::Point& mapPoint, uint8_t level, const gfx::Rect& iconRect,
                const os::String& name);
    void clearSelection() { selectedType = noSelection; }
    bool selectedIconRect(gfx::Rect& out) const;
    bool hitSelected(const gfx::Rect& rect, uint16_t& type, gfx::Point& mapPoint, uint8_t& level) const;
    bool isSelectedObject(uint16_t type, const gfx::Point& mapPoint, const char16_t* name);
    void reserveSelected(MapPainter& painter, bool keepOverlap);
    void drawSelectedIcon(MapPainter& painter);
    void drawSelectedName(MapPainter& painter);
    bool hasSelection() const { return selectedType != noSelection; }

    // Reading the frame's state.
    uint32_t cellState(uint32_t column, uint32_t row) const;
    uint32_t iconCellState(uint32_t column, uint32_t row) const;
    uint32_t cellWord(uint32_t column, uint32_t row) const { return textGrid.at(column, row); }
    const os::Vector<LabelRecord>& records() const { return labels; }
    const os::Vector<LineLabelRecord>& lineRecords() const { return lineLabels; }
    const os::Vector<uint32_t>& lineOrder() const { return lineLabelOrder; }
    const LineClassBucket& bucket(uint32_t b) const { return buckets[b]; }
    const os::Vector<DrawnLabel>& drawnLabels() const { return drawn; }
    const AreaLabelStore& areaStore() const { return areaPieces; }
    // The (object, name) pairs collected so far, and the groups built for them.
    uint32_t roadNameCount() const { return roadNames.size(); }
    uint32_t builtRoadGroupCount() const { return roadGroups.size(); }
    // The key comparisons the frame's road-name look-ups made so far.
    uint64_t roadGroupComparisons() const { return m_roadGroupComparisons; }

    os::Vector<LabelRecord> labels;
    os::Vector<LineLabelRecord> lineLabels;
    os::Vector<PendingRoadName> pendingRoadNames;
    os::Vector<uint32_t> lineLabelOrder;
    LineClassBucket buckets[classCount];
    uint32_t marginX = 0;
    uint32_t marginY = 0;
    uint32_t cols = 0;
    uint32_t rows = 0;
    uint32_t cellWidth = 1;
    uint32_t cellHeight = 1;
    LabelGrid textGrid;
    gfx::Rect exclusion{1, 1, 0, 0};
    uint32_t iconCellWidth = 2;
    uint32_t iconCellHeight = 2;
    uint32_t iconCols = 0;
    uint32_t iconRows = 0;
    LabelGrid iconGrid;

    os::String selectedName;
    uint16_t selectedType = noSelection;
    int32_t selectedX = 0;
    int32_t selectedY = 0;
    gfx::Rect searchRect;
    uint8_t selectedLevel = 0;
    int32_t selectedScreenX = 0;
    int32_t selectedScreenY = 0;
    int32_t nameX = 0;
    int32_t nameY = -1;
    uint8_t shown = 0;
    gfx::Rect iconRect;
    uint8_t overlapped = 0;
    uint8_t alsoListed = 0;
    int16_t nameOffset = 0;

    MapPainter* painter = nullptr;
    os::Vector<DrawnLabel> drawn;
    gfx::Rect screen;
    AreaLabelStore areaPieces;
    // The frame's road names with their pieces, and the groups built for the names that
    // some label looked at.
    RoadNameCollection roadNames;
    os::Vector<os::OwnedPtr<RoadNameGroup>> roadGroups;
    // The groups of earlier frames, reset for reuse, and the clipped piece being filed.
    os::Vector<os::OwnedPtr<RoadNameGroup>> spareRoadGroups;
    os::Vector<gfx::Point> roadPieceScratch;
    uint32_t lineLabelCount = 0;
    bool firstPass = false;
    os::Vector<gfx::Point> points;
    os::Vector<uint32_t> lengths;

    // Road-name paths of the frame and the scratch data of the label being placed. The
    // first usedRoadPaths entries are this frame's; the rest keep their storage for the
    // next frames.
    os::Vector<RoadPath> roadPaths;
    uint32_t usedRoadPaths = 0;
    PathPoints workPath;
    os::Vector<StripSegment> strip;
    os::Vector<StripSegment> freePieces;
    os::Vector<FreeRun> freeRuns;
    uint32_t runStart = 0;
    uint32_t runLength = 0;
    int32_t cutX = 0;
    int32_t cutY = 0;
    int32_t cutPosition = -1;
    uint32_t cutSegment = 0;
    uint8_t stretchOccupied = 0;
    PathPoints labelPath;
    int32_t labelPathLength = 0;
    // The paths the frame's road names were drawn along, in drawing order.
    os::Vector<PlacedRoadLabel> placedRoadLabels;

private:
    friend class OccupyCellVisitor;

    bool hasExclusion() const { return !exclusion.isInverted(); }
    bool hitsExclusion(const gfx::Rect& box) const
    {
        return hasExclusion() && gfx::Rect::intersectsInclusive(exclusion, box);
    }
    LabelRecord* recordAt(uint32_t word);
    // Gives the free cells of the grid under a pixel box, and those of records no longer
    // placed, to the record.
    void markGridUnder(LabelGrid& grid, uint32_t cw, uint32_t ch, const gfx::Rect& box, uint32_t state, uint32_t index);
    void loseText(uint32_t word);
    // A point whose name found no place keeps its icon only until a name of a better rank
    // needs the text cells under it; the icon is then not drawn.
    static bool iconYieldsToText(const LabelRecord& holder, uint16_t rank);
    bool hasRoomForRecord() const { return labels.size() < cellword::largestIndex; }
    uint32_t clipRoadToScreen(const gfx::Point* points, uint32_t count, os::Vector<gfx::Point>& out) const;
    // The label text of a record: asked of its map again, else the copy it came with.
    bool recordText(const LabelRecord& record, uint32_t objectKind, char16_t* out, uint32_t room,
                    LabelTextInfo* info) const;
    void drawIconAt(MapPainter& painter, const LabelRecord& record);
    // The group of a collected name, built on the first call.
    RoadNameGroup* roadGroupOf(uint32_t name);

    const SkinStyle* m_style = nullptr;
    int32_t m_lineHeight = 0;
    uint64_t m_roadGroupComparisons = 0;
    os::Vector<AreaPiece*> m_pieceScratch;
};

// The rank of a point type: its place in the fixed list of 207 types, 0xFFFF when absent.
uint16_t pointTypePriority(uint16_t type);

}  // namespace render

template <>
struct os::IsRelocatable<render::LabelRecord> : std::true_type {};
template <>
struct os::IsRelocatable<render::RoadPath> : std::true_type {};
template <>
struct os::IsRelocatable<render::PlacedRoadLabel> : std::true_type {};
