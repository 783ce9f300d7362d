#include "map/search/NameGroupTable.h"

#include <cstddef>
#include <cstdint>

// The input is a name group table; every entry's name is looked up with each of its parents
// and with a parent no entry holds.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NameGroupTable table;
    if (!table.read(data, size))
        return 0;
    for (uint16_t language : table.languages()) {
        const std::vector<NameGroupTable::Entry>* entries = table.entriesOf(language);
        if (!entries)
            continue;
        for (const NameGroupTable::Entry& e : *entries) {
            bool shared = false;
            for (const os::String& parent : e.parents)
                table.groupKey(language, e.name, parent, shared);
            table.groupKey(language, e.name, os::String(u"-"), shared);
        }
    }
    return 0;
}
