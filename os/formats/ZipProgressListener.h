#pragma once

#include <cstdint>

namespace os {

// Told by ZipArchive::extract how the copy of an entry's data goes.
class ZipProgressListener {
public:
    virtual ~ZipProgressListener() = default;

    virtual void begin(uint64_t totalBytes) = 0;
    virtual void end() = 0;
    virtual void cancelled() = 0;
    virtual void advance(uint64_t bytes) = 0;
};

}  // namespace os
