#pragma once

#include "render/style/ObjectStyles.h"
#include "skin/SkinStyle.h"

#include <cstdint>

class MapView;

// What the drawing and labelling code asks of the object styles: levels for the view,
// widths and colours, point images and label styles, line profiles and road classes.

// The label style block of a level: font number (0 none), colours and flag.
struct LabelStyle {
    uint32_t font = 0;
    Colour colour = 0;
    Colour haloColour = 0;
    uint8_t flag = 0;
};

// The label style of points without one of their own: PointLabelFont in light grey.
const LabelStyle& defaultPointLabelStyle();

PolygonStyleLevel* polygonLevelFor(PolygonStyleTable& table, uint16_t key, const MapView& view);
PointStyleLevel* pointLevelFor(PointStyleTable& table, uint16_t key, const MapView& view);
// The level chosen last for the key, else the level for the global view; null for type
// 65535 and for a key without a line style.
PolylineStyleLevel* polylineLevelFor(SkinStyle& style, uint32_t type, uint32_t kind, uint32_t* levelIndex);
bool lineLabelStyle(SkinStyle& style, const MapView& view, uint32_t type, uint32_t kind, LabelStyle& out);

// The pixel width of a line type; 304 is the manoeuvre line (colour widths 15 + 2 x 14),
// route types 277-287 without a style take 273's. 0 without a style.
int32_t lineWidthFor(SkinStyle& style, const MapView& view, uint32_t type, uint32_t kind);
Colour routeLineColour(SkinStyle& style);
Colour routeLineCasingColour(SkinStyle& style);
Colour areaColour(SkinStyle& style, uint32_t type);
Colour areaFillColour(SkinStyle& style, uint32_t type, const MapView& view);
Colour areaOutlineColour(SkinStyle& style, uint32_t type, const MapView& view);
bool areaLabelStyle(SkinStyle& style, uint32_t type, const MapView& view, LabelStyle& out);

void pointImagesAt(SkinStyle& style, uint32_t type, const MapView& view, PointImages& out);
// In the tilted view a point far up the screen takes the images of the far-point level
// (screenHeight and y are the painter's screen height and the point's row).
void pointImagesFor(SkinStyle& style, uint32_t type, const MapView& view, int32_t screenHeight, int32_t y,
                    PointImages& out);
LabelStyle pointLabelStyle(SkinStyle& style, uint32_t type, const MapView& view);
// The interface icons of a type: the matching interface point, else the first point level.
void pointTypeImages(SkinStyle& style, uint32_t type, int32_t& first, int32_t& second);

// The cached tilted-view profile of a line type; null without a drawn line or side colours.
const LineProfile* lineProfile(SkinStyle& style, uint32_t type);
const LineProfilePair* lineProfilePair(SkinStyle& style, uint32_t type, uint32_t secondType, bool flip);

bool isRoadType(int32_t type);
bool isRoadLikeType(int32_t type);
// The drawing rank of a road type (1 first), 0 for other types.
int32_t roadTypeRank(int32_t type);
bool isSpecialPointType(int32_t type);
