#pragma once

#include "os/core/String.h"

#include <vector>

namespace settings {

// One entry of the credits: whose work, and its notice.
struct Credit {
    os::String title;
    os::String text;
};

// The texts of the program's own about page: its title, the description with the version
// (the subset of HTML the rich-text view shows) and the credits.
os::String applicationTitle();
// "<b>Version</b><br/>" and the version for the platform.
os::String aboutVersionLine(const os::String& version);
os::String aboutText(const os::String& version);
// The libraries the program and its host link, each with its authors' notice as its
// licence words it (not translated), in a fixed order.
const std::vector<Credit>& libraryCredits();
// Appends the program's credit, the weather data's and the libraries'.
void appendCredits(std::vector<Credit>& credits);

}
