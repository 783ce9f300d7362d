#pragma once

#include "map/layered/ObjectTypeSet.h"
#include "os/core/OwnedPtr.h"

#include <cstdint>

// The category that found a place, as the place's small map asks about it while drawing:
// whether a point type is one of the category's own, and whether it shares a catalogue
// entry with one of them (the entry's other codes, drawn alike). A matcher holds either one
// type code or its own copy of a set of point types, so it outlives the search that made it.
class PoiTypeMatcher {
public:
    // The category of one point type.
    static os::OwnedPtr<PoiTypeMatcher> single(uint16_t type);
    // The point types of the set (its other kinds are not copied).
    static os::OwnedPtr<PoiTypeMatcher> ofSet(const ObjectTypeSet& types);

    PoiTypeMatcher(const PoiTypeMatcher&) = delete;
    PoiTypeMatcher& operator=(const PoiTypeMatcher&) = delete;

    bool matchesType(uint16_t type) const;
    // The type itself, or a type of a catalogue entry that holds one of the matcher's types.
    bool matchesRelatedType(uint16_t type) const;

    bool isSingle() const { return !m_types; }
    // The single form's type; the set's lowest one (0 when it is empty).
    uint16_t firstType() const;

private:
    PoiTypeMatcher() = default;

    uint16_t m_type = 0;
    os::OwnedPtr<ObjectTypeSet> m_types;
};
