/*
 * Keeps the single process-wide record in a function-local static.
 */
#include "os/core/ExitFlags.h"

namespace os {

ExitFlags& ExitFlags::instance()
{
    static ExitFlags flags;
    return flags;
}

}
