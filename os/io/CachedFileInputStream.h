#pragma once

#include "os/io/CachedFile.h"
#include "os/io/InputStream.h"
#include "os/core/String.h"

#include <cstdint>

namespace os {

// The everyday stream for reading a file: a block reader over a cached file of its own.
class CachedFileInputStream : public InputStream {
public:
    // Opens the file; throws FileNotFoundException when it is missing.
    explicit CachedFileInputStream(const String& path);
    ~CachedFileInputStream() override;

    CachedFileInputStream(const CachedFileInputStream&) = delete;
    CachedFileInputStream& operator=(const CachedFileInputStream&) = delete;

    void close() override;
    uint64_t size() override;
    bool isEOF() override;
    uint32_t read(void* buffer, uint32_t count) override;
    int32_t readByte() override;
    int32_t peekByte() override;
    bool seek(int64_t offset, int origin) override;
    uint64_t position() override;
    InPlaceView inPlaceView() override;

private:
    CachedFile m_file;
    InputStream* m_reader;
};

}
