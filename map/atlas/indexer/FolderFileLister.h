#pragma once

#include "os/core/Vector.h"
#include "os/io/Path.h"

// Lists the files of a folder and its subfolders; made from a file, the file's folder.
// Symbolic links are never followed, to files or to folders, so a listing stays inside
// the folder and ends on link loops. The folder is read once, on the first listing; each
// listing takes the matching names of that reading (a scan asks for several patterns in
// turn, and reading the tree again for each was most of a small folder's scan).
class FolderFileLister {
public:
    explicit FolderFileLister(const os::Path& path);
    virtual ~FolderFileLister();
    // Appends every regular file under the folder whose name matches the pattern
    // (case-insensitive), sorted by path; false when the folder cannot be listed.
    virtual bool listFiles(const os::String& pattern, os::Vector<os::Path>& out);
    virtual void folder(os::Path& out) const { out = m_folder; }

private:
    bool listInto(const os::Path& folder, os::Vector<os::Path>& out, uint32_t depth);

    os::Path m_folder;
    // The regular files of the tree, as the first listing read them.
    os::Vector<os::Path> m_files;
    bool m_read = false;
    bool m_listable = false;
};
