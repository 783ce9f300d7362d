/*
 * Picks the socket by the target's scheme: a plain one for http, a TLS one for https, and null for
 * any other scheme.
 */
#include "os/HttpConnector.h"

#include "os/HostAddress.h"
#include "os/TlsClientSocket.h"
#include "os/Url.h"

namespace os {

HttpConnector::~HttpConnector() = default;

Socket* DefaultHttpConnector::connect(const Url& target)
{
    switch (target.scheme()) {
    case Url::schemeHttp:
        return new Socket(new HostAddress(target.host(), target.port()));
    case Url::schemeHttps:
        // An https target is only ever reached through TLS.
        return new TlsClientSocket(new HostAddress(target.host(), target.port()));
    default:
        return nullptr;
    }
}

}
