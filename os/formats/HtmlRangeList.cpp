/*
 * Keeps ranges as two parallel lists whose lengths differ by at most one: opening pushes a start,
 * and ending a range either pushes its end or takes the start back.
 */
#include "os/formats/HtmlRangeList.h"

namespace os {

bool HtmlRangeList::open(uint32_t position)
{
    if (isOpen())
        return false;
    return m_starts.push_back(position);
}

void HtmlRangeList::close(uint32_t position)
{
    if (!isOpen())
        return;
    if (m_starts.back() == position)
        m_starts.popBack();
    else
        m_ends.push_back(position);
}

void HtmlRangeList::closeKeepingEmpty(uint32_t position)
{
    if (isOpen())
        m_ends.push_back(position);
}

void HtmlRangeList::add(uint32_t start, uint32_t end)
{
    if (isOpen())
        return;
    // If the end cannot be stored, the start goes too, or it would read as an open range.
    if (m_starts.push_back(start) && !m_ends.push_back(end))
        m_starts.popBack();
}

void HtmlRangeList::dropOpen()
{
    if (isOpen())
        m_starts.popBack();
}

void HtmlRangeList::clear()
{
    m_starts.resize(0);
    m_ends.resize(0);
}

}
