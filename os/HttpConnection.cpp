/*
 * Puts a buffered input and a buffered output over one shared guard, which ties the socket to the
 * cancel event.
 */
#include "os/HttpConnection.h"

#include "os/BufferedInputStream.h"
#include "os/BufferedOutputStream.h"
#include "os/Socket.h"
#include "os/SocketConnection.h"
#include "os/SocketInputStream.h"
#include "os/SocketOutputStream.h"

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
    // The streams use the guard and the guard refers to the socket, so the owned socket goes last.
    delete m_input;
    delete m_output;
    m_guard.reset();
    delete m_socket;
}

}
