/*
 * Passes the reason text to IOException and adds no state.
 */
#include "os/net/HTTPProtocolException.h"

namespace os {

HTTPProtocolException::HTTPProtocolException(const String& text)
    : IOException(text)
{
}

}
