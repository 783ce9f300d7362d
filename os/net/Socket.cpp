/*
 * Implements a cancellable TCP client over non-blocking IPv4 sockets. connect walks the resolved
 * addresses, connectTo makes one attempt, and waitReady waits in short polls so that a cancel
 * event or a time-out can end it. Failures are mapped from errno to the SocketError codes and kept
 * per thread; lastErrorText copies that code into the socket and turns it into translated text.
 * Virtual hooks let a derived class refuse a connect, reject a finished connection or react to a
 * close.
 */
#include "os/net/Socket.h"

#include "os/sys/Event.h"
#include "os/net/HostAddress.h"
#include "os/sys/Stopwatch.h"
#include "os/text/Translator.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace os {

namespace {

// Kept per thread like errno, so it must be read on the thread whose call failed. Successful calls
// here do not reset it.
thread_local int32_t t_systemError = 0;

}

Socket::Socket(HostAddress* address)
    : m_address(address)
{
}

Socket::~Socket()
{
    // Virtual calls made from a destructor stay in this class, so a derived afterClose is not
    // reached from here; a class that needs its hook must close in its own destructor.
    close();
    delete m_address;
}

int32_t Socket::systemError()
{
    return t_systemError;
}

void Socket::setSystemError(int32_t code)
{
    t_systemError = code;
}

void Socket::setSystemErrorFromErrno()
{
    t_systemError = errorFromErrno(errno);
}

int32_t Socket::errorFromErrno(int error)
{
    switch (error) {
    case 0:
        return SocketError::success;
    // Linux defines EWOULDBLOCK as EAGAIN, and two equal case labels would not compile.
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case EINPROGRESS:
    case EALREADY:
        return SocketError::wouldBlock;
    case EINTR:
        return SocketError::interrupted;
    case EBADF:
    case ENOTSOCK:
        return SocketError::badHandle;
    case EINVAL:
        return SocketError::invalidArgument;
    case ENETDOWN:
        return SocketError::networkDown;
    case ENETUNREACH:
        return SocketError::networkUnreachable;
    case ENETRESET:
        return SocketError::networkReset;
    case ECONNABORTED:
        return SocketError::connectionAborted;
    case ECONNRESET:
    // Sending on a broken connection gives EPIPE, because send suppresses the signal; it is
    // reported like a reset.
    case EPIPE:
        return SocketError::connectionReset;
    case ENOTCONN:
        return SocketError::notConnected;
    case ETIMEDOUT:
        return SocketError::timedOut;
    case ECONNREFUSED:
        return SocketError::connectionRefused;
    case EHOSTDOWN:
        return SocketError::hostDown;
    case EHOSTUNREACH:
        return SocketError::hostUnreachable;
    // For example, EACCES, 13 on Linux, becomes 20013.
    default:
        // Codes without a counterpart keep their system value above the socket range.
        return 20000 + error;
    }
}

String Socket::errorText(int32_t code)
{
    const Char* literal = nullptr;
    switch (code) {
    case 0: literal = u"Success."; break;
    case 10050: literal = u"Internal error in network functioning."; break;
    case 10051: literal = u"Network access error."; break;
    case 10052: literal = u"Connection broken."; break;
    case 10053: literal = u"Connection interrupted."; break;
    case 10054: literal = u"Connection broken by a remote network node."; break;
    case 10057: literal = u"Impossible to connect."; break;
    case 10060: literal = u"The server request timed out."; break;
    case 10061: literal = u"Connection declined by server."; break;
    case 10064: literal = u"Connection error. Problems with remote server."; break;
    case 10065: literal = u"Server connection error."; break;
    case 11001: literal = u"Failed to find a server."; break;
    default: break;
    }
    Translator& translator = Translator::instance();
    if (literal)
        return translator.translate(literal);
    // Codes without a text of their own, such as 10035, show their number. The format is
    // translated before it is filled in, so a translation must keep the %d.
    String format = translator.translate(u"Error code: %d.");
    return String::format(format.c_str(), code);
}

String Socket::lastErrorText()
{
    int32_t code = systemError();
    // Would-block only means that the call has to wait, so it must not replace a stored error.
    if (code == SocketError::wouldBlock)
        return errorText(code);
    if (code != 0)
        m_lastError = code;
    return errorText(m_lastError);
}

bool Socket::mayConnect(Event*)
{
    return true;
}

void Socket::afterClose()
{
}

bool Socket::connected(Event*)
{
    return true;
}

int32_t Socket::send(const void* buffer, int32_t count, int32_t flags)
{
    for (;;) {
        // A negative count would turn into a huge size_t, hence the clamp to 0. MSG_NOSIGNAL makes
        // a broken connection return EPIPE instead of raising SIGPIPE, which by default ends the
        // process.
        ssize_t sent = ::send(m_handle, buffer, size_t(std::max(count, 0)), flags | MSG_NOSIGNAL);
        if (sent >= 0)
            return int32_t(sent);
        if (errno != EINTR) {
            setSystemErrorFromErrno();
            return -1;
        }
    }
}

