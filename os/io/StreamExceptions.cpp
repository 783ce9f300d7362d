/*
 * Gives each stream failure its own fixed text in place of the message of its base class.
 */
#include "os/io/StreamExceptions.h"

namespace os {

String EStreamException::message() const
{
    return String(u"Stream IO exception");
}

String EStreamReadTimeout::message() const
{
    return String(u"Stream read timeout IO exception");
}

String EStreamWriteFailed::message() const
{
    return String(u"Stream write failed IO exception");
}

}
