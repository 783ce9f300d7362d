#pragma once

#include "LayerNetworkWriter.h"
#include "OsmData.h"
#include "LayeredMapFile.h"
#include "OwnMapScene.h"

#include <string>

// The OSM XML front end of the map writer: one hand-written .osm file becomes an own map
// scene (and, through other tools, a map of another format).
namespace mapwriter {

// Nodes with a name or a point tag become points; ways become lines, or areas when they
// are closed and carry an area tag. Every object goes to the fine level (precision 26);
// places, the main roads and lakes also to the coarse level (precision 22), over a
// background polygon of the data's bounds. Names are taken from "name" in one language.
// Ways are written in the order of their "layer" tags. Named points with "addr:street"
// get an address entry of that street below the town on the address levels, and their
// "addr:housenumber" as the text of their text block (and, from version 18 on, as a
// house-number entry below the street). From version 18 on the named points that are not
// places (amenities, shops, tourism) are listed in the map's own search index with the type
// index over it, and the scale limit's low byte is the fine level's precision (the index's
// coordinate shift).
// Throws std::runtime_error for XML that does not parse.
//
// With compilerLevels (version 19 only) the levels are the ones a map compiler writes: the
// fine level is read at view levels 0 to 7 only, and a middle level (precision 22) at 8 to
// 10 holds the roads without footways, paths and cycleways, the areas without buildings and
// the cities, towns, villages and suburbs, but no points of interest; from view level 11 on
// the coarse level is read. Rings of the coarser levels that keep fewer than three distinct
// points at their precision are left off them. The fine level's objects keep their
// indexes, so the search and house indexes name the same objects.
// Throws std::invalid_argument for compilerLevels below version 19.
OwnMapScene osmScene(const std::string& xml, uint32_t version, bool compilerLevels = false);

struct OsmSceneOptions {
    uint32_t version = 19;
    bool compilerLevels = false;
    // The map maker's drawing: every highway kind (links as their roads, pedestrian ways,
    // steps and bridleways as footways), one-way roads as "oneway" -1, 1 and the implied
    // ones, water from river banks and reservoirs, and the outer rings of multipolygon
    // relations as areas.
    bool fullDrawing = false;
    std::u16string title = u"Sample map";
    // The country above the settlements when no town says "is_in:country", and the one
    // settlement of the streets when the data names no town, city or village.
    std::string countryName;
    std::string placeName;
    // Where elements that cannot be drawn are told (relation members missing, rings that do
    // not close); null: not told.
    std::vector<std::string>* warnings = nullptr;
};

// The same from data read already.
OwnMapScene osmScene(const OsmData& data, const OsmSceneOptions& options);

// One-way for vehicles: "oneway" yes, 1, true or -1, implied on motorways, their links and
// roundabouts unless "oneway" says no.
bool isOneWay(const OsmTags& tags);

// The streets of an OSM file as a routable own map: every node of a highway way is a
// junction, every pair of consecutive nodes a road (one way with "oneway=yes") carrying
// the way's name; a "junction=roundabout" way is a one-way ring of roundabout roads.
// Throws as osmScene does.
OwnMapScene osmStreetScene(const std::string& xml);

// The streets of an OSM file as a road sketch for a layered map: every pair of consecutive
// nodes of a highway way is a road ("oneway=yes" drives it from the first node only), named
// as its way. "lanes" (a one-way way) or "lanes:forward" and "lanes:backward" give the lane
// counts; "turn:lanes" (or "turn:lanes:forward") on a way lead its lanes, leftmost first, at
// the way's last node onto the roads driven away from it: "left" and "slight_left" onto a
// road turning more than 30 degrees left, "through" (and "merge_to_*") onto one within 30
// degrees, "right" and "slight_right" more than 30 degrees right. Throws as osmScene does,
// and std::runtime_error for a node west or south of the stored range.
RoadSketch osmLaneSketch(const std::string& xml);

// The lane sketch of an OSM file as a routable version-19 layered map (what "mapwriter
// lanestreets" writes): the layer stores its nodes from their south-west corner, so the
// layer's rectangle, which the program takes as the map's, is the nodes' bounds; the head
// block's rectangle holds them with a margin of 64 stored units. Throws as osmLaneSketch.
LayeredMapScene osmLaneMapScene(const std::string& xml);

}
