#pragma once

#include "os/core/Mutex.h"
#include "os/core/Object.h"
#include "os/core/String.h"

#include <atomic>
#include <cstdint>

namespace os {

class Event;
class HostAddress;

// Error codes of the socket layer. System errors are mapped onto these, so the texts
// the user sees do not depend on the platform.
namespace SocketError {
inline constexpr int32_t success = 0;
inline constexpr int32_t interrupted = 10004;
inline constexpr int32_t badHandle = 10009;
inline constexpr int32_t invalidArgument = 10022;
inline constexpr int32_t wouldBlock = 10035;
inline constexpr int32_t networkDown = 10050;
inline constexpr int32_t networkUnreachable = 10051;
inline constexpr int32_t networkReset = 10052;
inline constexpr int32_t connectionAborted = 10053;
inline constexpr int32_t connectionReset = 10054;
inline constexpr int32_t notConnected = 10057;
inline constexpr int32_t timedOut = 10060;
inline constexpr int32_t connectionRefused = 10061;
inline constexpr int32_t hostDown = 10064;
inline constexpr int32_t hostUnreachable = 10065;
inline constexpr int32_t hostNotFound = 11001;
inline constexpr int32_t tryAgain = 11002;
inline constexpr int32_t noRecovery = 11003;
inline constexpr int32_t noData = 11004;
}

// A TCP client socket over IPv4 with a non-blocking connect and waits that poll in
// 200 ms slices, so that another thread can cancel them with an event. All sending and
// receiving normally goes through an os::SocketConnection guard.
class Socket : public Object {
public:
    // Takes ownership of the address (may be null: connect then fails).
    explicit Socket(HostAddress* address);
    ~Socket() override;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    // The translated text of the last error, refreshed from the calling thread's last
    // socket error first (would-block is reported but not stored; 0 keeps the stored code).
    virtual String lastErrorText();
    // Asked before every connect with the connect's cancel event (may be null); the base
    // allows it.
    virtual bool mayConnect(Event* cancel);
    // Called after the handle was closed; the base does nothing.
    virtual void afterClose();
    // Called by connect after connectTo succeeded; false closes the socket and ends
    // connect with false (no further address is tried). The base accepts.
    virtual bool connected(Event* cancel);
    // One send or recv on the handle: the count, 0 when the peer closed (recv), -1 on error.
    virtual int32_t send(const void* buffer, int32_t count, int32_t flags);
    virtual int32_t recv(void* buffer, int32_t count, int32_t flags);

    // Resolves the address and tries each of its addresses in turn. Never throws.
    bool connect(Event* cancel);
    // One attempt at address (4 bytes, network order) and port, waiting up to the
    // connect time-out for the connection to be made.
    bool connectTo(const uint8_t address[4], uint16_t port, Event* cancel);
    void close();
    // Waits until the socket is readable or writable (as wanted), the cancel event is set
    // or timeoutMs ran out (last error 10060). An error on the socket closes it.
    bool waitReady(bool wantRead, bool wantWrite, Event* cancel, uint32_t timeoutMs);

    bool isOpen() const { return m_handle != -1; }
    int handle() const { return m_handle; }
    int32_t lastError() const { return m_lastError; }
    HostAddress* address() const { return m_address; }
    Mutex& mutex() { return m_mutex; }

    // Interlocked use count of the guards over this socket; each returns the new count.
    int32_t addUse() { return ++m_useCount; }
    int32_t releaseUse() { return --m_useCount; }

    // The connect wait; 60,000 ms unless changed.
    uint32_t connectTimeout() const { return m_connectTimeout; }
    void setConnectTimeout(uint32_t milliseconds) { m_connectTimeout = milliseconds; }
    // The wait of a send or receive that would block; 60,000 ms unless changed.
    uint32_t ioTimeout() const { return m_ioTimeout; }
    void setIoTimeout(uint32_t milliseconds) { m_ioTimeout = milliseconds; }

    // The calling thread's last socket error (a code of SocketError).
    static int32_t systemError();
    static void setSystemError(int32_t code);
    // The socket-layer code for a system errno value.
    static int32_t errorFromErrno(int error);
    // The translated text of a socket-layer code.
    static String errorText(int32_t code);

    static constexpr uint32_t defaultWait = 60000;
    static constexpr uint32_t waitSlice = 200;

protected:
    // Stores the thread's last error from errno, after mapping.
    static void setSystemErrorFromErrno();
    void setLastError(int32_t code) { m_lastError = code; }

private:
    int m_handle = -1;
    int32_t m_lastError = 0;
    HostAddress* m_address;
    Mutex m_mutex;
    std::atomic<int32_t> m_useCount{0};
    uint32_t m_connectTimeout = defaultWait;
    uint32_t m_ioTimeout = defaultWait;
};

}
