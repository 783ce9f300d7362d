#include "services/TrafficCounter.h"

TrafficCounter::~TrafficCounter() = default;

void TrafficCounter::add(uint64_t received, uint64_t sent)
{
    m_currentIn += received;
    m_totalIn += received;
    m_currentOut += sent;
    m_totalOut += sent;
}
