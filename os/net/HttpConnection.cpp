/*
 * Builds the guard and the two buffered streams over a socket. The streams work through the guard
 * and the guard through the socket, so the destructor takes them down in that order, socket last.
 */
#include "os/net/HttpConnection.h"

#include "os/io/BufferedInputStream.h"
#include "os/io/BufferedOutputStream.h"
#include "os/net/Socket.h"
#include "os/net/SocketConnection.h"
#include "os/net/SocketInputStream.h"
#include "os/net/SocketOutputStream.h"

namespace os {

HttpConnection::HttpConnection(Socket* socket, Event* cancel)
    : m_socket(socket)
{
    m_guard = new SocketConnection(*m_socket, cancel);
    m_input = new BufferedInputStream(new SocketInputStream(m_guard), bufferSize);
    m_output = new BufferedOutputStream(new SocketOutputStream(m_guard), bufferSize);
}

HttpConnection::~HttpConnection()
{
    delete m_input;
    delete m_output;
    m_guard.reset();
    delete m_socket;
}

}
