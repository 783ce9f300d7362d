#include "services/cache/OwnedFolder.h"

#include "os/core/Exception.h"
#include "os/io/FileSystem.h"

namespace cache {

namespace {

void createFolder(const os::Path& path)
{
    if (!os::FileSystem::isDirectory(path) && !os::FileSystem::createDirectory(path, false))
        throw os::IOException(os::String::concat(u"Couldn't create directory: ", path.text()));
}

}

OwnedFolder::OwnedFolder(const os::Path& path)
    : m_path(path)
{
    createFolder(m_path);
}

OwnedFolder::OwnedFolder(const os::Path& path, const OwnedFolder& source)
    : m_path(path)
{
    createFolder(m_path);
    // Marked before the copy, so that a failed copy leaves no half folder behind.
    m_delete = true;
    if (!os::FileSystem::copyDirectory(source.m_path, m_path, false)) {
        os::FileSystem::remove(m_path, true);
        m_delete = false;
        throw os::IOException(os::String::concat(u"Couldn't copy directory: ", source.m_path.text()));
    }
    m_delete = source.m_delete;
}

OwnedFolder::~OwnedFolder()
{
    // Never through a link: only a real folder is emptied.
    if (m_delete && !os::FileSystem::isSymbolicLink(m_path))
        os::FileSystem::remove(m_path, true);
}

}
