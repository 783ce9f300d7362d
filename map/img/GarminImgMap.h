#pragma once

#include "gfx/geometry/Point.h"
#include "gfx/geometry/Rect.h"
#include "map/Map.h"
#include "map/ObjectHitList.h"
#include "map/qtx/PlainMap.h"

#include <cstdint>
#include <memory>
#include <vector>

// One subdivision of the TRE table: where its objects lie in the RGN data area and the
// rectangle it covers.
struct ImgSubdivision {
    // The kinds of objects in the order their parts follow each other.
    enum Kind : uint32_t { points = 0, shortPoints = 1, lines = 2, areas = 3 };
    static constexpr uint32_t absent = 0xFFFFFFFF;

    uint32_t rgnOffset = 0;
    uint8_t contentFlags = 0;
    uint16_t halfWidth = 0;
    uint16_t halfHeight = 0;
    uint32_t centreX = 0;
    uint32_t centreY = 0;
    gfx::Rect rect;
    uint32_t level = 0;
    uint32_t shift = 0;
    // Byte positions in the RGN data area per kind; start absent when the kind is missing.
    uint32_t start[4] = {absent, absent, absent, absent};
    uint32_t length[4] = {absent, absent, absent, absent};

    bool has(uint32_t kind) const { return start[kind] != absent; }
};

// A map in the IMG format of other map makers: the whole file is held in memory and the
// TRE, RGN, LBL and NET sub-files of its first map are read in place. The map has no road
// graph and no search index; it draws its objects, labels them and finds points near a
// place. Every table and record is checked against the image before it is read.
class GarminImgMap : public PlainMap {
public:
    explicit GarminImgMap(const MapLocation& location);
    ~GarminImgMap() override;

    // Opening and description.
    bool open(uint32_t sectionMask) override;
    bool loadSections(uint32_t) override { return false; }
    void describe(LanguageTextList& titles, LanguageTextList& seconds, LanguageTextList& thirds) override;
    void dataDate(uint16_t& year, uint8_t& month, uint8_t& day) override;

    // Drawing and labels.
    void drawPass(MapPainter& painter, OnlineDataLayer* traffic, uint32_t extra) override;
    int32_t objectLabel(uint32_t viewLevel, uint32_t objectKind, uint16_t type, uint32_t labelPosition,
        char16_t* label, LabelResult& result, LabelContext* context) override;
    bool drawsAsOnePass() override { return false; }
    bool drawBackground(MapPainter&, const CoverageRaster&, uint32_t) override { return false; }

    ObjectHitList* findObjectsNear(uint8_t viewLevel, bool finest, int32_t x, int32_t y, float radiusMetres,
        const ObjectTypeSet& types, const char16_t* nameFilter, Progress* progress) override;

    // The label at the position: up to 63 characters and a terminating 0 into out (64
    // characters); answers the number of characters.
    uint32_t decodeLabel(uint32_t position, char16_t* out) const;

    // The road-graph operations are the plain map's: there is no road graph.

    // What the tests and the hit list read of the tables.
    uint32_t levelCount() const { return m_levelCount; }
    uint8_t levelBits(uint32_t level) const;
    uint8_t levelByte(uint32_t level) const;
    const std::vector<ImgSubdivision>& subdivisions() const { return m_subdivisions; }
    uint32_t codePage() const { return m_codePage; }
    uint32_t labelEncoding() const { return m_labelEncoding; }
    uint32_t labelShift() const { return m_labelShift; }
    bool hasNet() const { return m_netData != 0; }
    // The level drawn and searched at the detail bits (see the level choice).
    uint32_t chooseLevel(uint32_t bits) const;

    // The image: the whole file, unmasked, and its size.
    const uint8_t* image() const { return m_image; }
    uint32_t imageSize() const { return m_imageSize; }

    // One point or short point as the walks decode it.
    struct PointRecord {
        uint16_t typeCode = 0;
        uint32_t label = 0;
        gfx::Point point;
        uint32_t size = 0;
    };
    // The point record at the position of the RGN data area in the part ending at end;
    // false when it does not fit.
    bool readPoint(uint32_t position, uint32_t end, bool shortPoint, const ImgSubdivision& subdivision,
        PointRecord& out) const;
    // The label position of a point record, through the point-information records when
    // bit 22 is set; false when that record lies outside them.
    bool pointLabel(uint32_t reference, uint32_t& position) const;

private:
    // One line or area record.
    struct PolyRecord {
        uint8_t type = 0;
        uint32_t reference = 0;
        bool direction = false;
        bool extraBits = false;
        int32_t x0 = 0;
        int32_t y0 = 0;
        uint32_t streamStart = 0;
        uint32_t streamLength = 0;
        uint8_t streamHeader = 0;
        uint32_t size = 0;
    };
    bool readPoly(uint32_t position, uint32_t end, bool line, const ImgSubdivision& subdivision,
        PolyRecord& out) const;
    // The label position of a line or area: through the NET road record with bit 23.
    bool polyLabel(uint32_t reference, uint32_t& position) const;
    // decodeLabel and the map's label rules into text (64 characters); answers the length.
    uint32_t composeLabel(uint32_t viewLevel, uint32_t kind, uint16_t type, uint32_t position, char16_t* text) const;
    bool subdivisionDrawn(const MapPainter& painter, const ImgSubdivision& subdivision, uint32_t level,
        uint32_t kind, int32_t minimumPixels) const;
    void drawPolys(MapPainter& painter, const ImgSubdivision& subdivision, bool lines);
    void drawPoints(MapPainter& painter, const ImgSubdivision& subdivision, bool shortPoints);

