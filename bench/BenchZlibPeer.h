#pragma once

#include <zlib.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

// zlib's side of the benchmarks that read a CRC-guarded file: the file read whole with pread
// and zlib's crc32 over its bytes (0 when it cannot be opened).
namespace benchzlib {

inline uint32_t preadCrc(const std::string& path, std::vector<uint8_t>& buffer)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    const off_t size = ::lseek(fd, 0, SEEK_END);
    buffer.resize(size_t(size));
    size_t done = 0;
    while (done < buffer.size()) {
        const ssize_t n = ::pread(fd, buffer.data() + done, buffer.size() - done, off_t(done));
        if (n <= 0)
            break;
        done += size_t(n);
    }
    ::close(fd);
    return uint32_t(crc32(crc32(0, nullptr, 0), buffer.data(), uInt(buffer.size())));
}

}  // namespace benchzlib
