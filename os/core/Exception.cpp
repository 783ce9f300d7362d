/*
 * Supplies the exception texts: fixed ones for Exception and FormatException, a stored one for
 * IOException with a default when none is given.
 */
#include "os/core/Exception.h"

namespace os {

Exception::~Exception() = default;

String Exception::message() const
{
    return String(u"Unknown exception");
}

String FormatException::message() const
{
    return String(u"Format exception");
}

IOException::IOException() : m_message(u"IO exception")
{
}

IOException::IOException(const String& message) : m_message(message)
{
}

String IOException::message() const
{
    return m_message;
}

}
