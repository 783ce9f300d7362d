/*
 * Collects the first three code units of each long enough word. With a space as separator, "St
 * Ives" gives just "Ive", since "St" is too short.
 */
#include "map/search/NameLetters.h"

#include "os/core/Utility.h"

void appendWordTriples(const std::u16string& name, std::vector<LetterTriple>& out)
{
    for (size_t at = 0; at + 3 <= name.size(); ++at) {
        if (at > 0 && !os::isWordSeparator(name[at - 1]))
            continue;
        if (os::isWordSeparator(name[at]) || os::isWordSeparator(name[at + 1]) || os::isWordSeparator(name[at + 2]))
            continue;
        out.push_back({uint16_t(name[at]), uint16_t(name[at + 1]), uint16_t(name[at + 2])});
    }
}
