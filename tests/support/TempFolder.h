#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include <stdlib.h>

// Makes a fresh folder from a mkdtemp pattern ("/tmp/kestrun-name-XXXXXX") and returns its
// path. A test that cannot have its folder ends the process at once: falling back to an
// empty path or to the temporary folder itself would write into, and later remove, a folder
// that is not the test's (an empty path makes "/root" of "root").
inline std::string makeTempFolder(std::string pattern)
{
    const char* made = ::mkdtemp(pattern.data());
    if (!made) {
        std::perror(("mkdtemp " + pattern).c_str());
        std::abort();
    }
    return made;
}
