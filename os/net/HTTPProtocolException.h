#pragma once

#include "os/core/Exception.h"

namespace os {

// A malformed HTTP answer, or a request that cannot be sent; carries the translated reason.
class HTTPProtocolException : public IOException {
public:
    explicit HTTPProtocolException(const String& text);
};

}
