#pragma once

#include "os/io/FileBlockCache.h"
#include "os/io/InputStream.h"

#include <cstdint>

namespace os {

class CachedFile;

// A reader over a cached file that takes its bytes block by block from the block cache,
// holding (pinning) the current block until it moves on. When the cache has no block to
// give, it reads the file directly. Its size is the file's size when it was created; when a
// read finds that the file has since shrunk, the size shrinks to the file's new end, so the
// reader reaches its end there. One thread per reader.
class CachedBlockReader : public InputStream {
public:
    // The file must outlive the reader.
    CachedBlockReader(CachedFile* file, uint64_t size);
    ~CachedBlockReader() override;

    CachedBlockReader(const CachedBlockReader&) = delete;
    CachedBlockReader& operator=(const CachedBlockReader&) = delete;

    // Gives the current block back; the position is kept.
    void close() override;
    uint64_t size() override;
    bool isEOF() override;
    uint32_t read(void* buffer, uint32_t count) override;
    int32_t readByte() override;
    uint32_t readUInt32() override;
    int32_t peekByte() override;
    // Moves to any position at or after 0 (past the size too, where reads give nothing);
    // false, with the position unchanged, for a position before the start.
    bool seek(int64_t offset, int origin) override;
    uint64_t position() override;
    InPlaceView inPlaceView() override;

private:
    // Makes the block at the position current; false when it has no byte there.
    bool nextBlock();
    void releaseBlock();
    // The file was found to end at end: the reader's size shrinks to it.
    void noteEnd(uint64_t end);

    CachedFile* m_file;
    // The file offset just behind the current block's valid bytes.
    uint64_t m_nextOffset = 0;
    uint32_t m_fill = 0;
    uint32_t m_cursor = 0;
    uint64_t m_size;
    const uint8_t* m_data = nullptr;
    FileBlockCache::Block* m_block = nullptr;
};

}
