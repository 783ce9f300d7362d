#include "os/net/SocketStreams.h"

#include "os/net/SecureConnection.h"
#include "os/net/SocketReadStream.h"
#include "os/net/SocketWriteStream.h"

namespace os {

namespace {

// The one pair of streams of the process, shared by every user of the services connection.
SocketReadStream* s_input = nullptr;
SocketWriteStream* s_output = nullptr;

}

SocketStreams::SocketStreams(SecureConnection* connection, TrafficListener* counter)
    : m_connection(connection)
    , m_counter(counter)
{
}

SocketStreams::~SocketStreams()
{
    m_mutex.lock();
    delete s_input;
    s_input = nullptr;
    delete s_output;
    s_output = nullptr;
    delete m_connection;
    m_connection = nullptr;
    m_mutex.unlock();
}

SocketReadStream& SocketStreams::input()
{
    m_mutex.lock();
    if (!s_input)
        s_input = new SocketReadStream(*m_connection, m_counter);
    SocketReadStream& stream = *s_input;
    m_mutex.unlock();
    return stream;
}

SocketWriteStream& SocketStreams::output()
{
    m_mutex.lock();
    if (!s_output)
        s_output = new SocketWriteStream(*m_connection, m_counter);
    SocketWriteStream& stream = *s_output;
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
