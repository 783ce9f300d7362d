#pragma once

#include "gfx/geometry/Point.h"
#include "os/core/String.h"

#include <cstdint>
#include <vector>

class PlaceRecord;
class UnitOptions;

namespace places {

// One line of a label and a value on the properties page.
struct LabeledValue {
    os::String label;
    os::String value;
};

// The texts a two-column block draws: each label with its suffix and a blank, each value
// followed by the separator except the last one.
struct LabeledValueTexts {
    std::vector<os::String> labels;
    std::vector<os::String> values;
};
LabeledValueTexts labeledValueTexts(const std::vector<LabeledValue>& lines, const os::String& suffix,
                                    const os::String& separator);

// The numbers of a phone line: the pieces between commas, trimmed of blanks and control
// characters (empty pieces kept, so the choice list has one row per comma gap).
std::vector<os::String> phoneChoices(const os::String& line);
// What the phone is asked to dial for a choice: its digits and a leading '+'; empty when
// the choice holds no digit.
os::String dialableNumber(const os::String& choice);
// Whether the line offers a number to call: the call button is shown only then.
bool hasDialableNumber(const os::String& line);

// The address the web button opens: an http or https address that parses as one, without
// blanks or control characters; empty otherwise, and then there is no web button.
os::String webButtonAddress(const os::String& text);

// The distance the page shows under a place's address, in whole metres: from the current
// position when there is one, else from the squared map-unit distance the place was
// gathered at (none below 0).
float placeDistanceMetres(const PlaceRecord& place, const gfx::Point* position);
// The distance as number, blank, unit in the user's units.
os::String placeDistanceText(float metres, const UnitOptions& units);

}  // namespace places
