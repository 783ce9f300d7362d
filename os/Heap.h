#pragma once

#include <cstddef>

namespace os {

// The program's only heap. A size of 0 gives null. With mayFail false the call never
// returns null: it asks the low-memory handlers for memory and ends the process when
// that does not help.
void* allocate(size_t size, bool mayFail = false);
void* reallocate(void* block, size_t size, bool mayFail = false);
void free(void* block);

}
