/*
 * Steps the state modulo 2^32 and returns its bits 16 to 30.
 */
#include "os/core/Random.h"

namespace os {

uint32_t Random::next()
{
    m_state = m_state * 214013u + 2531011u;
    return (m_state >> 16) & maxValue;
}

}
