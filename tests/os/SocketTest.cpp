/*
 * Drives the socket layer over real TCP connections on the loopback interface and checks the
 * mappings from errno to socket codes and from codes to texts. In most connection tests a listener
 * takes a port the system picks, a client socket connects to it, and raw POSIX calls on the other
 * end produce data, silence, a close or a reset. Streams work through a reference-counted guard,
 * and the socket closes when its last guard goes, so a heap-allocated socket is deleted only after
 * its guards are gone. Tests that read error texts or codes after a failed connect start from a
 * cleared system error, because that state outlives a single test.
 */
#include "os/sys/Event.h"
#include "os/net/HostAddress.h"
#include "os/net/Socket.h"
#include "os/net/SocketConnection.h"
#include "os/net/SocketException.h"
#include "os/net/SocketInputStream.h"
#include "os/net/SocketOutputStream.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// A listening TCP socket on 127.0.0.1 with a port the system picks.
class Listener {
public:
    explicit Listener(int backlog = 8)
    {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port field is still 0 from the value initialisation, which asks the system for a
        // free port, so tests do not collide over a fixed number.
        bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        listen(m_fd, backlog);
        // The picked port exists only after bind, so it is read back here; it arrives in network
        // byte order.
        socklen_t length = sizeof(address);
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    // Closing also ends listening on the port, which the refused-connection case relies on.
    ~Listener() { close(m_fd); }

    uint16_t port() const { return m_port; }
    // Blocks until a connection is queued. The caller owns the returned descriptor and has to
    // close it.
    int accept() { return ::accept(m_fd, nullptr, nullptr); }

private:
    int m_fd;
    uint16_t m_port;
};

os::Socket* loopbackSocket(uint16_t port)
{
    return new os::Socket(new os::HostAddress(os::String(u"127.0.0.1"), port));
}

// Fills the accept queue of a listener that never accepts, so that a further connect hangs.
std::vector<int> fillBacklog(uint16_t port)
{
    std::vector<int> fds;
    // On Linux a backlog of 0 still admits one connection, so three attempts are more than the
    // queue takes. The sockets are non-blocking because a hanging connect would otherwise stop the
    // test here.
    for (int i = 0; i < 3; ++i) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        fds.push_back(fd);
    }
    // The handshakes run in the kernel after connect has returned; the pause lets them fill the
    // queue before the test makes its own attempt.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The descriptors must stay open while the test runs, or the queue could drain; the caller
    // closes them.
    return fds;
}

// Clears the system error on both sides of a test. It is declared first in a test so that it is
// destroyed last, after the sockets whose closing might still set an error.
struct SystemErrorReset {
    SystemErrorReset() { os::Socket::setSystemError(0); }
    ~SystemErrorReset() { os::Socket::setSystemError(0); }
};

}

