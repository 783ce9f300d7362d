#pragma once

#include "map/MapFormatRegistry.h"
#include "map/own/OwnMapDetector.h"

// The creator of the own map class that a detector kind accepts; null for the kinds whose
// class is not built here (the layered forms).
MapFormatEntry::Creator ownMapCreator(OwnMapDetector::Kind kind);
