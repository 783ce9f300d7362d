#pragma once

#include "os/core/String.h"

namespace os {

// The host's identity text for this device; empty when the host gives none.
String deviceIdentity();

}
