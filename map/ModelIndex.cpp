#include "map/ModelIndex.h"

ModelIndex::ModelIndex(const os::Path& dataFolder)
    : m_indexPath(dataFolder, os::String(indexFileName))
{
}

void ModelIndex::setFolders(const os::Vector<os::Path>& folders)
{
    m_folders = folders;
}
