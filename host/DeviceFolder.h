#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace host {

// The device's storage: one native folder, the device root, that the program addresses
// with back-slash paths ("\Applications\Data\*.mo"). Components match case-insensitively
// when the exact name is missing; ".." never climbs above the root.
class DeviceFolder {
public:
    struct Entry {
        std::string name;
        bool isFile = false;
    };

    explicit DeviceFolder(std::string root);

    const std::string& root() const { return m_root; }

    // The native folder of a back-slash device folder path (relative paths start at the
    // root); false when a component is missing, is not a folder or leaves the root.
    bool resolveFolder(std::string_view devicePath, std::string& native) const;

    // The entries of the pattern's folder whose names match its last component (wildcards
    // '*' and '?', case-insensitive), sorted by name; only folders when foldersOnly is set.
    // "." and ".." are never listed. Empty for a folder that does not exist.
    std::vector<Entry> list(std::string_view pattern, bool foldersOnly) const;

private:
    std::string m_root;
};

// Case-insensitive wildcard match of a whole name; "*.*" matches every name, as on the phone.
bool matchesWildcard(std::string_view pattern, std::string_view name);
// Whether two names are equal ignoring case (ASCII, Latin-1, Greek and Cyrillic letters).
bool equalIgnoringCase(std::string_view a, std::string_view b);

// Creates the folder and its missing parents.
bool makeFolders(const std::string& path, std::string& error);
// Whether the folder has no entries (a missing folder counts as empty).
bool isEmptyFolder(const std::string& path);
// Copies the content folder's files and folders into root. Links and special files are
// skipped. False with a message on the first failure.
bool copyFolderTree(const std::string& from, const std::string& to, std::string& error);

}
