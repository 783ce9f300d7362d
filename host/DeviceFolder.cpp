/*
 * Maps back-slash device paths onto a native folder tree, and lists, creates and copies folders. A
 * path is first reduced in memory, with "." and ".." worked out, and then each remaining part is
 * looked up on disk by findEntry. Listing resolves the folder half of its pattern that way and
 * matches names with the same case folding as the lookup. makeFolders and copyFolderTree take
 * native paths and describe a failure in error.
 */
#include "host/DeviceFolder.h"

#include "host/Utf.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

namespace {

// Lower-cases one UTF-16 unit by fixed distances, whatever the locale is. In most of the ranges
// the small letter lies 32 further on, but for 0x400 to 0x40F it lies 80 further: 0x401 becomes
// 0x451.
char16_t foldCase(char16_t c)
{
    if (c >= u'A' && c <= u'Z')
        return char16_t(c + 32);
    // 0xD7 is the multiplication sign, which has no case; adding 32 would turn it into the
    // division sign.
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3AB) || (c >= 0x410 && c <= 0x42F))
        return char16_t(c + 32);
    if (c >= 0x400 && c <= 0x40F)
        return char16_t(c + 80);
    return c;
}

std::u16string folded(std::string_view text)
{
    std::u16string wide = utf8ToUtf16(text);
    for (char16_t& c : wide)
        c = foldCase(c);
    return wide;
}

// On a mismatch the last star takes in one more character and matching resumes behind it. With
// "*ab" and "aab", the star first takes nothing, "a" fits, "b" fails against the second "a"; starN
// becomes 1 and "ab" then fits the rest.
bool matchFrom(const std::u16string& pattern, size_t p, const std::u16string& name, size_t n)
{
    // Iterative match with one back-tracking point for the last star.
    size_t starP = std::u16string::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == u'?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == u'*') {
            starP = p++;
            starN = n;
        } else if (starP != std::u16string::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    // Stars left over match nothing, so "a*" matches "a".
    while (p < pattern.size() && pattern[p] == u'*')
        ++p;
    return p == pattern.size();
}

// Gives empty parts for leading or doubled separators: "\A\\B" becomes "", "A", "", "B". The pass
// at i == path.size() stores the last part, so the list has at least one entry.
std::vector<std::string> splitDevicePath(std::string_view path)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '\\') {
            parts.emplace_back(path.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

// stat follows links, so a link to a folder counts as a folder here.
bool isFolder(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The entry of folder named like name: the exact name, else the first in byte order that
// matches ignoring case. Empty when none does.
std::string findEntry(const std::string& folder, const std::string& name)
{
    struct stat info;
    // lstat also finds a link whose target is missing. An exact hit saves reading the folder.
    if (::lstat((folder + "/" + name).c_str(), &info) == 0)
        return name;
    std::string best;
    DIR* directory = ::opendir(folder.c_str());
    if (!directory)
        return best;
    while (const dirent* entry = ::readdir(directory)) {
        std::string entryName = entry->d_name;
        if (entryName == "." || entryName == "..")
            continue;
        // readdir has no fixed order; keeping the smallest name makes the choice repeatable. If
        // "Data" and "DATA" both exist, "data" finds "DATA".
        if (equalIgnoringCase(entryName, name) && (best.empty() || entryName < best))
            best = entryName;
    }
    ::closedir(directory);
    return best;
}

bool copyFile(const std::string& from, const std::string& to, mode_t mode, std::string& error)
{
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        error = "cannot open " + from + ": " + std::strerror(errno);
        return false;
    }
    // O_EXCL makes the copy fail when the target already exists, so no file is overwritten. The
    // mask passes on only the permission bits, which the umask may reduce further.
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode & 0777);
    if (out < 0) {
        error = "cannot create " + to + ": " + std::strerror(errno);
        ::close(in);
        return false;
    }
    char buffer[65536];
    bool ok = true;
    for (;;) {
        ssize_t count = ::read(in, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        // Zero is the end of the file and a negative count is an error; only the first leaves ok
        // true.
        if (count <= 0) {
            ok = count == 0;
            break;
        }
        // write may take less than it was offered. If 40000 of 65536 bytes are taken, the next
        // call offers the remaining 25536.
        for (ssize_t done = 0; done < count;) {
            ssize_t written = ::write(out, buffer + done, size_t(count - done));
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0) {
                ok = false;
                break;
            }
            done += written;
        }
        if (!ok)
            break;
    }
    // Built before the files are closed, because close may change errno.
    if (!ok)
        error = "cannot copy " + from + " to " + to + ": " + std::strerror(errno);
    ::close(in);
    // Some file systems report a failed write only at close. The close stands first in the
    // condition so that it also runs after a failed copy, while ok keeps the earlier message.
    if (::close(out) != 0 && ok) {
        error = "cannot write " + to + ": " + std::strerror(errno);
        ok = false;
    }
    return ok;
}

}

DeviceFolder::DeviceFolder(std::string root)
    : m_root(std::move(root))
{
}

