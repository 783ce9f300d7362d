/*
 * Writes fuzz bytes to a file, opens it through the format registry and, if an atlas comes out,
 * puts its queries to it: lists and texts first, then the road graphs, then the component maps one
 * after another. The test maps and format registrations are needed before the opening, so they are
 * prepared first. Most answers are ignored; what counts is that a query returns or throws an
 * os::Exception inside tolerate. Calls made outside tolerate have to succeed without throwing,
 * since an exception there leaves the function.
 */
#include "FuzzAtlas.h"

#include "IndexFixtureWriter.h"
#include "atlas/FakeMap.h"

#include "map/MapFormatRegistry.h"
#include "map/MapProduct.h"
#include "map/atlas/AtlasFormats.h"
#include "map/atlas/MapObjectId.h"
#include "map/RoadGraphTypes.h"
#include "os/io/CachedFile.h"

#include <cstdio>
#include <vector>

namespace fuzz {

void prepareAtlasFolder()
{
    // The initialiser of a static local runs once, so later inputs neither register the formats
    // again nor rewrite the maps.
    static const bool ready = [] {
        MapFormatRegistry::addRegistrationCallback(&registerAtlasFormats);
        MapFormatRegistry::addRegistrationCallback(&registerFakeMapFormat);
        for (uint32_t k = 0; k < 4; ++k) {
            mapwriter::FakeMapScene f;
            // Each map has its own stamp, so content can be set for one alone: 0x1002 belongs to
            // map02.qm2.
            f.dataStamp = 0x1000 + k;
            f.maxX2 = 1000;
            f.maxY2 = 1000;
            f.languages = {1033};
            f.titles = {{1033, u"Map"}};
            const std::vector<uint8_t> bytes = mapwriter::buildFakeMap(f);
            char name[32];
            std::snprintf(name, sizeof name, "map%02u.qm2", k);
            writeDeviceFile(name, bytes.data(), bytes.size());
        }
        return true;
    }();
    (void)ready;
}


void exerciseAtlasRoadGraph(Atlas& atlas)
{
    const gfx::Point probe{500, 500};
    // The bound is inclusive on purpose of reach: with three maps, k runs from 0 to 3, and 3 asks
    // about a map that does not exist.
    for (uint32_t k = 0; k <= atlas.mapCount(); ++k) {
        tolerate([&] { atlas.hasEmbeddedRoadGraph(k); });
        tolerate([&] { atlas.embeddedRoadGraph(k, TrafficOptions()); });
        tolerate([&] { std::unique_ptr<Map> copy(atlas.openEmbeddedRoadGraph(k)); });
        if (const ComponentMapState* state = atlas.maps().state(k)) {
            uint32_t polygon = 0;
            atlas.coveragePolygonAt(*state, probe, &polygon);
            atlas.coverageDistance(*state, probe, 100.0f);
        }
        // Both calls share one step, so an exception from the first skips the second.
        tolerate([&] {
            RoadLink links[16];
            atlas.roadElementLinks(0, MapObjectId::make(k, 3), nullptr, links, nullptr);
            atlas.linkNodeId(k, 5);
        });
    }
    tolerate([&] {
        RoadMatch match;
        atlas.findNearestRoadElement(probe, nullptr, match, nullptr);
        RoadCandidateList candidates;
        atlas.findNearestRoad2D(probe, 200.0f, candidates);
    });
    atlas.clearEmbeddedRoadGraphs();
}

// Only os::Exception counts as a refusal; any other exception passes through to the caller.
std::unique_ptr<Map> openMapFile(const os::String& path)
{
    try {
        return std::unique_ptr<Map>(
            MapFormatRegistry::openMap(new os::CachedFile(path), MapLocation(path, 0, nullptr), 0xFFFF, 1033));
    } catch (const os::Exception&) {
        return nullptr;
    }
}

void exerciseAtlas(const char* fileName, const uint8_t* data, size_t size)
{
    prepareAtlasFolder();
    const os::String path = writeDeviceFile(fileName, data, size);
    std::unique_ptr<Map> map = openMapFile(path);
    // The cast gives null both for a refused file and for a map of another kind, so either ends
    // the call quietly.
    auto* atlas = dynamic_cast<Atlas*>(map.get());
    if (!atlas)
        return;
    if (atlas->mapCount() > 62)
        fail("an index of more than 62 maps was opened");
    // Each query has its own tolerate, so damage that stops one still leaves the next to be tried.
    tolerate([&] { atlas->components(); });
    tolerate([&] {
        LanguageTextList a, b, c;
        atlas->describe(a, b, c);
    });
    tolerate([&] {
        os::Vector<uint16_t> languages;
        atlas->languages(languages);
    });
    tolerate([&] {
        os::Vector<MapProduct> products;
        atlas->listProducts(products);
    });
    exerciseAtlasRoadGraph(*atlas);
    std::unique_ptr<MapInfoSource> info(atlas->createInfoSource());
    for (uint32_t k = 0; k <= atlas->mapCount() && info; ++k) {
        MapInfoRecord record;
        info->fillInfo(k, record, 0x7F);
        info->distanceTo(k, gfx::Point{10, 10}, 1e9f);
        tolerate([&] {
            Map* component = atlas->map(k, ComponentMapState::pinCounted);
            if (component) {
                atlas->setLastDrawnMap(k, component);
                LanguageTextList a, b, c;
                // The same question as before the loop, now with a component open and set as the
                // last drawn map.
                atlas->describe(a, b, c);
                uint16_t year = 0;
                uint8_t month = 0;
                uint8_t day = 0;
                atlas->dataDate(year, month, day);
                os::String name;
                atlas->name(name);
                // Gives back the pin requested from map() above before the map is closed.
                atlas->maps().state(k)->releasePin(ComponentMapState::pinCounted);
                atlas->closeMap(k);
            }
        });
    }
}

// Sets the content on this one instance, whereas setFakeMapContent files it under a stamp.
std::unique_ptr<Map> fakeMap(const MapLocation& location, const FakeMapContent& content)
{
    auto map = std::make_unique<FakeMap>(location);
    map->useContent(content);
    return map;
}

void setFakeMapContent(uint32_t stamp, const FakeMapContent& content)
{
    FakeMap::setContent(stamp, content);
}

}
