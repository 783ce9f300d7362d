/*
 * Passes each call of the layer interface on to a list of child layers and folds their answers
 * into one. Questions about a single element, and updateRoutingMap, go down the list and end at
 * the first child that has an answer, so the order of the add calls sets the precedence. Lifecycle
 * calls and element visits go to the whole list; times and levels are merged by maximum, kind bits
 * by union and texts by joining. The list has no lock, so add must not run alongside another call.
 */
#include "services/jams/OnlineDataComposite.h"

#include <algorithm>

namespace jams {

OnlineDataComposite::OnlineDataComposite(bool owning)
    : m_owning(owning)
{
    m_children.reserve(10);
}

OnlineDataComposite::~OnlineDataComposite()
{
    // Only a composite built as owning deletes its children; for the other kind they must outlive
    // its use.
    if (m_owning) {
        for (OnlineDataLayer* child : m_children)
            delete child;
    }
}

void OnlineDataComposite::add(OnlineDataLayer* child)
{
    // Null is dropped here, so the loops over the children can call through the pointers without a
    // check.
    if (child)
        m_children.push_back(child);
}

OnlineDataLayer* OnlineDataComposite::forMap(uint32_t mapIndex)
{
    // The caller receives a new object and has to delete it, which deletes the views too.
    auto* views = new OnlineDataComposite(true);
    for (OnlineDataLayer* child : m_children)
        views->add(child->forMap(mapIndex));
    return views;
}

uint32_t OnlineDataComposite::elementState(uint32_t directedKey, uint32_t& level, uint32_t& first, uint32_t& second)
{
    // The same three output variables go to one child after another, so a child that answers
    // stateNone should leave them as they were.
    for (OnlineDataLayer* child : m_children) {
        const uint32_t state = child->elementState(directedKey, level, first, second);
        if (state != stateNone)
            return state;
    }
    return stateNone;
}

bool OnlineDataComposite::elementTime(uint32_t directedKey, uint32_t& time)
{
    return std::any_of(m_children.begin(), m_children.end(),
                       [&](OnlineDataLayer* child) { return child->elementTime(directedKey, time); });
}

bool OnlineDataComposite::elementPathCodes(uint32_t directedKey, os::Vector<uint16_t>& codes)
{
    return std::any_of(m_children.begin(), m_children.end(),
                       [&](OnlineDataLayer* child) { return child->elementPathCodes(directedKey, codes); });
}

bool OnlineDataComposite::isEnabled()
{
    return std::any_of(m_children.begin(), m_children.end(), [](OnlineDataLayer* child) { return child->isEnabled(); });
}

bool OnlineDataComposite::updateRoutingMap(Map& map)
{
    // any_of stops at the first child that returns true; the children behind it do not get the map
    // in this call.
    return std::any_of(m_children.begin(), m_children.end(),
                       [&](OnlineDataLayer* child) { return child->updateRoutingMap(map); });
}

void OnlineDataComposite::start()
{
    for (OnlineDataLayer* child : m_children)
        child->start();
}

void OnlineDataComposite::stop()
{
    for (OnlineDataLayer* child : m_children)
        child->stop();
}

void OnlineDataComposite::refresh()
{
    for (OnlineDataLayer* child : m_children)
        child->refresh();
}

void OnlineDataComposite::forgetSession()
{
    for (OnlineDataLayer* child : m_children)
        child->forgetSession();
}

void OnlineDataComposite::forEachElement(const gfx::Rect& area, const ElementVisitor& visit, uint32_t kindFlags)
{
    for (OnlineDataLayer* child : m_children)
        child->forEachElement(area, visit, kindFlags);
}

int32_t OnlineDataComposite::status()
{
    int32_t result = 0;
    // Each pass overwrites the result: children reporting 5 and then 2 give 2, and an empty
    // composite gives 0.
    for (OnlineDataLayer* child : m_children)
        result = child->status();
    return result;
}

uint32_t OnlineDataComposite::lastUpdate()
{
    uint32_t result = 0;
    for (OnlineDataLayer* child : m_children)
        result = std::max(result, child->lastUpdate());
    return result;
}

void OnlineDataComposite::statusText(os::String& out)
{
    out = os::String();
    for (OnlineDataLayer* child : m_children) {
        // A fresh string for each child, so a child that writes nothing adds nothing instead of
        // repeating the text before it.
        os::String text;
        child->statusText(text);
        out = os::String::concat(out, text);
    }
}

void OnlineDataComposite::detailText(os::String& out)
{
    out = os::String();
    for (OnlineDataLayer* child : m_children) {
        os::String text;
        child->detailText(text);
        out = os::String::concat(out, text);
    }
}

uint32_t OnlineDataComposite::level() const
{
    uint32_t result = 0;
    for (OnlineDataLayer* child : m_children)
        result = std::max(result, child->level());
    return result;
}

uint32_t OnlineDataComposite::kindBits()
{
    uint32_t bits = 0;
    for (OnlineDataLayer* child : m_children)
        bits |= child->kindBits();
    return bits;
}

}
