/*
 * Shows each element of a wrapped layer as two directed ones, so that a node's lists hold just
 * those usable in the direction of travel. Indices are halved on the way in and rebuilt by
 * directedCopy on the way out, and the lowest bit tells whether geometry and end nodes are
 * swapped. adjacency gathers the stored elements at a node, from which nodeElements and
 * linkedElements pick by permitted direction. The wrapped layer does the reading and must outlive
 * this object.
 */
#include "map/layered/DirectedMapLayer.h"

DirectedMapLayer::DirectedMapLayer(MapLayer& wrapped)
    : MapLayer(wrapped.fileHeader(), wrapped.streams())
    , m_wrapped(&wrapped)
    , m_wrappedElementCount(wrapped.elementCount())
{
}

uint32_t DirectedMapLayer::elementCount()
{
    return 2 * m_wrappedElementCount;
}

LayerNode* DirectedMapLayer::readNode(uint32_t index, LayerNode& node)
{
    m_wrapped->readNode(index, node);
    // The range is doubled to cover both directions: stored elements 10 up to 13 become directed
    // elements 20 up to 26.
    node.firstElement *= 2;
    node.endElement *= 2;
    return &node;
}

LayerElement DirectedMapLayer::directedCopy(const LayerElement& e, uint32_t dir)
{
    LayerElement copy = e;
    // Against the stored direction the copy ends where the element starts, and what was backward
    // travel becomes forward travel.
    if (dir == 0) {
        copy.endNode = m_wrapped->startNode(e);
        std::swap(copy.forwardOk, copy.backwardOk);
    }
    // Expects a stored element, not a directed one: element 7 becomes 14 for dir 1 and 15 for dir
    // 0.
    copy.index = 2 * e.index + (1 - dir);
    return copy;
}

LayerElement* DirectedMapLayer::readElement(uint32_t index, LayerElement& element)
{
    LayerElement stored;
    m_wrapped->readElement(index / 2, stored);
    // Reverses the numbering of directedCopy: index 15 reads element 7 and gives it for dir 0.
    element = directedCopy(stored, (index & 1) ? 0 : 1);
    return &element;
}

// Works in stored indices throughout. Elements starting at the node lie in one run, so mask i
// belongs to firstElement + i, and those with attribute 0 are dropped before they are read.
void DirectedMapLayer::adjacency(uint32_t index, os::Vector<LayerElement>& ending, os::Vector<LayerElement>& starting)
{
    LayerNode node;
    m_wrapped->readNode(index, node);
    m_wrapped->linkedElements(node, ending);
    os::Vector<ElementMask> masks;
    m_wrapped->elementMasks(node.firstElement, node.endElement, masks);
    starting.resize(0);
    for (uint32_t i = 0; i < masks.size(); ++i) {
        if (masks[i].attribute == 0)
            continue;
        LayerElement e;
        m_wrapped->readElement(node.firstElement + i, e);
        starting.push_back(e);
    }
}

uint32_t DirectedMapLayer::nodeElements(const LayerNode& node, os::Vector<LayerElement>& out)
{
    os::Vector<LayerElement> ending;
    os::Vector<LayerElement> starting;
    // Only the node's index is used. The element range of a node from readNode is already doubled
    // and would not fit the wrapped layer, so adjacency reads the stored node again.
    adjacency(node.index, ending, starting);
    out.resize(0);
    for (const LayerElement& e : ending) {
        // An element that ends here is left against its stored direction, hence backwardOk.
        // Compound ones are tested in this loop alone, since adjacency has filtered the starting
        // ones by mask.
        if (!e.compound && e.backwardOk)
            out.push_back(directedCopy(e, 0));
    }
    for (const LayerElement& e : starting) {
        if (e.forwardOk)
            out.push_back(directedCopy(e, 1));
    }
    return out.size();
}

// The mirror of nodeElements: arriving by an element that ends here needs forwardOk, arriving by
// one that starts here needs backwardOk.
uint32_t DirectedMapLayer::linkedElements(const LayerNode& node, os::Vector<LayerElement>& out)
{
    os::Vector<LayerElement> ending;
    os::Vector<LayerElement> starting;
    adjacency(node.index, ending, starting);
    out.resize(0);
    for (const LayerElement& e : ending) {
        if (!e.compound && e.forwardOk)
            out.push_back(directedCopy(e, 1));
    }
    for (const LayerElement& e : starting) {
        if (e.backwardOk)
            out.push_back(directedCopy(e, 0));
    }
    return out.size();
}

// Reads the stored record again instead of undoing the swap, so the index passed in has to be a
// directed one.
LayerElement DirectedMapLayer::wrappedElement(const LayerElement& directed)
{
    LayerElement stored;
    m_wrapped->readElement(directed.index / 2, stored);
    return stored;
}

uint32_t DirectedMapLayer::elementPoints3D(const LayerElement& element, os::Vector<gfx::MapPoint>& out)
{
    m_wrapped->elementPoints3D(wrappedElement(element), out);
    // Odd elements run against the stored order, so their points are turned to go from their own
    // start to their own end.
    if (element.index & 1)
        out.reverse();
    return out.size();
}

uint32_t DirectedMapLayer::elementPoints(const LayerElement& element, os::Vector<gfx::Point>& out)
{
    m_wrapped->elementPoints(wrappedElement(element), out);
    if (element.index & 1)
        out.reverse();
    return out.size();
}

ElementDetails* DirectedMapLayer::elementDetails(const LayerElement& element, ElementDetails& details)
{
    return m_wrapped->elementDetails(wrappedElement(element), details);
}

uint32_t DirectedMapLayer::startNode(const LayerElement& element)
{
    // An odd element starts at the node where the stored one ends.
    if (element.index & 1)
        return wrappedElement(element).endNode;
    return m_wrapped->startNode(wrappedElement(element));
}

bool DirectedMapLayer::routeCostKey(os::Vector<uint32_t>& key)
{
    return m_wrapped->routeCostKey(key);
}
