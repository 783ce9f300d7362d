#pragma once

#include "os/io/Path.h"

namespace cache {

// A store's generation folder, deleted with everything in it when its owner lets go of it
// while marked. The data sets mark a pending generation until it becomes current, and the
// previous generation once a new one is current, so that a folder goes with the last
// reference to the store that reads it.
class OwnedFolder {
public:
    // Creates the folder when it is missing (not recursively); starts unmarked. Throws
    // os::IOException ("Couldn't create directory: <path>") when it cannot be had.
    explicit OwnedFolder(const os::Path& path);
    // A new folder at path with a copy of every file of the source's folder; takes the
    // source's mark. Throws os::IOException when the folder cannot be made or filled.
    OwnedFolder(const os::Path& path, const OwnedFolder& source);
    ~OwnedFolder();
    OwnedFolder(const OwnedFolder&) = delete;
    OwnedFolder& operator=(const OwnedFolder&) = delete;

    const os::Path& path() const { return m_path; }
    bool deleteOnDestruction() const { return m_delete; }
    void setDeleteOnDestruction(bool value) { m_delete = value; }

private:
    os::Path m_path;
    bool m_delete = false;
};

}
