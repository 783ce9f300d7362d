/*
 * Holds the out-of-line definition of SecureConnection's defaulted destructor.
 */
#include "os/SecureConnection.h"

namespace os {

SecureConnection::~SecureConnection() = default;

}
