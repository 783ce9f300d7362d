#pragma once

#include "map/OnlineDataLayer.h"

#include <cstdint>
#include <vector>

namespace jams {

// Several layers read as one, in child order: the application's joins the user-jam layer
// and the traffic-jam service (not owned); forMap hands out a composite of the children's
// views, which owns them.
class OnlineDataComposite : public OnlineDataLayer {
public:
    explicit OnlineDataComposite(bool owning);
    ~OnlineDataComposite() override;
    OnlineDataComposite(const OnlineDataComposite&) = delete;
    OnlineDataComposite& operator=(const OnlineDataComposite&) = delete;

    void add(OnlineDataLayer* child);
    size_t childCount() const { return m_children.size(); }
    OnlineDataLayer* childAt(size_t index) const { return m_children[index]; }

    OnlineDataLayer* forMap(uint32_t mapIndex) override;
    // The first answer that knows the element; stateNone when none does.
    uint32_t elementState(uint32_t directedKey, uint32_t& level, uint32_t& first, uint32_t& second) override;
    bool elementTime(uint32_t directedKey, uint32_t& time) override;
    bool elementPathCodes(uint32_t directedKey, os::Vector<uint16_t>& codes) override;
    bool isEnabled() override;
    bool updateRoutingMap(Map& map) override;
    void start() override;
    void stop() override;
    void refresh() override;
    void forgetSession() override;
    void forEachElement(const gfx::Rect& area, const ElementVisitor& visit, uint32_t kindFlags) override;
    // The last child's (the traffic-jam service's).
    int32_t status() override;
    uint32_t lastUpdate() override;
    void statusText(os::String& out) override;
    void detailText(os::String& out) override;
    uint32_t level() const override;
    uint32_t kindBits() override;

private:
    std::vector<OnlineDataLayer*> m_children;
    bool m_owning;
};

}
