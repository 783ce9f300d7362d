#pragma once

#include "os/core/Exception.h"

namespace os {

// Failures of the streams over the services connection. Their texts are fixed and not
// translated.
class EStreamException : public IOException {
public:
    EStreamException() = default;
    String message() const override;
};

class EStreamReadTimeout : public EStreamException {
public:
    EStreamReadTimeout() = default;
    String message() const override;
};

class EStreamWriteFailed : public EStreamException {
public:
    EStreamWriteFailed() = default;
    String message() const override;
};

}
