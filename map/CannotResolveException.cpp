#include "map/CannotResolveException.h"

CannotResolveException::CannotResolveException(const os::String& message)
    : os::IOException(message)
{
}
