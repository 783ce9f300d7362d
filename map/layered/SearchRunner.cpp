/*
 * Extends a route either by running the search core with a stop hook and copying out the path it
 * found, or by reading a single coded step straight from the layer. connect and advance differ in
 * how they set up the hook; runTo does the shared work. The core and the step list are reused, so
 * the labels of one run last only until the next.
 */
#include "map/layered/SearchRunner.h"

SearchRunner::SearchRunner(MapLayer& layer)
    : m_layer(&layer)
    , m_store(layer)
    , m_core(m_store)
{
}

uint32_t SearchRunner::runTo(os::Vector<LayerElementRef>& out, StopAtHook& hook, uint32_t start, uint32_t side)
{
    m_core.reset();
    // collectPath adds to what the list already holds, so the steps of the previous run must go
    // first.
    m_steps.resize(0);
    m_core.hook = &hook;
    m_core.run(start, side);
    // The hook lives on the caller's stack, so the core must not keep the pointer after the run.
    m_core.hook = nullptr;
    if (hook.target == SearchLabel::none)
        return SearchLabel::none;
    // The labels of the side that ran: a side-1 run yields target to start.
    m_core.collectPath(m_steps, hook.target, side, side == 0);
    out.append(m_steps.data(), m_steps.size());
    return hook.target;
}

uint32_t SearchRunner::connect(os::Vector<LayerElementRef>& out, uint32_t start, uint32_t target, uint32_t side,
    uint32_t threshold)
{
    StopAtHook hook(m_core, SearchLabel::none, target, threshold);
    runTo(out, hook, start, side);
    return target;
}

uint32_t SearchRunner::advance(os::Vector<LayerElementRef>& out, uint32_t code, uint32_t start, uint32_t side,
    uint32_t threshold)
{
    StopAtHook hook(m_core, code, SearchLabel::none, threshold);
    return runTo(out, hook, start, side);
}

uint32_t SearchRunner::stepByCode(os::Vector<LayerElementRef>& out, uint32_t nodeIndex, uint32_t code)
{
    if (code < firstStepCode)
        return SearchLabel::none;
    // Codes 704 and 705 both give offset 2; the odd one picks from the linked elements, the even
    // one from the node's own.
    const uint32_t i = (code - firstStepCode) / 2;
    LayerNode node;
    m_layer->readNode(nodeIndex, node);
    LayerElement element;
    if (code & 1) {
        os::Vector<LayerElement> linked;
        m_layer->linkedElements(node, linked);
        if (i >= linked.size())
            return SearchLabel::none;
        element = linked[i];
    } else {
        if (i >= node.elementCountOfNode)
            return SearchLabel::none;
        m_layer->readElement(node.firstElement + i, element);
    }
    out.push_back({uint8_t(element.endNode != nodeIndex), element.index});
    return element.endNode != nodeIndex ? element.endNode : m_layer->startNode(element);
}
