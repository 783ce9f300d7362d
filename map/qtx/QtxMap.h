#pragma once

#include "map/MapFormatRegistry.h"
#include "map/MapPainter.h"
#include "map/qtx/PlainMap.h"

#include <cstdint>

namespace os {
class Canvas;
}

// Recognises a globe picture file by its 208-byte header: "GQTx", version 1, a stored
// file size within the stream, ordered y bounds and a zero layered-map word.
class QtxMapDetector : public MapFormatDetector {
public:
    bool probe(os::InputStream* stream) override;
};

// The globe picture: a 208-byte header in the own-map layout followed by one BMP or PNG
// image of the six cube faces, three faces wide and two high. In the globe projection the
// visible hemisphere is painted pixel by pixel; a flat view is filled with the background.
class QtxMap : public PlainMap {
public:
    static constexpr uint32_t headerSize = 208;
    static constexpr uint32_t magicValue = 0x78545147;  // "GQTx"

    // Free physical memory in bytes; the texture is loaded smaller when it is low.
    using MemoryProbe = uint64_t (*)();

    explicit QtxMap(const MapLocation& location);
    ~QtxMap() override;

    bool open(uint32_t sectionMask) override;
    bool loadSections(uint32_t mask) override;
    void drawPass(MapPainter& painter, OnlineDataLayer* traffic, uint32_t extra) override;
    int32_t objectLabel(uint32_t viewLevel, uint32_t objectKind, uint16_t type, uint32_t nameId, char16_t* label,
        LabelResult& result, LabelContext* context) override;
    void dataDate(uint16_t& year, uint8_t& month, uint8_t& day) override;
    uint32_t dataStamp() override;
    bool drawsAsOnePass() override;
    bool drawBackground(MapPainter& painter, const CoverageRaster& raster, uint32_t colour) override;

    void setMemoryProbe(MemoryProbe probe) { m_memoryProbe = probe; }
    const os::Canvas* texture() const { return m_texture; }
    const uint8_t* header() const { return m_header; }

    // The texture's reduction shift for free physical memory in bytes: 2 up to 4 MiB, 1
    // up to 8 MiB, else 0.
    static int32_t reductionShift(uint64_t freeBytes);
    // Adds the format's entry to the registry.
    static void registerFormat(MapFormatRegistry& registry);

private:
    bool ensureTexture();

    os::Canvas* m_texture = nullptr;
    uint8_t m_header[headerSize] = {};
    MemoryProbe m_memoryProbe;
};

// Paints the disc of radius pixels around the centre with the cube-face texture as the
// globe's parameters turn it. The texture must be 3F x 2F with F a power of two of at
// least 2, else nothing is drawn; a globe factor of 0 draws nothing.
void drawTexturedGlobe(const MapPainterView::GlobeParameters& globe, int32_t radius, gfx::Point centre,
    const os::Canvas& texture, os::Canvas& destination);
