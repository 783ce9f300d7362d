/*
 * Hands the text unchanged to the IOException base and adds no state.
 */
#include "os/net/SocketException.h"

namespace os {

SocketException::SocketException(const String& text)
    : IOException(text)
{
}

}