    // Opening steps.
    void readImage();
    bool readDirectory(uint32_t blockSize, uint32_t dataOffset);
    void readTre();
    void readSubdivisionTable(uint64_t position, uint32_t size, uint64_t sixteenByteRecords, uint32_t lastCount);
    void readRgn();
    void findSections();
    bool readLbl();
    void readNet();

    uint32_t u8(uint64_t at) const { return m_image[at]; }
    uint32_t u16(uint64_t at) const { return m_image[at] | uint32_t(m_image[at + 1]) << 8; }
    uint32_t u24(uint64_t at) const { return u16(at) | uint32_t(m_image[at + 2]) << 16; }
    uint32_t u32(uint64_t at) const { return u24(at) | uint32_t(m_image[at + 3]) << 24; }
    // Whether count bytes from at lie inside the image.
    bool inImage(uint64_t at, uint64_t count) const { return at <= m_imageSize && count <= m_imageSize - at; }
    // A table of a sub-file: the position (signed, from the sub-file start) and size stored
    // at the header offset; throws, naming the table, when it lies outside the image.
    uint64_t tablePosition(uint64_t subfile, uint32_t headerOffset, uint64_t size, const char16_t* table) const;

    bool m_loaded = false;
    std::unique_ptr<uint32_t[]> m_imageBuffer;
    const uint8_t* m_image = nullptr;
    uint32_t m_imageSize = 0;

    // Sub-file starts, 0 when missing (a sub-file never starts at byte 0).
    uint64_t m_rgn = 0;
    uint64_t m_tre = 0;
    uint64_t m_lbl = 0;
    uint64_t m_net = 0;

    uint32_t m_levelCount = 0;
    uint64_t m_levels = 0;
    uint32_t m_subdivisionCount = 0;
    std::vector<ImgSubdivision> m_subdivisions;
    uint64_t m_copyrights = 0;
    uint32_t m_copyrightCount = 0;
    uint64_t m_rgnData = 0;
    uint32_t m_rgnDataLength = 0;
    uint32_t m_codePage = 0;
    uint32_t m_labelEncoding = 0;
    uint32_t m_labelShift = 0;
    uint64_t m_labelData = 0;
    uint32_t m_labelDataLength = 0;
    // The point-information records (0 when there are none) and their size.
    uint64_t m_poiData = 0;
    uint32_t m_poiSize = 0;
    // The NET road records (0 when there are none) and the rest of the image from there.
    uint64_t m_netData = 0;
    uint32_t m_netShift = 0;
};

// The points of a line or area stream, as map points (x << 7, y << 7) from the first
// point (x0, y0) in 24-bit units; writes at most max and answers how many were written.
uint32_t decodeImgPolyline(const uint8_t* stream, uint32_t length, uint32_t shift, uint8_t header, bool extraBits,
    int32_t x0, int32_t y0, gfx::Point* out, uint32_t max);

// The points found near a place on an IMG map. It reads the map's image, so it lives no
// longer than the map.
class GarminImgHitList : public ObjectHitList {
public:
    struct Hit {
        uint32_t subdivision;
        // The record's position in the RGN data area and its kind (0 points, 1 short points).
        uint32_t record;
        uint32_t kind;
    };

    GarminImgHitList(GarminImgMap& map, std::vector<Hit> hits);

    uint32_t count() const override { return uint32_t(m_hits.size()); }
    bool item(uint32_t index, FoundObject& out, uint32_t flags) override;
    void setReferencePoint(const gfx::Point& point) override { m_reference = point; }
    // The reader takes the points' names only: no detail texts.
    ObjectTextList* itemTexts(const FoundObject&) override { return nullptr; }
    // A hit is a point: its one point.
    uint32_t itemPoints(const FoundObject& object, gfx::Point* out, uint32_t max) override;
    // The search near a point takes no name fragment.
    const os::Vector<char16_t>* nextCharacters() const override { return nullptr; }

    const std::vector<Hit>& hits() const { return m_hits; }

private:
    GarminImgMap& m_map;
    std::vector<Hit> m_hits;
    gfx::Point m_reference;
};
