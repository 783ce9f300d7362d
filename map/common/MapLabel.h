#pragma once

#include "os/core/String.h"

#include <cstdint>

// The user's units as the labels read them: the elevation unit, 0 feet, 1 metres.
struct UnitSettings {
    uint8_t elevationUnit = 1;
};

// The span of a label marked by the codes 1 to 6.
struct LabelSpan {
    uint32_t code = 0;
    int32_t start = -1;
    int32_t length = -1;
};

// The text a map shows for a stored name: control codes applied, elevations converted
// into the user's unit. family: 0 point, 1 line, 2 area; mapUnit: 0 metres, 1 feet. The
// output is cut to outCapacity - 1 characters and ended with 0; answers its length.
uint32_t decodeMapLabel(uint32_t family, uint16_t type, uint32_t mapUnit, uint32_t option, const char16_t* name,
    uint32_t nameCapacity, char16_t* out, uint32_t outCapacity, LabelSpan& span, const UnitSettings& units);

// Keep characters from 32 up, turn 30 and 31 into blanks and drop the other controls.
void stripLabelControls(char16_t* text);
void stripLabelControls(os::String& text);
void stripLabelControls(os::String& out, const os::String& text);
