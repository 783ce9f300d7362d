#pragma once

struct ContactInfo;

// Collects the contacts of an address-book enumeration. Called on the host's thread while
// the enumerating thread waits.
class ContactProcessor {
public:
    virtual ~ContactProcessor() = default;

    // Takes a copy of the contact; the record is destroyed when this returns.
    virtual void contact(const ContactInfo& info) = 0;
};
