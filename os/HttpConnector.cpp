#include "os/HttpConnector.h"

#include "os/HostAddress.h"
#include "os/HttpUrl.h"
#include "os/TlsClientSocket.h"

namespace os {

HttpConnector::~HttpConnector() = default;

Socket* DefaultHttpConnector::connect(const HttpUrl& target)
{
    switch (target.scheme()) {
    case 0:
        return new Socket(new HostAddress(target.host(), target.port()));
    case 1:
        // An https target is only ever reached through TLS.
        return new TlsClientSocket(new HostAddress(target.host(), target.port()));
    default:
        return nullptr;
    }
}

}