int32_t Socket::recv(void* buffer, int32_t count, int32_t flags)
{
    for (;;) {
        ssize_t received = ::recv(m_handle, buffer, size_t(std::max(count, 0)), flags);
        if (received >= 0)
            return int32_t(received);
        if (errno != EINTR) {
            setSystemErrorFromErrno();
            return -1;
        }
    }
}

bool Socket::connect(Event* cancel)
{
    if (!m_address || !mayConnect(cancel))
        return false;
    bool resolved = m_address->resolve(0);
    // Address 0 was resolved above, so the next index is 1; the loop ends when no further address
    // resolves.
    for (uint32_t index = 1; resolved; ++index) {
        if (m_address->isCurrentZero())
            m_address->resolve(0);
        if (connectTo(m_address->current(), m_address->port(), cancel)) {
            if (connected(cancel))
                return true;
            close();
            return false;
        }
        // connectTo also fails on a cancel; without this check the next address would still be
        // resolved.
        if (cancel && cancel->isSet())
            return false;
        resolved = m_address->resolve(index);
    }
    return false;
}

bool Socket::connectTo(const uint8_t address[4], uint16_t port, Event* cancel)
{
    // A socket reconnected under a new guard lets go of its previous connection first.
    close();
    m_handle = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (m_handle == -1) {
        setSystemErrorFromErrno();
        return false;
    }
    // The handle stays non-blocking after the connect, so later send and recv calls can fail with
    // wouldBlock instead of waiting.
    int flags = fcntl(m_handle, F_GETFL, 0);
    if (flags == -1 || fcntl(m_handle, F_SETFL, flags | O_NONBLOCK) == -1) {
        setSystemErrorFromErrno();
        close();
        return false;
    }
    // Requests and handshakes are small writes followed by a wait for the answer: without
    // this, Nagle's algorithm holds each one back until the peer's delayed acknowledgement.
    int noDelay = 1;
    setsockopt(m_handle, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof(noDelay));
    sockaddr_in target {};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    // The address bytes are already in network order, so they are copied as they stand; only the
    // port is converted.
    memcpy(&target.sin_addr.s_addr, address, 4);
    int result;
    do {
        result = ::connect(m_handle, reinterpret_cast<const sockaddr*>(&target), sizeof(target));
    } while (result == -1 && errno == EINTR);
    if (result == 0)
        return true;
    setSystemErrorFromErrno();
    // A non-blocking connect normally reports EINPROGRESS, which maps to wouldBlock; the socket
    // becomes writable once the connection is made.
    if (systemError() == SocketError::wouldBlock && waitReady(false, true, cancel, m_connectTimeout))
        return true;
    close();
    return false;
}

void Socket::close()
{
    if (m_handle == -1)
        return;
    ::close(m_handle);
    // Cleared before the hook runs, so afterClose sees a closed socket and a nested close does
    // nothing.
    m_handle = -1;
    afterClose();
}

bool Socket::waitReady(bool wantRead, bool wantWrite, Event* cancel, uint32_t timeoutMs)
{
    if (!wantRead && !wantWrite)
        return false;
    Stopwatch stopwatch(true);
    for (;;) {
        if (cancel && cancel->isSet())
            return false;
        uint32_t elapsed = stopwatch.elapsed();
        // Tested before the poll, so a time-out of 0 fails at once.
        if (elapsed >= timeoutMs) {
            setSystemError(SocketError::timedOut);
            return false;
        }
        if (m_handle == -1) {
            setSystemError(SocketError::notConnected);
            return false;
        }
        pollfd entry {};
        entry.fd = m_handle;
        entry.events = short((wantRead ? POLLIN : 0) | (wantWrite ? POLLOUT : 0));
        // A wait of 500 ms polls for about 200, 200 and 100 ms; a cancel is noticed when the
        // current slice ends.
        int slice = int(std::min(waitSlice, timeoutMs - elapsed));
        int ready = ::poll(&entry, 1, slice);
        if (ready == 0)
            continue;
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            int32_t code = errorFromErrno(errno);
            if (code != SocketError::wouldBlock)
                setSystemError(code);
            close();
            return false;
        }
        if (entry.revents & (POLLERR | POLLNVAL)) {
            int error = 0;
            socklen_t length = sizeof(error);
            // SO_ERROR holds the reason why a pending connect failed: a refused one gives
            // ECONNREFUSED and so 10061.
            if (getsockopt(m_handle, SOL_SOCKET, SO_ERROR, &error, &length) == -1)
                error = errno;
            int32_t code = errorFromErrno(error);
            if (entry.revents & POLLNVAL)
                code = SocketError::badHandle;
            if (code != 0 && code != SocketError::wouldBlock) {
                close();
                // Stored after close, so that an afterClose override cannot replace the code.
                setSystemError(code);
                return false;
            }
        }
        // A hang-up counts as ready: the next recv or send reports what happened.
        if (entry.revents & (POLLIN | POLLOUT | POLLHUP))
            return true;
    }
}

}
