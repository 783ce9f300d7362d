#pragma once

#include "os/core/String.h"

#include <cstdint>

class FoundObject;

// The order in which two parts of an address are joined (the OptionPA_StreetAddressFormat
// setting: 1 the first part first, 0 the second first), read once by refresh: at start-up
// and when the options are applied.
class AddressOrder {
public:
    void refreshAddressOrder();
    int32_t order() const { return m_order; }

    // "%s, %s" of the two parts in the address order, or whichever is not empty.
    os::String joinAddressParts(const os::String& a, const os::String& b) const;
    // The street and house of a found object, joined.
    os::String joinPlaceAddress(const FoundObject& object) const;
    // The two parts joined, then each non-empty extra part after ", ".
    os::String composeAddressText(const os::String& extra1, const os::String& extra2, const os::String& a,
                                  const os::String& b) const;

private:
    int32_t m_order = 0;
};

// Point type codes whose high byte is 23 to 27 share the names of high byte 22.
uint16_t normalizePointTypeCode(uint16_t code);
