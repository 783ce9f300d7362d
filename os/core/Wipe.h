#pragma once

#include <cstddef>
#include <cstring>

namespace os {

// Overwrites bytes that held a secret (a password, a credential) with zeros; unlike a plain
// fill before the memory is freed, the compiler never drops it.
inline void wipeMemory(void* data, size_t size)
{
    if (data && size)
        explicit_bzero(data, size);
}

}  // namespace os
