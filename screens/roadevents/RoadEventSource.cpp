/*
 * Gives the abstract source's destructor its single out-of-line definition.
 */
#include "screens/roadevents/RoadEventSource.h"

namespace roadevents {

RoadEventSource::~RoadEventSource() = default;

}  // namespace roadevents
