#pragma once

#include "screens/places/StandAlonePlaces.h"

// The tests' stand-in for the place pages' services: the program's own stand-alone
// services, without route, receiver choice or friends. Tests derive their recording
// stand-ins from it and answer only what they look at.
using NullPlaceServices = places::StandAlonePlaces;
