#pragma once

#include "os/core/Vector.h"
#include "os/io/Path.h"

// Lists the files of a folder and its subfolders; made from a file, the file's folder.
class FolderFileLister {
public:
    explicit FolderFileLister(const os::Path& path);
    virtual ~FolderFileLister();
    // Appends every path under the folder that matches the pattern; false when the search
    // cannot be started.
    virtual bool listFiles(const os::String& pattern, os::Vector<os::Path>& out);
    virtual void folder(os::Path& out) const { out = m_folder; }

private:
    os::Path m_folder;
};
