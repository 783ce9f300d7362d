#pragma once

#include "map/MapTypes.h"
#include "os/core/String.h"

// Natural order of names: numbers by value, texts without regard to case; "2" < "10" <
// "10a" and "a10" < "10". -1, 0 or 1.
int naturalNameCompare(const os::String& a, const os::String& b);
// House-number order: by the leading number (spaces before it ignored), then the rest in
// code-unit order; names without a number first, among themselves in plain order.
int houseNumberCompare(const os::String& a, const os::String& b);

// The shared comparators of the two orders.
const NameComparator& naturalNameComparator();
const NameComparator& houseNumberComparator();
