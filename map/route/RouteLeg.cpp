#include "map/route/RouteLeg.h"

#include "map/StyledPolyline.h"

namespace route {

RouteLeg::~RouteLeg() = default;

void RouteLines::clear()
{
    for (StyledPolyline* line : m_lines)
        line->release();
    m_lines.clear();
}

}  // namespace route
