/*
 * Passes the text of a socket failure on to IOException.
 */
#include "os/SocketException.h"

namespace os {

SocketException::SocketException(const String& text)
    : IOException(text)
{
}

}
