/*
 * Defines Object's virtual destructor out of line, in one translation unit.
 */
#include "os/core/Object.h"

namespace os {

Object::~Object() = default;

}
