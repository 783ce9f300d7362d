/*
 * Defines the destructor out of line, which anchors the interface's vtable here.
 */
#include "os/net/SecureConnection.h"

namespace os {

SecureConnection::~SecureConnection() = default;

}
