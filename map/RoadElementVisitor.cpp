/*
 * Defines both interfaces' destructors and an empty visit3D, which makes overriding it optional.
 */
#include "map/RoadElementVisitor.h"

#include "map/RoadExtraReader.h"

RoadElementVisitor::~RoadElementVisitor() = default;
RoadExtraReader::~RoadExtraReader() = default;

void RoadElementVisitor::visit3D(const RoadGeometry&, const Point3D*) {}
