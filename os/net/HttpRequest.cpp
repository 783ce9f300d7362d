/*
 * Starts a request with empty header and parameter lists.
 */
#include "os/net/HttpRequest.h"

namespace os {

HttpRequest::HttpRequest(const Url& target, uint32_t version)
    : m_target(target)
    , m_version(version)
{
}

}
