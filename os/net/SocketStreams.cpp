/*
 * Makes an input and an output stream over one connection on first request and hands out the same
 * objects afterwards. The mutex is held here only while they are made or destroyed; waitReadable,
 * errorText and the streams' own transfers do not take it, so callers lock it through mutex().
 */
#include "os/net/SocketStreams.h"

#include "os/net/SecureConnection.h"
#include "os/net/SocketReadStream.h"
#include "os/net/SocketWriteStream.h"

namespace os {

SocketStreams::SocketStreams(SecureConnection* connection, TrafficListener* counter)
    : m_connection(connection)
    , m_counter(counter)
{
}

SocketStreams::~SocketStreams()
{
    m_mutex.lock();
    // The streams go before the connection they read and write.
    m_input = OwnedPtr<SocketReadStream>();
    m_output = OwnedPtr<SocketWriteStream>();
    delete m_connection;
    m_connection = nullptr;
    m_mutex.unlock();
}

SocketReadStream& SocketStreams::input()
{
    m_mutex.lock();
    if (!m_input)
        m_input = OwnedPtr<SocketReadStream>(new SocketReadStream(*m_connection, m_counter));
    // The reference stays valid after the unlock, since m_input is emptied only in the destructor.
    SocketReadStream& stream = *m_input;
    m_mutex.unlock();
    return stream;
}

SocketWriteStream& SocketStreams::output()
{
    m_mutex.lock();
    if (!m_output)
        m_output = OwnedPtr<SocketWriteStream>(new SocketWriteStream(*m_connection, m_counter));
    SocketWriteStream& stream = *m_output;
    m_mutex.unlock();
    return stream;
}

bool SocketStreams::waitReadable(uint32_t timeoutMs)
{
    return m_connection->waitReadable(timeoutMs);
}

String SocketStreams::errorText()
{
    return m_connection->errorText();
}

}
