#include "map/MapFormatException.h"

os::String MapFormatException::message() const
{
    return os::String(u"Format exception");
}
