#pragma once

#include "map/MapFormatRegistry.h"
#include "map/own/OwnMapDetector.h"

// The creator of the own map class that a detector kind accepts.
MapFormatEntry::Creator ownMapCreator(OwnMapDetector::Kind kind);
