#pragma once

#include "os/core/String.h"

namespace os {

// Root of every exception the system throws. Thrown by value, caught by reference.
class Exception {
public:
    Exception() = default;
    Exception(const Exception&) = default;
    Exception& operator=(const Exception&) = default;
    virtual ~Exception();

    // The human-readable text of the exception.
    virtual String message() const;
};

// Base of the errors about malformed input.
class FormatException : public Exception {
public:
    FormatException() = default;
    String message() const override;
};

// Base of the failures of input and output.
class IOException : public Exception {
public:
    IOException();
    explicit IOException(const String& message);
    String message() const override;

private:
    String m_message;
};

}
