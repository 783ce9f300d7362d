#pragma once

#include "os/core/Exception.h"
#include "os/core/String.h"

namespace os {

// The end of a stream that throws at its end (the memory input stream).
class EOFException : public IOException {
public:
    EOFException() = default;
    String message() const override;
};

// A file that could not be opened for reading.
class FileNotFoundException : public IOException {
public:
    explicit FileNotFoundException(const String& fileName);
    String message() const override;
    const String& fileName() const { return m_fileName; }

private:
    String m_fileName;
};

// A write that failed because the storage (or memory) is full.
class OutOfFreeSpaceIOException : public IOException {
public:
    explicit OutOfFreeSpaceIOException(const String& fileName);
    String message() const override;
    const String& fileName() const { return m_fileName; }

private:
    String m_fileName;
};

}
