/*
 * Defines the virtual destructor through which owners delete a source by its base pointer.
 */
#include "os/io/StreamSource.h"

namespace os {

StreamSource::~StreamSource() = default;

}
