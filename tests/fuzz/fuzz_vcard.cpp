/*
 * Parses the input as contacts and checks that each one's fields agree with one another and with
 * the input's size.
 */
#include "FuzzCheck.h"

#include "host/VCard.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// Reads the input as an address book.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const host::Contact& contact : host::parseVCards(text)) {
        // Equality is the failure: hasPhone must be true exactly when the number is not empty.
        if (contact.hasPhone == contact.phone.empty())
            fuzz::fail("a contact's number and its presence disagree");
        if (contact.phoneType < 0 || contact.phoneType > 3)
            fuzz::fail("a phone type out of range");
        if (contact.firstName.size() + contact.lastName.size() + contact.middleName.size() +
                contact.company.size() + contact.phone.size() >
            size)
            fuzz::fail("a contact longer than its card");
    }
    return 0;
}
