/*
 * Holds the names of map object types and finds the translated one for a kind and code. The three
 * tables come from one list, included once per table with a different macro switched on each time.
 * A lookup picks the table by kind, folds point codes that share names, then scans for the code.
 */
#include "search/ObjectTypeNames.h"

#include "os/text/Translator.h"

namespace {

// Only the point macro yields an entry here; the other two expand to nothing.
constexpr ObjectTypeNameEntry pointTypeNames[] = {
#define KESTRUN_POINT_TYPE(code, name) {code, name},
#define KESTRUN_LINE_TYPE(code, name)
#define KESTRUN_AREA_TYPE(code, name)
#include "search/ObjectTypeNames.inc"
#undef KESTRUN_POINT_TYPE
#undef KESTRUN_LINE_TYPE
#undef KESTRUN_AREA_TYPE
};

constexpr ObjectTypeNameEntry lineTypeNames[] = {
#define KESTRUN_POINT_TYPE(code, name)
#define KESTRUN_LINE_TYPE(code, name) {code, name},
#define KESTRUN_AREA_TYPE(code, name)
#include "search/ObjectTypeNames.inc"
#undef KESTRUN_POINT_TYPE
#undef KESTRUN_LINE_TYPE
#undef KESTRUN_AREA_TYPE
};

constexpr ObjectTypeNameEntry areaTypeNames[] = {
#define KESTRUN_POINT_TYPE(code, name)
#define KESTRUN_LINE_TYPE(code, name)
#define KESTRUN_AREA_TYPE(code, name) {code, name},
#include "search/ObjectTypeNames.inc"
#undef KESTRUN_POINT_TYPE
#undef KESTRUN_LINE_TYPE
#undef KESTRUN_AREA_TYPE
};

template <size_t N>
constexpr uint32_t countOf(const ObjectTypeNameEntry (&)[N])
{
    return uint32_t(N);
}

// Adding or removing a type in the list breaks the build until these counts are adjusted.
static_assert(countOf(pointTypeNames) == 362 && countOf(lineTypeNames) == 47 && countOf(areaTypeNames) == 83);

}  // namespace

const ObjectTypeNameEntry* objectTypeTable(uint32_t kind, uint32_t& count)
{
    switch (kind) {
    case 0: count = countOf(pointTypeNames); return pointTypeNames;
    case 1: count = countOf(lineTypeNames); return lineTypeNames;
    case 2:
    case 3: count = countOf(areaTypeNames); return areaTypeNames;
    default: count = 0; return nullptr;
    }
}

// Replaces the high byte and keeps the low one: 0x1923 becomes 0x1623, while 0x1C23 stays as it
// is.
uint16_t pointTypeForName(uint16_t code)
{
    const uint32_t high = code >> 8;
    if (high >= 0x17 && high <= 0x1B)
        return uint16_t(0x1600 | (code & 0xFF));
    return code;
}

os::String& objectTypeName(os::String& out, uint32_t kind, uint16_t code)
{
    // Cleared first, so an unknown kind or code leaves an empty string and not the caller's old
    // text.
    out = os::String();
    uint32_t count = 0;
    const ObjectTypeNameEntry* table = objectTypeTable(kind, count);
    if (kind == 0)
        code = pointTypeForName(code);
    for (uint32_t i = 0; i < count; ++i) {
        if (table[i].code == code) {
            out = os::Translator::instance().translate(table[i].name);
            break;
        }
    }
    return out;
}
