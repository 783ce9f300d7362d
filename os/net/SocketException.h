#pragma once

#include "os/core/Exception.h"

namespace os {

// A failure of a socket stream; the message is the user-facing (translated) error text.
class SocketException : public IOException {
public:
    explicit SocketException(const String& text);
};

}
