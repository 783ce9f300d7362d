#pragma once

#include "os/io/Path.h"
#include "os/core/String.h"

namespace cache {

class StoreCounter;

// One data set of an online client ("jam", "route", "event") kept in generations: each
// generation is a store folder "store_<name>_<n>" in the cache folder, and the one-line
// index file "<name>.index" names the current one. A client fills a new generation in a
// fresh folder, assigns it to current and rewrites the index; until then the index names
// the previous one.
//
// The index is trusted only when its line is exactly one store folder name of this data
// set; anything else reads as a missing index. Deletion touches only folders of that
// pattern directly inside the cache folder, and never follows a link.
class CacheFileStore {
public:
    // Creates the cache folder when it is missing (not recursively), opens the current
    // generation (a fresh one named in a new index when the index is missing or not
    // usable; left unnamed when the index cannot be written) and deletes the other
    // generations. Throws os::IOException ("Couldn't create directory: <path>") when a
    // folder cannot be created.
    CacheFileStore(const os::Path& folder, const os::Char* name, StoreCounter& counter);

    const os::Path& folder() const { return m_folder; }
    const os::String& name() const { return m_name; }
    const os::Path& current() const { return m_current; }
    // The generation that writeIndex names next.
    void setCurrent(const os::Path& current) { m_current = current; }

    // A store folder path in the cache folder that does not exist yet (not created).
    os::Path newStoreFolder();
    // Replaces the index so that it names current.
    void writeIndex();
    // Deletes every generation of this data set but current, with its contents.
    void removeOtherStores();

    // Whether the name is "store_<name>_<digits>" for this data set (case-sensitive).
    bool isStoreFolderName(const os::String& folderName) const;
    os::Path indexPath() const;

    // Deletes the files (not the folders) of the folder whose names match the pattern.
    static void removeMatchingFiles(const os::Path& folder, const os::String& pattern);

private:
    void openCurrent();
    bool readIndex();

    os::Path m_folder;
    os::String m_name;
    os::Path m_current;
    StoreCounter& m_counter;
};

}
