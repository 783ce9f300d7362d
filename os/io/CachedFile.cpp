/*
 * Connects block readers to the shared block cache and to the file's descriptor. openStream and
 * size open the file on first use, which fixes its size and obtains the cache id under which its
 * blocks are looked up. getBlock then asks the cache first and loads through FileLoader on a miss,
 * while readDirect skips the cache. Neither of these opens the file, so one of the opening calls
 * must come first.
 */
#include "os/io/CachedFile.h"

#include "os/io/CachedBlockReader.h"
#include "os/io/DeviceRoot.h"
#include "os/core/Exception.h"
#include "os/io/IOExceptions.h"
#include "os/text/Translator.h"
#include "os/io/WindowInputStream.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace os {

namespace {

// Reads until count bytes came or the file ends; -1 with errno set on an error.
int64_t readAt(int descriptor, void* buffer, uint32_t count, uint64_t offset)
{
    auto* bytes = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    while (done < count) {
        // An offset above INT64_MAX would turn negative as off_t, so it is treated as the end of
        // the file.
        if (offset + done > uint64_t(INT64_MAX))
            break;
        // pread may deliver less than asked without being at the end, hence the loop; only a
        // result of 0 means the end.
        ssize_t got = ::pread(descriptor, bytes + done, count - done, off_t(offset + done));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (got == 0)
            break;
        done += uint32_t(got);
    }
    return done;
}

// Fills a block from the file; an error is kept for the caller to raise outside the lock.
class FileLoader : public FileBlockCache::Loader {
public:
    explicit FileLoader(int descriptor)
        : m_descriptor(descriptor)
    {
    }
    bool load(FileBlockCache::Block& block) override
    {
        int64_t got = readAt(m_descriptor, block.data(), FileBlockCache::blockSize, block.offset());
        if (got < 0) {
            // Saved at once, because later calls may overwrite errno before getBlock looks at it.
            m_error = errno;
            return false;
        }
        // A count below the block size is how a reader learns where the file ends.
        block.setValidBytes(uint32_t(got));
        return true;
    }
    int error() const { return m_error; }

private:
    int m_descriptor;
    int m_error = 0;
};

}

CachedFile::CachedFile(const String& path)
    : m_path(path)
    , m_cache(FileBlockCache::addReference())
{
}

CachedFile::~CachedFile()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
    m_cache->dropReference();
}

void CachedFile::open()
{
    // Later calls keep the first descriptor, size and id, even if the path has since come to name
    // another file.
    if (m_descriptor >= 0)
        return;
    std::string native;
    if (!toNativePath(m_path, native, false))
        throw FileNotFoundException(m_path);
    int descriptor;
    do
        descriptor = ::open(native.c_str(), O_RDONLY | O_CLOEXEC);
    while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0)
        throw FileNotFoundException(m_path);
    struct stat status {};
    // Opening a directory read-only can succeed, so it has to be turned away here.
    if (::fstat(descriptor, &status) != 0 || S_ISDIR(status.st_mode)) {
        ::close(descriptor);
        throw FileNotFoundException(m_path);
    }
    m_size = status.st_size > 0 ? uint64_t(status.st_size) : 0;
    // Set only after the checks passed, so a failed open leaves -1 and the next call tries again.
    m_descriptor = descriptor;
    // The blocks are those of this very file: one put in the path's place since the cache
    // last read it has an id of its own.
    FileBlockCache::FileIdentity identity;
    identity.device = uint64_t(status.st_dev);
    identity.inode = uint64_t(status.st_ino);
    identity.size = m_size;
    // Seconds and nanoseconds become one number: 2 s and 5 ns give 2000000005.
    identity.modifiedNs = int64_t(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    identity.changedNs = int64_t(status.st_ctim.tv_sec) * 1000000000 + status.st_ctim.tv_nsec;
    m_fileId = m_cache->fileId(m_path, identity);
}

void CachedFile::throwReadError(int error) const
{
    String text = Translator::instance().translate(u"File read exception, file: %ls, errorcode: %d", nullptr);
    throw IOException(String::format(text.c_str(), m_path, error));
}

InputStream* CachedFile::openStream(uint64_t offset, uint32_t length)
{
    open();
    auto* reader = new CachedBlockReader(this, m_size);
    if (offset == 0 && length == 0)
        return reader;
    // For a size of 100, offset 30 with length 0 gives a window of 70 bytes; an offset at or past
    // the size gives an empty one.
    uint64_t windowLength = length;
    if (length == 0)
        windowLength = offset < m_size ? m_size - offset : 0;
    return new WindowInputStream(reader, offset, windowLength);
}

StreamSource* CachedFile::clone() const
{
    // The copy shares no descriptor and opens the path itself when first needed, so a missing file
    // shows up only then.
    return new CachedFile(m_path);
}

uint64_t CachedFile::size()
{
    open();
    return m_size;
}

const uint8_t* CachedFile::getBlock(uint64_t offset, uint32_t& valid, FileBlockCache::Block*& block)
{
    valid = 0;
    block = m_cache->findBlock(m_fileId, offset);
    if (!block) {
        FileLoader loader(m_descriptor);
        block = m_cache->loadBlock(m_fileId, offset, loader);
        // Raised only after loadBlock has returned. A null block without an error means the cache
        // had none to give, and the reader falls back to readDirect.
        if (loader.error() != 0)
            throwReadError(loader.error());
        if (!block)
            return nullptr;
    }
    valid = block->validBytes();
    return block->data();
}

uint32_t CachedFile::readDirect(uint64_t offset, void* buffer, uint32_t count)
{
    // May return fewer bytes than asked, which the reader takes as the file's new end.
    int64_t got = readAt(m_descriptor, buffer, count, offset);
    if (got < 0)
        throwReadError(errno);
    return uint32_t(got);
}

void CachedFile::releaseBlock(FileBlockCache::Block*& block)
{
    m_cache->unpin(block);
}

}
