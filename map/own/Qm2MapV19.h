#pragma once

#include "map/own/LevelTree.h"
#include "map/own/Qm2MapV18Tiled.h"

// Own maps of format version 19 in the plain form: objects in level trees.
class Qm2MapV19 : public Qm2MapV18Tiled {
public:
    explicit Qm2MapV19(const MapLocation& location);

    void drawPass(MapPainter& painter, OnlineDataLayer* traffic, uint32_t extra) override;
    bool drawBackground(MapPainter& painter, const CoverageRaster& raster, uint32_t colour) override;
    void backgroundPolygons(MapPainter& painter, gfx::Rect& bounds, PointBufferList& polygons) override;
    MapInfoSource* createInfoSource() override;
    ObjectHitList* findObjectsNear(uint8_t viewLevel, bool finest, int32_t x, int32_t y, float radiusMetres,
        const ObjectTypeSet& types, const char16_t* nameFilter, Progress* progress) override;
    ObjectIterator* createObjectIterator(uint32_t level, const gfx::Rect& rect) override;
    void loadLevelTable(uint32_t tableOffset, uint32_t levelCount) override;
    uint64_t cellOfRecord(uint64_t recordPosition, uint32_t& level) override;
    // The kind is the root index: 0 points, 1 lines, 2 areas, 3 parallelograms; the
    // rectangle is the leaf's in tree coordinates.
    bool locateRecord(uint64_t recordPosition, uint32_t& kind, uint32_t& level, gfx::Rect& leaf,
        uint64_t& end) override;
    bool streetPolyline(uint32_t count, uint32_t bitWidth, os::BitReader& reader, os::Vector<gfx::Point>& points,
        FoundObject& scratch) override;

    // The level for the painter's view, -1 when the map is not in view or has no levels;
    // published as the drawn level.
    int32_t chooseLevel(MapPainter& painter);
    const os::Vector<LevelRecord>& levels() const { return m_levels; }

protected:
    // The word the level trees keep.
    uint32_t m_levelWord = 0;

private:
    os::Vector<LevelRecord> m_levels;
};
