#pragma once

// The record lives with the UI toolkit, so that lower layers (the compass names of gps/)
// keep their texts in it too.
#include "ui/StaticText.h"
