/*
 * Joins format and fault as "format: fault"; if either is null the text stays empty and message()
 * answers a fixed one.
 */
#include "map/MapFormatException.h"

MapFormatException::MapFormatException(const char16_t* format, const char16_t* fault)
{
    if (!format || !fault)
        return;
    m_text = os::String(format);
    m_text.append(os::String(u": "));
    m_text.append(os::String(fault));
}

os::String MapFormatException::message() const
{
    return m_text.isEmpty() ? os::String(u"Format exception") : m_text;
}
