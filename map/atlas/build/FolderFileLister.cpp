/*
 * Settles the folder once on construction, then starts a fresh recursive search from it for each
 * listFiles call.
 */
#include "map/atlas/build/FolderFileLister.h"

#include "os/io/FileIterator.h"
#include "os/io/FileSystem.h"
#include "os/io/RecursiveFileSearch.h"

FolderFileLister::FolderFileLister(const os::Path& path)
    : m_folder(os::FileSystem::isDirectory(path) ? path : path.parentPath())
{
}

FolderFileLister::~FolderFileLister() = default;

bool FolderFileLister::listFiles(const os::String& pattern, os::Vector<os::Path>& out)
{
    // A search that cannot start leaves the list untouched; otherwise entries already in it stay
    // in front.
    os::RefPtr<os::FileIterator> search = os::RecursiveFileSearch::create(m_folder, pattern);
    if (!search)
        return false;
    // The search answers an invalid path once it has no more files.
    for (os::Path found = search->next(); found.isValid(); found = search->next())
        out.push_back(found);
    return true;
}
