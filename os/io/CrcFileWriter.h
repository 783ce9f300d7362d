#pragma once

#include "os/io/Path.h"

#include <cstdint>

namespace os {

class CrcWriteStream;
class OutputStream;

// Writes a CRC-guarded data file safely, through the file system's whole-file replacement:
// the bytes go to a fresh "<target>.tmp", and commit commits that file to the storage and
// renames it over the target, so the target is either the old file or the complete new
// one. Dropped without commit, the ".tmp" file is removed.
class CrcFileWriter {
public:
    // Creates the ".tmp" file afresh with the permissions (less the umask;
    // FileSystem::createTemporary, whose IOException it passes on).
    explicit CrcFileWriter(const Path& target, uint32_t permissions = 0666);
    ~CrcFileWriter();

    CrcFileWriter(const CrcFileWriter&) = delete;
    CrcFileWriter& operator=(const CrcFileWriter&) = delete;

    // The guarded stream to write the body to; valid until commit.
    OutputStream& stream();
    // Appends the trailer, flushes and closes the file and renames it over the target.
    // Throws IOException when any step fails (the target is then left as it was).
    void commit();

    const Path& target() const { return m_target; }
    const Path& temporary() const { return m_temporary; }

private:
    void discard();

    Path m_target;
    Path m_temporary;
    CrcWriteStream* m_stream = nullptr;
};

}
