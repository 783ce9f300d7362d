/*
 * Carries text between os::String and BSTR; lengths are passed explicitly, so embedded zeros
 * survive both ways.
 */
#include "app/BstrHolder.h"

#include "app/ComException.h"

#include <utility>

BstrHolder::BstrHolder(const os::String& text)
    : m_string(SysAllocStringLen(text.c_str(), text.length()))
{
}

// The source is left null, so only one holder frees the string.
BstrHolder::BstrHolder(BstrHolder&& other) noexcept
    : m_string(std::exchange(other.m_string, nullptr))
{
}

BstrHolder::~BstrHolder()
{
    SysFreeString(m_string);
}

BstrHolder BstrHolder::checked(const os::String& text)
{
    BstrHolder holder(text);
    if (!holder.m_string)
        throw ComException(E_OUTOFMEMORY);
    return holder;
}

BSTR* BstrHolder::out()
{
    SysFreeString(m_string);
    // A host that stores nothing then leaves null here, not a freed pointer.
    m_string = nullptr;
    return &m_string;
}

os::String BstrHolder::toString() const
{
    return stringFromBstr(m_string);
}

os::String stringFromBstr(BSTR string)
{
    return os::String(string, SysStringLen(string));
}
