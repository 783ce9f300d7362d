#pragma once

#include "os/core/String.h"

#include <cstdint>

namespace os {

class Event;

// An encrypted client connection as the socket streams see it. read and write return
// the bytes moved, or a negative code: -1 for a failure of the socket layer (a time-out
// included), any other negative value for an error of the TLS layer.
class SecureConnection {
public:
    SecureConnection() = default;
    SecureConnection(const SecureConnection&) = delete;
    SecureConnection& operator=(const SecureConnection&) = delete;
    virtual ~SecureConnection();

    virtual int32_t read(void* buffer, int32_t count) = 0;
    virtual int32_t write(const void* buffer, int32_t count) = 0;
    virtual int32_t flush() = 0;
    // The code of a connection whose server was reached but refused the secure connection
    // (its certificate, name or protocol): what the user must be told.
    static constexpr int32_t handshakeRefused = 100;
    // Connects (or keeps a connection that is still alive); never throws. code, when
    // given, receives the permission hook's answer, or handshakeRefused.
    virtual bool connect(Event* cancel, int32_t* code = nullptr) = 0;
    virtual void close() = 0;
    virtual bool waitReadable(uint32_t timeoutMs) = 0;
    // The reason of the last failure, empty after a success.
    virtual String errorText() = 0;
};

}
