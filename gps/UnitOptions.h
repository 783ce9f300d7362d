#pragma once

#include "os/core/Object.h"

#include <cstdint>

// The unit choice the distance, speed and size formatters are given: the elevation unit
// and the distance unit (0 metric, 1 nautical, 2 statute) as the settings hold them.
// A new object holds elevation unit 1 and distance unit 0 until its first refresh. The
// application's instance allows large units (kilometres, miles, digit groups); an instance
// without them keeps every value in plain metres, feet or bytes.
class UnitOptions : public os::Object {
public:
    explicit UnitOptions(bool allowLarge = true);

    // Reads the two unit settings again.
    virtual void refresh();
    virtual bool allowLargeUnits() const;

    int32_t elevationUnit = 1;
    int32_t distanceUnit = 0;

private:
    bool m_allowLargeUnits;
};
