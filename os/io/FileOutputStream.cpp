#include "os/io/FileOutputStream.h"

#include "os/io/DeviceRoot.h"
#include "os/core/Exception.h"
#include "os/io/FileBlockCache.h"
#include "os/io/IOExceptions.h"
#include "os/text/Translator.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace os {

namespace {

[[noreturn]] void throwOpenError(const String& path, int error)
{
    String text = Translator::instance().translate(u"Couldn't open file, file: %ls, errorcode: %d", nullptr);
    throw IOException(String::format(text.c_str(), path, error));
}

}

FileOutputStream::FileOutputStream(const String& path, bool truncate) : m_path(path)
{
    std::string native;
    if (!toNativePath(path, native, true))
        throwOpenError(path, errno);
    // The mapping checked every link on the way; one put in the file's place after that
    // check must not redirect the write.
    int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (truncate ? O_TRUNC : 0);
    do
        m_handle = ::open(native.c_str(), flags, 0666);
    while (m_handle < 0 && errno == EINTR);
    if (m_handle < 0)
        throwOpenError(path, errno);
}

FileOutputStream::FileOutputStream(int descriptor, const String& path) : m_path(path), m_handle(descriptor)
{
    if (m_handle < 0)
        throwOpenError(path, EBADF);
}

FileOutputStream::~FileOutputStream()
{
    try {
        close();
    } catch (const Exception&) {
        // A destructor cannot report; callers that must know call close first.
    }
    // A failed flush leaves the descriptor open: release it all the same.
    if (m_handle >= 0)
        ::close(m_handle);
    FileBlockCache::forgetFile(m_path);
}

void FileOutputStream::throwWriteError(int error) const
{
    if (error == ENOSPC || error == EDQUOT || error == ENOMEM)
        throw OutOfFreeSpaceIOException(m_path);
    String text = Translator::instance().translate(u"File write exception, file: %ls, errorcode: %d", nullptr);
    throw IOException(String::format(text.c_str(), m_path, error));
}

uint32_t FileOutputStream::writeFile(const void* buffer, uint32_t count)
{
    ssize_t written;
    do
        written = ::write(m_handle, buffer, count);
    while (written < 0 && errno == EINTR);
    // Even a failed write may have put bytes in the file.
    m_uncommitted = true;
    if (written < 0)
        throwWriteError(errno);
    // A write that takes nothing without an error code is a device that cannot take more.
    if (written == 0)
        throwWriteError(EIO);
    return uint32_t(written);
}

void FileOutputStream::writeByte(uint8_t byte)
{
    writeFile(&byte, 1);
}

uint32_t FileOutputStream::write(const void* buffer, uint32_t count)
{
    if (count == 0)
        return 0;
    return writeFile(buffer, count);
}

void FileOutputStream::flush()
{
    if (m_handle < 0 || !m_uncommitted)
        return;
    if (::fsync(m_handle) == 0) {
        m_uncommitted = false;
        return;
    }
    int error = errno;
    // Devices and pipes have nothing to commit.
    if (error == EINVAL || error == EROFS)
        return;
    throwWriteError(error);
}

void FileOutputStream::close()
{
    if (m_handle < 0)
        return;
    flush();
    int handle = m_handle;
    // The descriptor is gone after close even when it reports an error.
    m_handle = -1;
    if (::close(handle) != 0 && errno != EINTR)
        throwWriteError(errno);
}

uint64_t FileOutputStream::position()
{
    off_t at = ::lseek(m_handle, 0, SEEK_CUR);
    if (at < 0)
        throwWriteError(errno);
    return uint64_t(at);
}

bool FileOutputStream::seek(int64_t offset, int origin)
{
    int whence = origin == 0 ? SEEK_CUR : origin == 2 ? SEEK_END : SEEK_SET;
    return ::lseek(m_handle, off_t(offset), whence) >= 0;
}

}
