#pragma once

#include "os/io/FileBlockCache.h"
#include "os/io/StreamSource.h"
#include "os/core/String.h"

#include <cstdint>

namespace os {

// A file read through the process-wide block cache. Any number of readers may be opened on
// it; each takes its bytes block by block from the cache and falls back to reading the file
// directly when the cache has no block to give. The file is opened on first need and read
// with positioned reads, so readers on different threads never share a file position.
// The file's size is taken when it is opened.
class CachedFile : public StreamSource {
public:
    // A device path; the file is not opened yet.
    explicit CachedFile(const String& path);
    ~CachedFile() override;

    // A block reader over the whole file for offset 0 and length 0, else a window onto it
    // (length 0: up to the end). Throws FileNotFoundException for a missing file.
    InputStream* openStream(uint64_t offset, uint32_t length) override;
    // A new cached file on the same path.
    StreamSource* clone() const override;
    // Throws FileNotFoundException for a missing file.
    uint64_t size() override;

    // The cached block at offset (a multiple of the block size), pinned for the caller in
    // block; valid gets its count of bytes. Null when no block could be had. Read errors
    // throw IOException.
    const uint8_t* getBlock(uint64_t offset, uint32_t& valid, FileBlockCache::Block*& block);
    // Reads count bytes at offset straight from the file, bypassing the cache; returns the
    // number read (fewer at the end of the file). Read errors throw IOException.
    uint32_t readDirect(uint64_t offset, void* buffer, uint32_t count);
    // Gives a block from getBlock back to the cache and clears the slot.
    void releaseBlock(FileBlockCache::Block*& block);

    const String& path() const { return m_path; }
    uint16_t fileId() const { return m_fileId; }

private:
    void open();
    [[noreturn]] void throwReadError(int error) const;

    String m_path;
    // The open file, -1 until first needed.
    int m_descriptor = -1;
    uint64_t m_size = 0;
    FileBlockCache* m_cache;
    // The cache's id of the file opened, given when it is opened.
    uint16_t m_fileId = FileBlockCache::noFileId;
};

}
