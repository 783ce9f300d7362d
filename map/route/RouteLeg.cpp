#include "map/route/RouteLeg.h"

namespace route {

RouteLeg::~RouteLeg() = default;

}  // namespace route
