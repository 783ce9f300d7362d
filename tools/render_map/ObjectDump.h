#pragma once

#include "map/MapPainter.h"
#include "map/StyledPolyline.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace rendermap {

// One call a map made of the painter: its name, the pass, its numbers by name, its points
// (x, y, z in map units; screen pixels for fillAreaPolygon and fillPolygon) and its label.
struct DumpedCall {
    std::string call;
    uint32_t pass = 0;
    std::vector<std::pair<const char*, int64_t>> numbers;
    std::vector<gfx::MapPoint> points;
    std::u16string label;
    bool hasLabel = false;

    // The number of that name, or fallback.
    int64_t number(const char* key, int64_t fallback = -1) const;
};

// A painter that keeps every call a map makes and hands the call on to the painter that
// draws. The state the maps read and change is the drawing painter's: those calls are
// handed on unrecorded.
class ObjectDump final : public MapPainter {
public:
    explicit ObjectDump(MapPainter& target);

    const std::vector<DumpedCall>& calls() const { return m_calls; }
    // The calls as a JSON array, one object a line.
    std::string json() const;

    const MapPainterView* view() const override { return m_target.view(); }
    const gfx::Rect& visibleRect() const override { return m_target.visibleRect(); }
    const MapPainterSettings& settings() const override { return m_target.settings(); }
    os::Canvas* canvas() const override { return m_target.canvas(); }
    uint32_t pass() const override { return m_target.pass(); }
    uint32_t passCounter() const override { return m_target.passCounter(); }
    int32_t screenWidth() const override { return m_target.screenWidth(); }
    int32_t screenHeight() const override { return m_target.screenHeight(); }
    uint32_t screenWord() const override { return m_target.screenWord(); }
    uint8_t meridianSplit() const override { return m_target.meridianSplit(); }
    uint8_t backgroundMode() const override { return m_target.backgroundMode(); }
    void setBackgroundMode(uint8_t mode) override { m_target.setBackgroundMode(mode); }
    uint8_t reducedAreas() const override { return m_target.reducedAreas(); }
    void setReducedAreas(uint8_t value) override { m_target.setReducedAreas(value); }
    const PointBufferList* clipPolygons() const override { return m_target.clipPolygons(); }
    void setClipPolygons(const PointBufferList* polygons) override { m_target.setClipPolygons(polygons); }

    void setPass(uint32_t pass, uint32_t counter) override;
    void flushDeferredAreas() override;
    gfx::Point viewCenter() const override;
    bool isRectVisible(const gfx::Rect& rect) const override;
    bool isPointVisible(const gfx::Point& point) const override;
    bool isPointTypeShown(uint16_t type) const override;
    void addPoint(uint16_t type, const gfx::Point& point, const char16_t* label, const LabelResult* result,
        uint32_t nameRef, Map* map, uint32_t flag) override;
    void addLine(uint16_t type, uint8_t roadClass, const gfx::Point* points, uint32_t count, const gfx::Rect& bounds,
        uint32_t direction, const LabelCodes& codes, const char16_t* label, const LabelResult* result,
        uint32_t nameRef, Map* map) override;
    void addArea(uint16_t type, const gfx::Point* points, uint32_t count, const gfx::Rect& bounds,
        const char16_t* label, const LabelResult* result, uint32_t nameRef, Map* map, bool parallelogram) override;
    void addLineObject(os::RefPtr<StyledPolyline> line, const gfx::Rect& bounds, const LabelCodes& codes, const char16_t* label,
        const LabelResult* result, uint32_t nameRef, Map* map) override;
    void appendPendingLine(os::RefPtr<StyledPolyline> line) override;
    PointPools& pointPools() override { return m_target.pointPools(); }
    void drawLineObject(const StyledPolyline& line) override;
    void fillAreaPolygon(const CoverageRaster& raster, const gfx::Point* points, uint32_t count, uint32_t colour,
        uint32_t flags) override;
    bool objectStyleWidth(uint16_t type, uint8_t roadClass, uint32_t& width) const override;
    bool isPlainTopDown() const override;
    bool hasPointStyle(uint16_t type) const override;
    bool isLineTypeHidden(uint16_t type) const override;
    // True: the maps compose every line's label, so that the dump holds them all.
    bool placesLineLabel(uint16_t, uint8_t, const gfx::Rect&) const override { return true; }
    bool isRectLargeEnough(const gfx::Rect& rect, int32_t pixels) const override;
    void setScreenArea(int32_t width, int32_t height, uint32_t word) override;
    void beginFrame() override;
    void fillPolygon(const gfx::Point* points, uint32_t count) override;
    void drawMap() override;
    void afterPass() override;
    void flushObjects() override;
    void flushObjectsWithPending() override;
    bool jamsAllowed() const override;
    void blockLabelsUnderBitmap(const os::Canvas& cells, uint32_t empty, int32_t cellSize, uint32_t flag) override;
    void freeLabelsUnderBitmap(const os::Canvas& cells, uint32_t empty, int32_t cellSize, uint32_t flag) override;
    void setMeridianSplit(uint8_t value) override;
    void clearMeridianSplit() override;

private:
    // Runs a call on the target.
    template <typename Call>
    auto forward(Call call) const
    {
        return call(m_target);
    }

    DumpedCall& begin(const char* call);
    static void points(DumpedCall& call, const gfx::Point* points, uint32_t count);
    static void text(DumpedCall& call, const char16_t* label);
    static void line(DumpedCall& call, const StyledPolyline& line);

    MapPainter& m_target;
    std::vector<DumpedCall> m_calls;
};

// Appends the text as a JSON string in UTF-8; lone surrogates become U+FFFD.
void appendJsonText(std::string& out, const std::u16string& value);

}  // namespace rendermap
