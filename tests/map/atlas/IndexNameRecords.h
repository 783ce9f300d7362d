#pragma once

#include "map/IndexNameCollector.h"

#include <cstdint>
#include <string>
#include <utility>

// An object at a point (its area the point itself), as maps report their objects.
inline IndexNameRecord pointObject(uint32_t id, int32_t x, int32_t y, uint32_t kind, uint16_t type,
    std::u16string name = {})
{
    IndexNameRecord o;
    o.id = id;
    o.point = {x, y};
    o.area = {x, y, x, y};
    o.kind = kind;
    o.type = type;
    o.name = std::move(name);
    return o;
}
