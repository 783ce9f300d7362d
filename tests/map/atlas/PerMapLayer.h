#pragma once

#include "map/OnlineDataLayer.h"

#include <cstdint>
#include <vector>

// An online layer for atlas tests whose instance for component map k is a layer of its
// own that answers 100 + k for every element; no instance for the maps in `without`, a
// disabled one for those in `disabled`. The instances alive are counted.
class PerMapLayer : public OnlineDataLayer {
public:
    class Instance : public OnlineDataLayer {
    public:
        Instance(uint32_t k, bool enabled, int32_t& alive)
            : mapIndex(k)
            , m_enabled(enabled)
            , m_alive(alive)
        {
            ++m_alive;
        }
        ~Instance() override { --m_alive; }
        uint32_t elementState(uint32_t, uint32_t&, uint32_t&, uint32_t&) override { return 100 + mapIndex; }
        bool isEnabled() override { return m_enabled; }

        uint32_t mapIndex;

    private:
        bool m_enabled;
        int32_t& m_alive;
    };

    uint32_t elementState(uint32_t, uint32_t&, uint32_t&, uint32_t&) override { return stateNone; }
    OnlineDataLayer* forMap(uint32_t k) override
    {
        asked.push_back(k);
        for (uint32_t w : without)
            if (w == k)
                return nullptr;
        bool on = true;
        for (uint32_t d : disabled)
            if (d == k)
                on = false;
        return new Instance(k, on, alive);
    }
    uint32_t level() const override { return levelValue; }
    bool isEnabled() override { return enabled; }

    std::vector<uint32_t> without;
    std::vector<uint32_t> disabled;
    std::vector<uint32_t> asked;
    int32_t alive = 0;
    uint32_t levelValue = 0;
    bool enabled = true;
};
