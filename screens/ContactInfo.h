#pragma once

#include "os/core/String.h"

#include <cstdint>

// One address-book contact as the host delivers it.
struct ContactInfo {
    // Bits of presentFields: set for each field that is not empty.
    enum Field : uint32_t {
        FirstName = 1,
        MiddleName = 2,
        LastName = 4,
        Phone = 8,
        // phoneKind holds one of the kinds 0 to 7.
        PhoneKind = 16,
        CompanyName = 32,
    };

    uint32_t presentFields = 0;
    os::String firstName;
    os::String middleName;
    os::String lastName;
    os::String companyName;
    os::String phone;
    int32_t phoneKind = 0;
};
