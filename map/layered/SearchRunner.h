#pragma once

#include "map/layered/RouteNodeStore.h"
#include "map/layered/RouteSearchCore.h"

#include <cstdint>

// One search unit: a node store and a core over a layer, and the step list that receives
// collected paths. Decodes compact routes: explicit steps by code, runs to a label index,
// and runs that connect two nodes.
class SearchRunner {
public:
    static constexpr uint32_t firstStepCode = 700;

    explicit SearchRunner(MapLayer& layer);

    // Runs from start on the side until target settles and appends the path in travel
    // order (side 0: start to target; side 1: target to start). Answers target.
    uint32_t connect(os::Vector<LayerElementRef>& out, uint32_t start, uint32_t target, uint32_t side,
        uint32_t threshold);
    // Runs until the label of index code settles; appends the path to its node and answers
    // the node, or all ones (nothing appended) when that label never settles.
    uint32_t advance(os::Vector<LayerElementRef>& out, uint32_t code, uint32_t start, uint32_t side,
        uint32_t threshold);
    // Codes from 700: odd codes the node's ((code - 700) / 2)-th linked element, even codes
    // its own element of that offset. Answers the node at the step's other end, or all ones
    // (nothing appended) for an offset past the node's elements.
    uint32_t stepByCode(os::Vector<LayerElementRef>& out, uint32_t node, uint32_t code);

    RouteNodeStore& store() { return m_store; }
    RouteSearchCore& core() { return m_core; }

private:
    uint32_t runTo(os::Vector<LayerElementRef>& out, StopAtHook& hook, uint32_t start, uint32_t side);

    MapLayer* m_layer;
    RouteNodeStore m_store;
    RouteSearchCore m_core;
    os::Vector<LayerElementRef> m_steps;
};
