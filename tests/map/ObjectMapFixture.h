#pragma once

#include "OwnMapFixture.h"
#include "RecordingPainter.h"

#include <algorithm>
#include <tuple>

namespace maptest {

inline mapwriter::SceneObject sceneObject(uint32_t family, uint16_t type, std::vector<std::pair<int32_t, int32_t>> points,
    int32_t nameRef = -1, uint8_t roadClass = 0, uint8_t direction = 0)
{
    mapwriter::SceneObject o;
    o.family = family;
    o.type = type;
    o.points = std::move(points);
    o.nameRef = nameRef;
    o.roadClass = roadClass;
    o.direction = direction;
    return o;
}

// The objects of one town, in level units of precision 28 (map units are 8 times them).
inline std::vector<mapwriter::SceneObject> townObjects()
{
    using mapwriter::SceneObject;
    std::vector<SceneObject> objects;
    objects.push_back(sceneObject(0, 0x100, {{100, 200}}, 2));
    SceneObject anchored = sceneObject(0, 0x200, {{5000, 5000}}, -1);
    anchored.filler = true;
    anchored.anchor = {5010, 4990};
    objects.push_back(anchored);
    objects.push_back(sceneObject(1, 1, {{0, 0}, {100, 50}, {300, -20}}, 0, 3, 1));
    objects.push_back(sceneObject(1, 0x30, {{-400, 10}, {-380, 900}}, -1));
    objects.push_back(sceneObject(1, 0x123, {{2000, 2000}, {2100, 2000}, {2100, 2300}, {2050, 2400}}, 1, 3));
    // One point only: never drawn as a line.
    objects.push_back(sceneObject(1, 0x30, {{700, 700}}, -1));
    objects.push_back(sceneObject(2, 0x50, {{1000, 1000}, {1400, 1000}, {1400, 1300}, {1000, 1300}}, 3));
    objects.push_back(sceneObject(2, 74, {{-2000, -2000}, {-1500, -2000}, {-1500, -1500}}, -1));
    objects.push_back(sceneObject(3, 0x60, {{0, 3000}, {400, 3000}, {400, 3400}}, -1));
    objects.push_back(sceneObject(4, 75, {{-3000, -3000}, {3000, -3000}, {3000, 3000}, {-3000, 3000}}));
    SceneObject lake = sceneObject(2, 0x51, {{6000, 6000}, {6600, 6100}, {6500, 6800}}, 3);
    lake.filler = true;
    lake.anchor = {6400, 6300};
    objects.push_back(lake);
    return objects;
}

// A map of two object levels (precision 24 from scale 10, 28 from 20) as a grid map of
// the version or a tree map (19).
inline mapwriter::OwnMapScene objectScene(uint32_t version, const std::vector<mapwriter::SceneObject>& fine,
    const std::vector<mapwriter::SceneObject>& coarse = {})
{
    mapwriter::OwnMapScene s;
    s.header.version = version;
    s.header.minX2 = -16000000;
    s.header.minY2 = -16000000;
    s.header.maxX2 = 16000000;
    s.header.maxY2 = 16000000;
    s.withNames = true;
    s.names = twoLanguageNames();
    s.nameTexts = twoLanguageTexts();
    mapwriter::ObjectLevelScene level0;
    level0.precision = 24;
    level0.threshold = 10;
    level0.objects = coarse;
    if (level0.objects.empty())
        level0.objects.push_back(sceneObject(0, 0x300, {{1, 1}}, -1));
    mapwriter::ObjectLevelScene level1;
    level1.precision = 28;
    level1.threshold = 20;
    level1.cellSize = 2048;
    level1.objects = fine;
    s.objectLevels = {level0, level1};
    s.objectLeafSize = 2;
    return s;
}

constexpr uint32_t drawingSections = Qm2Map::sectionNames | Qm2Map::sectionObjectTypes | Qm2Map::sectionAddresses |
    Qm2Map::sectionRecords;

inline void styleTownLines(RecordingPainter& painter)
{
    painter.styles[1u << 8 | 3] = 4;
    painter.styles[0x30u << 8] = 2;
    painter.styles[0x123u << 8 | 3] = 3;
    painter.visible = {-1000000, -1000000, 1000000, 1000000};
}

// A call as a comparable tuple: entry, pass, type, class, points, label, flags.
using CallKey = std::tuple<std::string, uint32_t, uint32_t, uint32_t, std::vector<std::pair<int32_t, int32_t>>,
    std::u16string, uint32_t>;

// The calls in order, those between two pass markers (setPass, flushDeferredAreas) sorted:
// the two forms visit the blocks of a pass in different orders.
inline std::vector<CallKey> passOrdered(const std::vector<RecordingPainter::Call>& calls)
{
    std::vector<CallKey> keys;
    for (const RecordingPainter::Call& c : calls) {
        std::vector<std::pair<int32_t, int32_t>> points;
        for (const auto& p : c.points)
            points.emplace_back(p.x, p.y);
        keys.emplace_back(c.entry, c.pass, c.type, c.roadClass, points, c.label, c.flags);
    }
    size_t from = 0;
    for (size_t i = 0; i <= keys.size(); ++i) {
        const bool marker = i == keys.size() || std::get<0>(keys[i]) == "setPass" ||
            std::get<0>(keys[i]) == "flushDeferredAreas";
        if (!marker)
            continue;
        std::sort(keys.begin() + long(from), keys.begin() + long(i));
        from = i + 1;
    }
    return keys;
}

}