TEST(SocketTest, ErrorTexts)
{
    struct Case {
        int32_t code;
        const char* text;
    };
    // Codes without a text of their own, such as 10099 and 10035, fall back to a line that
    // contains the number.
    const Case cases[] = {
        {0, "Success."},
        {10050, "Internal error in network functioning."},
        {10051, "Network access error."},
        {10052, "Connection broken."},
        {10053, "Connection interrupted."},
        {10054, "Connection broken by a remote network node."},
        {10057, "Impossible to connect."},
        {10060, "The server request timed out."},
        {10061, "Connection declined by server."},
        {10064, "Connection error. Problems with remote server."},
        {10065, "Server connection error."},
        {11001, "Failed to find a server."},
        {10099, "Error code: 10099."},
        {10035, "Error code: 10035."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(utf8(os::Socket::errorText(c.code)), c.text) << c.code;
}

TEST(SocketTest, ErrnoMapsOntoSocketCodes)
{
    struct Case {
        int error;
        int32_t code;
    };
    // The mapping is many to one: EAGAIN and EINPROGRESS both mean would-block, and EPIPE joins
    // ECONNRESET, so a write to a broken connection reports the same code as a reset.
    const Case cases[] = {
        {EAGAIN, 10035}, {EINPROGRESS, 10035}, {ECONNREFUSED, 10061}, {ETIMEDOUT, 10060},
        {ECONNRESET, 10054}, {EPIPE, 10054}, {ECONNABORTED, 10053}, {ENETUNREACH, 10051},
        {EHOSTUNREACH, 10065}, {ENETDOWN, 10050}, {ENOTCONN, 10057}, {EHOSTDOWN, 10064},
    };
    for (const Case& c : cases)
        EXPECT_EQ(os::Socket::errorFromErrno(c.error), c.code) << c.error;
}

TEST(SocketTest, LastErrorTextRefreshesFromTheThreadsError)
{
    SystemErrorReset reset;
    // No address is needed, because this test never connects.
    os::Socket socket(nullptr);
    os::Socket::setSystemError(10061);
    EXPECT_EQ(utf8(socket.lastErrorText()), "Connection declined by server.");
    EXPECT_EQ(socket.lastError(), 10061);
    // Would-block is reported but not kept; 0 keeps the stored code.
    os::Socket::setSystemError(10035);
    EXPECT_EQ(utf8(socket.lastErrorText()), "Error code: 10035.");
    EXPECT_EQ(socket.lastError(), 10061);
    // With nothing new to pick up, the text has to come from the 10061 stored at the start; the
    // 10035 in between must have left no trace.
    os::Socket::setSystemError(0);
    EXPECT_EQ(utf8(socket.lastErrorText()), "Connection declined by server.");
}

TEST(SocketTest, ConnectFailuresReportTheirReason)
{
    SystemErrorReset reset;
    uint16_t port;
    {
        // The listener dies at the end of this block, which leaves a port number that was valid a
        // moment ago and now has nobody listening, so a connect is refused.
        Listener closed;
        port = closed.port();
    }
    struct Case {
        const char16_t* host;
        uint16_t port;
        const char* text;
    };
    // The top-level domain "invalid" is reserved and never resolves. An empty host name must end
    // in the same lookup failure and not count as some default address.
    const Case cases[] = {
        {u"127.0.0.1", port, "Connection declined by server."},
        {u"server.invalid", 80, "Failed to find a server."},
        {u"", 80, "Failed to find a server."},
    };
    for (const Case& c : cases) {
        os::Socket socket(new os::HostAddress(os::String(c.host), c.port));
        EXPECT_FALSE(socket.connect(nullptr));
        EXPECT_FALSE(socket.isOpen());
        EXPECT_EQ(utf8(socket.lastErrorText()), c.text);
    }
    // A socket without an address must fail to connect instead of reaching through the null
    // pointer.
    os::Socket noAddress(nullptr);
    EXPECT_FALSE(noAddress.connect(nullptr));
}

TEST(SocketTest, HostAddressPicksAmongItsAddresses)
{
    os::HostAddress address(os::String(u"127.0.0.1"), 7);
    EXPECT_TRUE(address.isCurrentZero());
    ASSERT_TRUE(address.resolve(0));
    EXPECT_EQ(address.count(), 1u);
    const uint8_t loopback[4] = {127, 0, 0, 1};
    EXPECT_EQ(memcmp(address.current(), loopback, 4), 0);
    // Index 1 is past the single address. The failed call must leave the current address as it
    // was, which the next check confirms.
    EXPECT_FALSE(address.resolve(1));
    EXPECT_EQ(memcmp(address.current(), loopback, 4), 0);
}

TEST(SocketTest, ConnectThatIsNeverAnsweredTimesOut)
{
    SystemErrorReset reset;
    Listener full(0);
    std::vector<int> waiting = fillBacklog(full.port());
    os::Socket socket(new os::HostAddress(os::String(u"127.0.0.1"), full.port()));
    // A short limit keeps the test quick; the failure must then carry the text of code 10060.
    socket.setConnectTimeout(300);
    EXPECT_FALSE(socket.connect(nullptr));
    EXPECT_EQ(utf8(socket.lastErrorText()), "The server request timed out.");
    for (int fd : waiting)
        close(fd);
}

TEST(SocketTest, CancelEndsAConnectWait)
{
    SystemErrorReset reset;
    Listener full(0);
    std::vector<int> waiting = fillBacklog(full.port());
    os::Socket socket(new os::HostAddress(os::String(u"127.0.0.1"), full.port()));
    os::Event cancel(true, false);
    std::thread canceller([&] {
        // The delay gives connect time to enter its wait, so the event interrupts a wait in
        // progress.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        cancel.set();
    });
    // The default 60 s wait would end the test by time-out; the event ends it instead.
    bool connected = socket.connect(&cancel);
    // The thread uses the local event by reference, and destroying a joinable thread ends the
    // program, so the join comes before the checks.
    canceller.join();
    EXPECT_FALSE(connected);
    EXPECT_FALSE(socket.isOpen());
    // Tells a cancelled wait from an expired one, since both return false.
    EXPECT_NE(os::Socket::systemError(), 10060);
    for (int fd : waiting)
        close(fd);
}

TEST(SocketTest, CancelEndsAReadWaitAndRefusesFurtherTraffic)
{
    Listener listener;
    os::Socket* socket = loopbackSocket(listener.port());
    os::Event cancel(true, false);
    {
        // Constructing the guard opens the connection: no connect call appears here, yet the
        // listener has a peer to accept.
        os::RefPtr<os::SocketConnection> guard = new os::SocketConnection(*socket, &cancel);
        int peer = listener.accept();
        // This fatal check stands before the thread is started, because returning from the test
        // with a joinable thread would end the program.
        ASSERT_TRUE(guard->isOpen());
        std::thread canceller([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            cancel.set();
        });
        EXPECT_FALSE(guard->waitReadable(os::Socket::defaultWait));
        canceller.join();
        // Cancelling ends the wait but does not close the socket. While the event stays set, recv
        // and send fail with -1 on a connection that is still open.
        EXPECT_TRUE(guard->isOpen());
        char byte = 0;
        EXPECT_EQ(guard->recv(&byte, 1, 0), -1);
        EXPECT_EQ(guard->send("x", 1, 0), -1);
        close(peer);
    }
    // The last guard closed the socket.
    EXPECT_FALSE(socket->isOpen());
    delete socket;
}

TEST(SocketTest, InputStreamDeliversAPeekedByteOnceAndEndsAtClose)
{
    Listener listener;
    // The accept blocks until the client below connects, so the server side needs a thread of its
    // own.
    std::thread server([&] {
        int peer = listener.accept();
        const char text[] = "abcdef";
        send(peer, text, 6, 0);
        close(peer);
    });
    os::Socket* socket = loopbackSocket(listener.port());
    {
        os::RefPtr<os::SocketConnection> guard = new os::SocketConnection(*socket, nullptr);
        os::SocketInputStream input(guard);
        EXPECT_EQ(input.peekByte(), 'a');
        // Peeking must not consume: the second peek gives the same byte, and the position stays at
        // 0.
        EXPECT_EQ(input.peekByte(), 'a');
        EXPECT_EQ(input.position(), 0u);
        char buffer[4] = {};
        uint32_t got = 0;
        // TCP may hand over fewer bytes than asked for, so the read is repeated until four have
        // arrived. The first of them is the peeked 'a', which must be delivered once and not
        // skipped.
        while (got < 4) {
            uint32_t n = input.read(buffer + got, 4 - got);
            ASSERT_GT(n, 0u);
            got += n;
        }
        EXPECT_EQ(std::string(buffer, 4), "abcd");
        EXPECT_EQ(input.position(), 4u);
        EXPECT_EQ(input.readByte(), 'e');
        EXPECT_EQ(input.readByte(), 'f');
        // Having read the sixth byte does not reveal the end; the stream learns of it only when a
        // further read meets the peer's close.
        EXPECT_FALSE(input.isEOF());
        EXPECT_EQ(input.readByte(), -1);
        EXPECT_TRUE(input.isEOF());
        EXPECT_EQ(input.read(buffer, 4), 0u);
        // Reads that find the end do not move the position, so it stays at the six bytes sent.
        EXPECT_EQ(input.position(), 6u);
        EXPECT_EQ(input.size(), 0xFFFFFFFFu);
    }
    server.join();
    delete socket;
}

TEST(SocketTest, OutputStreamFailures)
{
    Listener listener;
    os::Socket* socket = loopbackSocket(listener.port());
    {
        os::RefPtr<os::SocketConnection> guard = new os::SocketConnection(*socket, nullptr);
        int peer = listener.accept();
        os::SocketOutputStream output(guard);
        EXPECT_EQ(output.write("hello", 5), 5u);
        EXPECT_EQ(output.position(), 5u);
        char received[5] = {};
        // MSG_WAITALL holds the call until all five bytes are in, however the stream was split.
        EXPECT_EQ(recv(peer, received, 5, MSG_WAITALL), 5);
        EXPECT_EQ(std::string(received, 5), "hello");

        // A peer that resets the connection makes writes fail with the socket's text.
        linger hard {1, 0};
        // Lingering switched on with a time of 0 makes close send a reset instead of an orderly
        // shutdown.
        setsockopt(peer, SOL_SOCKET, SO_LINGER, &hard, sizeof(hard));
        close(peer);
        // Gives the reset time to arrive before the writes start.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::string text;
        try {
            std::vector<char> block(65536, 'x');
            // The first writes may still be accepted, so up to 100 blocks are sent; the first
            // exception ends the loop. Without one the text stays empty and the check below fails.
            for (int i = 0; i < 100; ++i)
                output.write(block.data(), uint32_t(block.size()));
        } catch (const os::SocketException& e) {
            text = utf8(e.message());
        }
        EXPECT_EQ(text, "Connection broken by a remote network node.");

        // After close the stream refuses a write with a message of its own, not with a text for a
        // socket code.
        output.close();
        try {
            output.writeByte('x');
            ADD_FAILURE() << "write after close";
        } catch (const os::SocketException& e) {
            EXPECT_EQ(utf8(e.message()), "Socket is closed");
        }
    }
    delete socket;
}

TEST(SocketTest, InputStreamThrowsOnAResetConnection)
{
    Listener listener;
    os::Socket* socket = loopbackSocket(listener.port());
    {
        os::RefPtr<os::SocketConnection> guard = new os::SocketConnection(*socket, nullptr);
        int peer = listener.accept();
        linger hard {1, 0};
        setsockopt(peer, SOL_SOCKET, SO_LINGER, &hard, sizeof(hard));
        close(peer);
        os::SocketInputStream input(guard);
        // A reset must surface as an exception, unlike an orderly close, which readByte reports as
        // -1.
        try {
            input.readByte();
            ADD_FAILURE() << "no exception";
        } catch (const os::SocketException& e) {
            EXPECT_EQ(utf8(e.message()), "Connection broken by a remote network node.");
        }
    }
    delete socket;
}

TEST(SocketTest, GuardsShareTheSocketAndTheLastOneClosesIt)
{
    Listener listener;
    os::Socket* socket = loopbackSocket(listener.port());
    os::RefPtr<os::SocketConnection> first = new os::SocketConnection(*socket, nullptr);
    int peer = listener.accept();
    ASSERT_TRUE(socket->isOpen());
    {
        // The copy and the stream end with this block. Losing them must not close the socket while
        // the first guard lives.
        os::RefPtr<os::SocketConnection> copy = first;
        os::SocketOutputStream output(copy);
    }
    EXPECT_TRUE(socket->isOpen());
    EXPECT_EQ(first->sendAll("abc", 3, 0), 3);
    // Sending nothing counts as success with 0 bytes, not as the failure value -1.
    EXPECT_EQ(first->sendAll("abc", 0, 0), 0);
    first.reset();
    EXPECT_FALSE(socket->isOpen());
    char buffer[4] = {};
    // Asks for 4 bytes and gets 3: data sent before the close still reaches the peer.
    EXPECT_EQ(recv(peer, buffer, 4, 0), 3);
    close(peer);
    delete socket;
}
