#pragma once

#include <cstdio>
#include <cstdlib>

namespace fuzz {

// Ends the run as a crash when a checked property of a reader's output does not hold.
[[noreturn]] inline void fail(const char* what)
{
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

}
