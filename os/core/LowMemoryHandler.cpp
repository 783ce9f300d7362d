/*
 * Forwards a release request's byte count to the stored function.
 */
#include "os/core/LowMemoryHandler.h"

namespace os {

LowMemoryHandler::~LowMemoryHandler() = default;

void FunctionLowMemoryHandler::release(size_t bytes)
{
    m_function(bytes);
}

}
