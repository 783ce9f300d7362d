/*
 * Checks whether a path can be read as a plain file, and sets a damaged file aside as a copy. The
 * probe maps the path, opens it, checks its kind and reads one byte, so a fault shows at the first
 * step that can reveal it. Both functions hand their outcome back as a return value.
 */
#include "os/io/FileFault.h"

#include "os/io/DeviceRoot.h"
#include "os/io/FileSystem.h"
#include "os/text/TextConversion.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace os {

namespace {

String systemCause(int error)
{
    String text;
    fromUtf8(text, std::strerror(error));
    return text;
}

}  // namespace

FileFault probeReadable(const Path& path, String* cause)
{
    std::string native;
    if (!path.isValid() || !toNativePath(path.text(), native, false)) {
        if (errno == ENOENT)
            return FileFault::missing;
        if (cause)
            *cause = systemCause(errno);
        return FileFault::unreadable;
    }
    // O_NONBLOCK keeps the open from waiting for a writer when a pipe has the name; the S_ISREG
    // check below then turns the pipe down.
    const int file = ::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (file < 0) {
        const int error = errno;
        if (error == ENOENT)
            return FileFault::missing;
        if (cause)
            *cause = systemCause(error);
        return FileFault::unreadable;
    }
    struct stat info;
    const bool statted = ::fstat(file, &info) == 0;
    const int error = errno;
    FileFault fault = FileFault::none;
    if (!statted) {
        fault = FileFault::unreadable;
        if (cause)
            *cause = systemCause(error);
    } else if (S_ISDIR(info.st_mode)) {
        fault = FileFault::unreadable;
        if (cause)
            *cause = String(u"a folder has its name");
    } else if (!S_ISREG(info.st_mode)) {
        fault = FileFault::unreadable;
        if (cause)
            *cause = String(u"not a plain file");
    } else {
        // A file that opens may still fail at its first byte (a failing storage).
        char byte;
        // An empty file counts as readable, so it skips the test read.
        if (info.st_size > 0 && ::pread(file, &byte, 1, 0) < 0) {
            fault = FileFault::unreadable;
            if (cause)
                *cause = systemCause(errno);
        }
    }
    ::close(file);
    return fault;
}

Path keepDamagedCopy(const Path& path)
{
    const Path bad(String::concat(path.text(), String(u".bad")));
    // The older copy has to go first, because FileSystem::copy creates its target exclusively and
    // fails on an existing one.
    FileSystem::remove(bad, false);
    if (!FileSystem::copy(path, bad))
        return Path();
    return bad;
}

}  // namespace os
