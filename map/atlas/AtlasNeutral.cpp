// The atlas's answers to the operations whose atlas bodies come with drawing, routing and
// the road graph: neutral until then.
#include "map/atlas/Atlas.h"
#include "map/atlas/AtlasIndexHeader.h"

void Atlas::draw(MapPainter& painter, OnlineDataLayer* traffic)
{
    drawPass(painter, traffic, 0);
}

int32_t Atlas::objectLabel(uint32_t, uint32_t, uint16_t, uint32_t, char16_t*, LabelResult&, LabelContext*)
{
    return 0;
}

uint32_t Atlas::roadNodeCount() { return m_header.u32(AtlasIndexHeader::roadNodeTotal); }
uint32_t Atlas::roadGraphSize() { return 0; }

uint32_t Atlas::maxNodeTransitions() { return m_header.u32(AtlasIndexHeader::maxTransitions); }

uint32_t Atlas::nextBorderNode(uint32_t, gfx::Point&) { return 0xFFFFFFFF; }
uint32_t Atlas::appendLayerValue(uint32_t) { return 0; }
bool Atlas::trafficSide() { return false; }

bool Atlas::drawsAsOnePass() { return false; }
bool Atlas::drawBackground(MapPainter&, const CoverageRaster&, uint32_t) { return false; }
