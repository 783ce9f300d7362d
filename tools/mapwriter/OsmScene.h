#pragma once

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
// house-number entry below the street).
// Throws std::runtime_error for XML that does not parse.
OwnMapScene osmScene(const std::string& xml, uint32_t version);

// The streets of an OSM file as a routable own map: every node of a highway way is a
// junction, every pair of consecutive nodes a road (one way with "oneway=yes") carrying
// the way's name; a "junction=roundabout" way is a one-way ring of roundabout roads.
// Throws as osmScene does.
OwnMapScene osmStreetScene(const std::string& xml);

}
