#pragma once

#include "os/io/Path.h"
#include "os/core/Vector.h"

// The index of the 3D models ("models.qmi" in the GPS data folder) over the model object
// files ("*.q3o") of the model folders.
class ModelIndex {
public:
    static constexpr const char16_t* indexFileName = u"models.qmi";
    static constexpr const char16_t* modelPattern = u"*.q3o";

    explicit ModelIndex(const os::Path& dataFolder);

    // The folders searched for models, in order.
    void setFolders(const os::Vector<os::Path>& folders);
    const os::Vector<os::Path>& folders() const { return m_folders; }
    const os::Path& indexPath() const { return m_indexPath; }

private:
    os::Path m_indexPath;
    os::Vector<os::Path> m_folders;
};
