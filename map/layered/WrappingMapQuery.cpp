/*
 * Passes calls on to an inner cursor that start creates and reset deletes, and answers null or
 * false while the query is cancelled, not started or without a cursor.
 */
#include "map/layered/WrappingMapQuery.h"

WrappingMapQuery::WrappingMapQuery(const gfx::Rect& rect)
    : m_rect(rect)
{
    m_record.reset();
}

WrappingMapQuery::~WrappingMapQuery()
{
    delete m_inner;
}

bool WrappingMapQuery::isLive() const
{
    return !m_record.isCancelled() && isStarted() && m_inner;
}

MapObjectRef* WrappingMapQuery::current()
{
    return isLive() ? m_inner->current() : nullptr;
}

bool WrappingMapQuery::next()
{
    return isLive() && m_inner->next();
}

void WrappingMapQuery::reset()
{
    clearStarted();
    delete m_inner;
    // Cleared so that neither the destructor nor the next start deletes the cursor again.
    m_inner = nullptr;
}

bool WrappingMapQuery::start(int32_t x, int32_t y, const QueryRecord& record)
{
    // A run still going is ended first, so that what it holds is given back.
    if (m_inner)
        reset();
    MapQuery::start(x, y, record);
    m_record.objectIdWord = mapReference();
    m_inner = createInner(m_record);
    return m_inner && m_inner->current();
}
