#include "os/core/StringBuffer.h"

namespace os {

StringBuffer::StringBuffer(String& target, uint32_t capacity, uint32_t length)
    : m_target(&target), m_length(length)
{
    target.makeUnique(capacity);
}

StringBuffer::~StringBuffer()
{
    release();
}

Char* StringBuffer::buffer()
{
    // A window of capacity 0 on the null string has no block; it gets a scratch unit
    // for the terminator instead of the read-only empty text.
    if (m_target->referenceCount() == 0) {
        thread_local Char scratch;
        scratch = 0;
        return &scratch;
    }
    // Stays writable without touching other owners if the string was copied meanwhile.
    m_target->makeUnique(m_target->capacity());
    return const_cast<Char*>(m_target->c_str());
}

void StringBuffer::release()
{
    if (m_released)
        return;
    m_released = true;
    m_target->setLength(m_length);
}

}
