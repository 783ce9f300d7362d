#pragma once

#include "AtlasFixture.h"
#include "map/RecordingPainter.h"

#include "gfx/Canvas.h"
#include "map/atlas/Atlas.h"

#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Atlases of FakeMaps for the draw pass: maps given by rectangle, scale range, flags and
// coverage polygons, drawn through a RecordingPainter whose flat view follows its viewport.
namespace atlasdraw {

struct DrawMap {
    gfx::Rect rect;
    uint8_t scaleMin = 0;
    uint8_t scaleMax = 0;
    uint8_t flags = 0;
    uint8_t coverageBits = 31;
    std::vector<std::vector<std::pair<int32_t, int32_t>>> polygons;
    // 0: the map's own stamp.
    uint32_t stamp = 0;
    FakeMapContent content;
};

inline uint32_t stampOfMap(const DrawMap& m, uint32_t k)
{
    return m.stamp ? m.stamp : atlastest::stampOf(k);
}

// Adds sections behind the map table: tailAt is where the scene's tail bytes will start.
using IndexTweak = std::function<void(mapwriter::IndexScene& scene, uint32_t tailAt)>;

// Writes the index and the FakeMaps; the contents are registered by stamp.
inline void writeDrawAtlas(const atlastest::AtlasFolder& folder, const std::vector<DrawMap>& maps,
    std::vector<uint8_t>* indexOut = nullptr, const IndexTweak& tweak = {})
{
    mapwriter::IndexScene scene;
    scene.dataStamp = 0xD7A3;
    gfx::Rect all;
    all.setEmpty();
    for (uint32_t k = 0; k < maps.size(); ++k) {
        const DrawMap& d = maps[k];
        gfx::Rect::extendByRect(all, d.rect);
        mapwriter::IndexMapScene m;
        char name[32];
        std::snprintf(name, sizeof name, "draw%02u.qm2", k);
        m.name = std::u16string(name, name + std::char_traits<char>::length(name));
        m.dataStamp = stampOfMap(d, k);
        m.minX2 = d.rect.minX * 2;
        m.minY2 = d.rect.minY * 2;
        m.maxX2 = d.rect.maxX * 2;
        m.maxY2 = d.rect.maxY * 2;
        m.scaleMin = d.scaleMin;
        m.scaleMax = d.scaleMax;
        m.flags = d.flags;
        m.coverageBits = d.coverageBits;
        m.coveragePolygons = d.polygons;
        scene.maps.push_back(m);
        scene.mapLanguages.push_back({1033});
        scene.defaultLanguages.push_back(1033);
        FakeMap::setContent(m.dataStamp, d.content);
    }
    scene.minX2 = all.minX * 2;
    scene.minY2 = all.minY * 2;
    scene.maxX2 = all.maxX * 2;
    scene.maxY2 = all.maxY * 2;
    if (tweak) {
        mapwriter::IndexLayout layout;
        mapwriter::buildIndex(scene, &layout);
        tweak(scene, layout.tail);
    }
    const std::vector<uint8_t> index = mapwriter::buildIndex(scene);
    if (indexOut)
        *indexOut = index;
    folder.writeFile("Index.qti", index);
    atlastest::writeFakeMapsOf(folder, scene);
}

// A painter over a 320 x 320 viewport centred on (0, 0), 10 map units a pixel: with
// 32-pixel cells the rasters have 12 x 12 cells, a cell 320 map units, the enlarged
// viewport spanning -1920..1920.
class DrawPainter : public maptest::RecordingPainter {
public:
    explicit DrawPainter(uint32_t scale, int32_t width = 320, int32_t height = 320)
        : own(os::format32, width, height)
    {
        flat.followViewport = true;
        flat.scale = scale;
        flat.level = 3;
        own.fill(0x123456);
        frameCanvas = &own;
        options.backgroundColour = 0xABCDEF;
        setScreenArea(width, height, 0);
        calls.clear();
    }

    // The map calls and the painter steps of a pass as words: "p2:1" map 1 drew in pass 2
    // (with "r" reduced areas, "c" clip polygons, "b" background mode), "bg" a background
    // polygon, "block"/"free" the label cells, "draw", "flush", "after".
    std::string trace() const
    {
        std::string out;
        for (const Call& c : calls) {
            std::string word;
            if (c.entry == "addPoint") {
                word = "p" + std::to_string(c.pass) + ":" + std::to_string(c.type - 0x1000);
                if (c.flags & 1)
                    word += "r";
                if (c.flags & 2)
                    word += "c";
                if (c.flags & 4)
                    word += "b";
            } else if (c.entry == "fillPolygon") {
                word = "bg";
            } else if (c.entry == "blockLabels") {
                word = "block";
            } else if (c.entry == "freeLabels") {
                word = "free";
            } else if (c.entry == "drawMap") {
                word = "draw";
            } else if (c.entry == "flushObjects") {
                word = "flush";
            } else if (c.entry == "afterPass") {
                word = "after";
            }
            if (!word.empty())
                out += (out.empty() ? "" : " ") + word;
        }
        return out;
    }

    os::Canvas own;
};

// The raster as text, one character per cell: '.' empty, else the map number in base 36.
inline std::string rasterText(const os::Canvas* cells)
{
    std::string out;
    if (!cells)
        return out;
    for (int32_t y = 0; y < cells->height(); ++y) {
        const uint32_t* row = cells->row(y);
        for (int32_t x = 0; x < cells->width(); ++x) {
            const uint32_t k = row[x] >> 16;
            out += k == 0xFFFF ? '.' : "0123456789abcdefghijklmnopqrstuvwxyz"[k % 36];
        }
        out += '\n';
    }
    return out;
}

// Writes the raster as a PPM next to the test (for a failing case), a colour per map.
inline std::string writeRasterPpm(const os::Canvas* cells, const std::string& name)
{
    if (!cells)
        return {};
    const std::string path = "/tmp/" + name + ".ppm";
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << cells->width() << " " << cells->height() << "\n255\n";
    for (int32_t y = 0; y < cells->height(); ++y) {
        const uint32_t* row = cells->row(y);
        for (int32_t x = 0; x < cells->width(); ++x) {
            const uint32_t k = row[x] >> 16;
            const uint8_t rgb[3] = {uint8_t(k == 0xFFFF ? 0 : 60 + 37 * k), uint8_t(k == 0xFFFF ? 0 : 200 - 23 * k),
                uint8_t(k == 0xFFFF ? 0 : 90 + 71 * k)};
            out.write(reinterpret_cast<const char*>(rgb), 3);
        }
    }
    return path;
}

}
