/*
 * Pairs a result code with a text, special only for running out of memory.
 */
#include "app/ComException.h"

ComException::ComException(HRESULT result)
    : m_result(result)
{
}

os::String ComException::message() const
{
    if (m_result == E_OUTOFMEMORY)
        return os::String(u"Out of memory");
    return os::Exception::message();
}
