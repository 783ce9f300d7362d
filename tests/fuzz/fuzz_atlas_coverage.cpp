#include "FuzzAtlas.h"
#include "IndexFixtureWriter.h"
#include "RecordingPainter.h"

#include "gfx/Canvas.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The input is one map's coverage: byte 0 the coverage bits, byte 1 bit 0 whether the
// stored position is kept (else it points at the data), bytes 2..21 the entry's coverage
// descriptor, the rest the polygon data in the index. The atlas of that map (an overview
// map) and a detail map reads, paints and collects it at several scales.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 22)
        return 0;
    fuzz::prepareAtlasFolder();
    mapwriter::IndexScene scene;
    scene.minX2 = scene.minY2 = -200000;
    scene.maxX2 = scene.maxY2 = 200000;
    for (uint32_t k = 0; k < 2; ++k) {
        mapwriter::IndexMapScene m;
        m.name = k == 0 ? u"map00.qm2" : u"map01.qm2";
        m.dataStamp = 0x1000 + k;
        m.maxX2 = m.maxY2 = 1000;
        m.minX2 = m.minY2 = k == 0 ? -200000 : -1000;
        m.scaleMin = k == 0 ? 30 : 0;
        m.scaleMax = k == 0 ? 60 : 20;
        m.flags = k == 0 ? uint8_t(IndexMapEntry::flagOverviewOnly | IndexMapEntry::flagRoutingMap) : 0;
        m.coverageBits = k == 0 ? data[0] : 31;
        if (k == 0) {
            m.coverage.assign(data + 2, data + 22);
            if ((data[1] & 1) == 0)
                m.rawCoverageData = std::vector<uint8_t>(data + 22, data + size);
        }
        scene.maps.push_back(m);
        scene.mapLanguages.push_back({1033});
        scene.defaultLanguages.push_back(1033);
    }
    scene.withLanguageTable = (data[1] & 2) != 0;
    const std::vector<uint8_t> index = mapwriter::buildIndex(scene);
    const os::String path = fuzz::writeDeviceFile("Index.qti", index.data(), index.size());
    std::unique_ptr<Map> map = fuzz::openMapFile(path);
    auto* atlas = dynamic_cast<Atlas*>(map.get());
    if (!atlas)
        return 0;
    std::vector<std::vector<gfx::Point>> polygons;
    fuzz::tolerate([&] { atlas->readCoveragePolygons(*atlas->maps().state(0), polygons); });
    for (uint32_t scale : {10u, 25u, 29u, 40u, 70u}) {
        maptest::RecordingPainter painter;
        os::Canvas own(os::format32, 64, 48);
        painter.flat.followViewport = true;
        painter.flat.scale = scale;
        painter.frameCanvas = &own;
        painter.setScreenArea(64, 48, 0);
        fuzz::tolerate([&] { atlas->drawPass(painter, nullptr, 0); });
        if (painter.canvas() != &own || painter.screenWidth() != 64)
            fuzz::fail("the draw pass did not give the painter its canvas and viewport back");
        fuzz::tolerate([&] {
            PointBufferList clips;
            gfx::Rect bounds;
            atlas->collectCoverage(0, painter, bounds, clips);
        });
        fuzz::tolerate([&] {
            gfx::Point point{5, 5};
            uint32_t level = 0;
            atlas->isVisibleIn(painter, point, level);
        });
    }
    return 0;
}
