#pragma once

#include "services/cache/DataCacheStore.h"

#include "map/OnlineDataLayer.h"
#include "map/layered/OnlineDataStore.h"
#include "os/core/String.h"

#include <cstdint>

namespace jams {

// A layer's view of one component map: what the painter and the router read (an
// OnlineDataLayer) and what the map's jam records write (an OnlineDataStore). Path codes
// travel as texts whose characters are the codes.
class OnlineDataView : public OnlineDataLayer, public OnlineDataStore {
public:
    explicit OnlineDataView(uint32_t mapIndex)
        : m_mapIndex(mapIndex)
    {
    }

    uint32_t mapIndex() const { return m_mapIndex; }

    // The current jam codes the view reads.
    virtual os::SharedRef<cache::DataCacheStore> codes() = 0;
    virtual bool routeText(uint32_t directedKey, os::String& text) = 0;
    virtual bool setRouteText(uint32_t directedKey, const os::String& text) = 0;

    // The state of the key in the current codes; the level stays as it came when the codes
    // know nothing of the key.
    uint32_t elementState(uint32_t directedKey, uint32_t& level, uint32_t& first, uint32_t& second) override
    {
        os::SharedRef<cache::DataCacheStore> store = codes();
        uint8_t stateLevel = uint8_t(level);
        const int state = store->elementLevel(m_mapIndex, directedKey, stateLevel, first, second);
        if (state != stateNone)
            level = stateLevel;
        return uint32_t(state);
    }
    bool isEnabled() override { return codes()->hasDataFor(m_mapIndex); }
    bool elementPathCodes(uint32_t directedKey, os::Vector<uint16_t>& codes) override
    {
        os::String text;
        if (!routeText(directedKey, text))
            return false;
        codes.resize(0);
        for (uint32_t i = 0; i < text.length(); ++i)
            codes.push_back(uint16_t(text.c_str()[i]));
        return true;
    }
    void setParts(uint32_t directedKey, const os::Vector<uint16_t>& parts) override
    {
        os::String text;
        for (uint16_t part : parts)
            text = os::String::concat(text, os::Char(part));
        setRouteText(directedKey, text);
    }
    void visitKeys(const gfx::Rect& rect, OnlineKeyVisitor& visitor, uint32_t kindMask) override
    {
        forEachElement(rect, [&visitor](uint32_t element, uint8_t, uint8_t) { visitor.visitKey(element); }, kindMask);
    }

private:
    uint32_t m_mapIndex;
};

}
