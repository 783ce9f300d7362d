#include "map/search/ObjectResultIterators.h"

#include "map/FoundObject.h"
#include "map/MapMetrics.h"
#include "map/layered/MapObjectRef.h"

#include <algorithm>

ObjectResultIterator::ObjectResultIterator() { MapObjectRefPool::instance().addUser(); }

ObjectResultIterator::~ObjectResultIterator() { MapObjectRefPool::instance().removeUser(); }

SortedObjectIterator::SortedObjectIterator(bool sort, const gfx::Point& reference)
    : m_reference(reference)
    , m_sort(sort)
{
}

bool SortedObjectIterator::append(MapObjectRef* ref)
{
    m_cursor = 0;
    return ref && m_refs.push_back(ref);
}

MapObjectRef* SortedObjectIterator::current()
{
    if (m_sort) {
        m_sort = false;
        const os::String none;
        const auto nameOf = [&none](const MapObjectRef* ref) -> const os::String& {
            const FoundObject* info = ref->storedInfo();
            return info ? info->name : none;
        };
        std::sort(m_refs.begin(), m_refs.end(), [&](const MapObjectRef* a, const MapObjectRef* b) {
            const int byName = nameOf(a).compare(nameOf(b));
            if (byName != 0)
                return byName < 0;
            return MapMetrics::distanceMetres(a->position, m_reference)
                < MapMetrics::distanceMetres(b->position, m_reference);
        });
    }
    return m_cursor < m_refs.size() ? m_refs[m_cursor] : nullptr;
}

MapObjectRef* SortedObjectIterator::next()
{
    if (current() == nullptr)
        return nullptr;
    ++m_cursor;
    return current();
}

void ObjectConcatIterator::add(ObjectResultIterator* source)
{
    if (source)
        m_sources.emplace_back(source);
}

MapObjectRef* ObjectConcatIterator::current() { return m_current ? m_current : next(); }

MapObjectRef* ObjectConcatIterator::next()
{
    if (m_sources.empty())
        return m_current = nullptr;
    if (m_current) {
        m_current = m_sources.front()->next();
        if (m_current)
            return m_current;
    }
    while (!m_sources.empty()) {
        if ((m_current = m_sources.front()->current()))
            return m_current;
        m_sources.erase(m_sources.begin());
    }
    return m_current = nullptr;
}
