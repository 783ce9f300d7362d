#pragma once

#include "os/io/Path.h"

#include <cstdint>
#include <vector>

namespace cache {

// Whole-file reads and writes of the small binary files of the online cache. A file is
// replaced atomically (a scratch file renamed over it), so a crash leaves the old file or
// the complete new one; a read takes at most a stated number of bytes, so a damaged or
// planted file cannot make the program hold more than it expects.
class CacheFileBytes {
public:
    // False when the file does not exist (or is not a regular file). Throws
    // os::IOException when it is larger than maxSize or cannot be read.
    static bool read(const os::Path& path, size_t maxSize, std::vector<uint8_t>& out);
    // Replaces the file with the bytes, created with the permissions (less the umask).
    // Throws os::IOException when it cannot be written.
    static void write(const os::Path& path, const std::vector<uint8_t>& bytes, uint32_t permissions = 0666);
    // Appends a little-endian value, as every cache file stores its numbers.
    static void appendU16(std::vector<uint8_t>& out, uint16_t value);
    static void appendU32(std::vector<uint8_t>& out, uint32_t value);
};

}
