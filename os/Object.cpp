/*
 * Holds the out-of-line definition of Object's defaulted destructor.
 */
#include "os/Object.h"

namespace os {

Object::~Object() = default;

}
