/*
 * Keeps the message given at construction, which message() later hands out.
 */
#include "map/CannotResolveException.h"

CannotResolveException::CannotResolveException(const os::String& message)
    : m_message(message)
{
}