// ".." is applied to the text before the disk is looked at, so "\A\..\B" resolves to B even if A
// does not exist. native is set only on success; an empty path gives the root itself.
bool DeviceFolder::resolveFolder(std::string_view devicePath, std::string& native) const
{
    std::vector<std::string> resolved;
    for (const std::string& part : splitDevicePath(devicePath)) {
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            // Nothing is left to remove, so the path would climb above the root.
            if (resolved.empty())
                return false;
            resolved.pop_back();
            continue;
        }
        // A slash would act as a native separator and slip several components past the checks made
        // for one. A zero character would cut the name short in the C calls.
        if (part.find('/') != std::string::npos || part.find('\0') != std::string::npos)
            return false;
        resolved.push_back(part);
    }
    std::string path = m_root;
    for (const std::string& part : resolved) {
        std::string name = findEntry(path, part);
        if (name.empty())
            return false;
        path += "/" + name;
        struct stat info;
        // Links are not followed, so nothing outside the root is reached.
        if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
            return false;
    }
    native = path;
    return true;
}

std::vector<DeviceFolder::Entry> DeviceFolder::list(std::string_view pattern, bool foldersOnly) const
{
    std::vector<Entry> entries;
    // "\Data\*.mo" splits into the folder "\Data" and the wildcard "*.mo". Without a back-slash
    // the whole pattern applies to the root, and a pattern that ends in one has no wildcard and
    // lists nothing.
    size_t slash = pattern.rfind('\\');
    std::string_view folderPath = slash == std::string_view::npos ? std::string_view() : pattern.substr(0, slash);
    std::string_view wildcard = slash == std::string_view::npos ? pattern : pattern.substr(slash + 1);
    std::string folder;
    if (wildcard.empty() || !resolveFolder(folderPath, folder))
        return entries;
    DIR* directory = ::opendir(folder.c_str());
    if (!directory)
        return entries;
    while (const dirent* entry = ::readdir(directory)) {
        std::string name = entry->d_name;
        if (name == "." || name == ".." || !matchesWildcard(wildcard, name))
            continue;
        struct stat info;
        // The entry may have vanished since readdir returned it; it is then left out.
        if (::lstat((folder + "/" + name).c_str(), &info) != 0)
            continue;
        bool directoryEntry = S_ISDIR(info.st_mode);
        // Links and special files are not listed, in line with resolveFolder, which does not enter
        // links.
        if (!directoryEntry && !S_ISREG(info.st_mode))
            continue;
        if (foldersOnly && !directoryEntry)
            continue;
        entries.push_back(Entry{name, !directoryEntry});
    }
    ::closedir(directory);
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return entries;
}

bool matchesWildcard(std::string_view pattern, std::string_view name)
{
    // Matched literally, the pattern would demand a dot and miss a name such as "README".
    if (pattern == "*.*")
        return true;
    return matchFrom(folded(pattern), 0, folded(name), 0);
}

bool equalIgnoringCase(std::string_view a, std::string_view b)
{
    return folded(a) == folded(b);
}

bool makeFolders(const std::string& path, std::string& error)
{
    if (path.empty()) {
        error = "empty folder name";
        return false;
    }
    // Creates each prefix in turn: "/a/b" makes "/a" and then "/a/b". Starting at 1 avoids an
    // empty prefix for an absolute path.
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/')
            continue;
        std::string prefix = path.substr(0, at);
        if (::mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) {
            error = "cannot create " + prefix + ": " + std::strerror(errno);
            return false;
        }
    }
    // EEXIST is also what mkdir gives when a plain file has the name, so the final path is checked
    // here.
    if (!isFolder(path)) {
        error = path + " is not a folder";
        return false;
    }
    return true;
}

bool isEmptyFolder(const std::string& path)
{
    DIR* directory = ::opendir(path.c_str());
    // A folder that exists but cannot be opened counts as not empty.
    if (!directory)
        return errno == ENOENT;
    bool empty = true;
    while (const dirent* entry = ::readdir(directory)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            empty = false;
            break;
        }
    }
    ::closedir(directory);
    return empty;
}

// The folder named by to must already exist. The names are collected and the directory closed
// before the descent, so deep trees do not pile up open handles, and sorting makes the order of
// copying repeatable.
bool copyFolderTree(const std::string& from, const std::string& to, std::string& error)
{
    DIR* directory = ::opendir(from.c_str());
    if (!directory) {
        error = "cannot read " + from + ": " + std::strerror(errno);
        return false;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(directory)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    ::closedir(directory);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        std::string source = from + "/" + name;
        std::string target = to + "/" + name;
        struct stat info;
        if (::lstat(source.c_str(), &info) != 0) {
            error = "cannot read " + source + ": " + std::strerror(errno);
            return false;
        }
        if (S_ISDIR(info.st_mode)) {
            // A folder already there is merged into, whereas a file already there makes copyFile
            // fail.
            if (::mkdir(target.c_str(), 0755) != 0 && !(errno == EEXIST && isFolder(target))) {
                error = "cannot create " + target + ": " + std::strerror(errno);
                return false;
            }
            if (!copyFolderTree(source, target, error))
                return false;
        } else if (S_ISREG(info.st_mode)) {
            if (!copyFile(source, target, info.st_mode, error))
                return false;
        }
    }
    return true;
}

}
