#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// One address-book entry as the host delivers it: one per telephone number of a card, or
// one without a number for a card that has none. Texts are UTF-8.
struct Contact {
    std::string firstName;
    std::string middleName;
    std::string lastName;
    std::string company;
    std::string phone;
    bool hasPhone = false;
    int32_t phoneType = 3;  // 0 mobile, 1 home, 2 work, 3 other
};

// The cards of a vCard text (versions 2.1 to 4.0): N, FN (when N is missing), ORG and TEL
// with its type, folded lines and backslash escapes. A card cut off by the end of the text
// still counts.
std::vector<Contact> parseVCards(std::string_view text);

bool loadVCardFile(const std::string& path, std::vector<Contact>& contacts, std::string& error);

}
