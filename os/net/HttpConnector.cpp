/*
 * Picks the socket class by the target's scheme; no name is looked up yet.
 */
#include "os/net/HttpConnector.h"

#include "os/net/HostAddress.h"
#include "os/net/TlsClientSocket.h"
#include "os/net/Url.h"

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
        // HttpClient::execute reports this null as a server that was not found.
        return nullptr;
    }
}

}
