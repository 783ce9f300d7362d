/*
 * Holds the out-of-line definition of StreamSource's defaulted destructor.
 */
#include "os/StreamSource.h"

namespace os {

StreamSource::~StreamSource() = default;

}
