#pragma once

#include "map/OnlineDataLayer.h"

#include <cstdint>
#include <map>

namespace layertest {

// A traffic layer with a state and a ratio per element key and a level the test raises.
class TestOnlineDataLayer : public OnlineDataLayer {
public:
    struct Entry {
        uint32_t state = stateNone;
        uint32_t numerator = 1;
        uint32_t denominator = 1;
    };

    uint32_t elementState(uint32_t key, uint32_t& level, uint32_t& first, uint32_t& second) override
    {
        ++queries;
        level = 0;
        const auto it = entries.find(key);
        if (it == entries.end())
            return stateNone;
        first = it->second.numerator;
        second = it->second.denominator;
        return it->second.state;
    }
    uint32_t level() const override { return currentLevel; }

    std::map<uint32_t, Entry> entries;
    uint32_t currentLevel = 1;
    uint32_t queries = 0;
};

}  // namespace layertest
