/*
 * Gives tests a folder of their own and helpers to fill it and read files back. The folder lives
 * as long as its object, so paths built from it must not be used later. Failures to create or
 * write are not reported here; they show up in the test's own checks.
 */
#pragma once

#include "support/TempFolder.h"
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <ftw.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// A fresh folder under /tmp, removed with everything in it when the object goes.
class TempDir {
public:
    TempDir()
    {
        m_path = makeTempFolder("/tmp/kestrun-host-XXXXXX");
    }
    ~TempDir()
    {
        // Depth first, since a folder must be empty to be removed; links are removed, not
        // followed.
        if (!m_path.empty())
            ::nftw(m_path.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    }
    // A copy would remove the same folder a second time.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

    // Writes a file below the folder, making its folders.
    void write(const std::string& relative, const std::string& content) const
    {
        std::string full = m_path + "/" + relative;
        makeParents(full);
        std::ofstream(full, std::ios::binary) << content;
    }
    void makeFolder(const std::string& relative) const
    {
        std::string full = m_path + "/" + relative;
        makeParents(full);
        ::mkdir(full.c_str(), 0755);
    }

private:
    void makeParents(const std::string& full) const
    {
        // Starts behind the folder's own slash: a/b/c.txt makes a, then a/b. Folders that already
        // exist just make mkdir fail, which is ignored.
        for (size_t at = m_path.size() + 1; (at = full.find('/', at)) != std::string::npos; ++at)
            ::mkdir(full.substr(0, at).c_str(), 0755);
    }
    static int removeEntry(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }

    std::string m_path;
};

// A file that cannot be opened reads as an empty string.
inline std::string readWholeFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}
