/*
 * Maps device paths to native ones and works on files and folders through direct system calls. The
 * folder texts come from the first built-in id whose data folder accepts a probe file, and are
 * then kept for the life of the process. Code that removes, overwrites or renames a single file
 * first has FileBlockCache forget its path, so cached readers do not go on with old blocks. A file
 * is replaced in a fixed order: temporaryFor gives the scratch name, createTemporary opens it for
 * writing, and replaceWithTemporary renames it over the target and syncs the folder.
 */
#include "os/io/FileSystem.h"

#include "os/sys/HostBridge.h"
#include "os/io/DeviceRoot.h"
#include "os/io/DirectoryIterator.h"
#include "os/io/FileBlockCache.h"
#include "os/io/FileOutputStream.h"
#include "os/core/Heap.h"
#include "os/io/IOExceptions.h"
#include "os/core/Mutex.h"
#include "os/core/ScopedLock.h"
#include "os/text/TextConversion.h"
#include "os/text/Translator.h"
#include "os/core/Vector.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace os {

namespace {

constexpr const Char* builtInIds[] = {
    u"6d1f3a52-0c47-4b8e-9a2d-5e7b1c9f4a30",
    u"b2e84c19-7f35-4d6a-8c01-3a9e5d2b7f64",
    u"0e9c7b45-21d8-4f3a-b6e2-8d4a1f5c3e97",
};
constexpr uint32_t builtInIdCount = sizeof(builtInIds) / sizeof(builtInIds[0]);

constexpr const Char* dataFolderTemplate = u"\\Applications\\Data\\%ls\\Data\\IsolatedStore\\";
constexpr const Char* dataFolderBareTemplate = u"\\Applications\\Data\\%ls\\Data\\IsolatedStore";
constexpr const Char* installFolderTemplate = u"\\Applications\\Install\\%ls\\Install";
constexpr const Char* probeFileName = u"dummy.txt";

// The longest text is the data folder with its closing separator: 19 characters before the id, 36
// for the id and 20 after it make 75, so the terminator fits too. A longer template or id must
// stay below this size.
constexpr uint32_t folderTextCapacity = 128;

// The application id and the folder texts, filled once when an id is found and read
// without a lock afterwards. While no id works nothing is kept, so that a device root set
// later is still found.
struct FolderCache {
    Mutex lock;
    // Set last, after the texts are complete. Once it is true the texts no longer change, which is
    // what allows reading them without the lock.
    std::atomic<bool> ready{false};
    Char id[folderTextCapacity] = {};
    Char dataWith[folderTextCapacity] = {};
    Char dataBare[folderTextCapacity] = {};
    Char install[folderTextCapacity] = {};
};

FolderCache& folderCache()
{
    static FolderCache theCache;
    return theCache;
}

void storeText(Char* target, const String& text)
{
    text.copyTo(target, folderTextCapacity);
}

// Shows that the id's data folder exists and can be written to by creating a file in it. O_TRUNC
// rather than O_EXCL lets a probe file left from an earlier run pass, and a failed unlink does not
// count against the id.
bool probeDataFolder(const String& id)
{
    String probe = String::format(dataFolderTemplate, id);
    probe.append(String(probeFileName));
    std::string native;
    if (!toNativePath(probe, native, true))
        return false;
    int fd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    ::close(fd);
    ::unlink(native.c_str());
    return true;
}

// The filled cache, probing for an id first when none is known; null while none works.
const FolderCache* readyCache()
{
    FolderCache& cache = folderCache();
    // The acquire load pairs with the release store below: a thread that sees true also sees the
    // finished texts.
    if (cache.ready.load(std::memory_order_acquire))
        return &cache;
    ScopedLock guard(cache.lock);
    // Another thread may have filled the cache while this one waited. The mutex already orders the
    // texts here, so a relaxed load is enough.
    if (cache.ready.load(std::memory_order_relaxed))
        return &cache;
    // The order of the built-in ids matters, as the first one that works is kept.
    for (uint32_t i = 0; i < builtInIdCount; ++i) {
        String id(builtInIds[i]);
        if (!probeDataFolder(id))
            continue;
        storeText(cache.id, id);
        storeText(cache.dataWith, String::format(dataFolderTemplate, id));
        storeText(cache.dataBare, String::format(dataFolderBareTemplate, id));
        storeText(cache.install, String::format(installFolderTemplate, id));
        cache.ready.store(true, std::memory_order_release);
        return &cache;
    }
    return nullptr;
}

bool mapExisting(const Path& path, std::string& native)
{
    return path.isValid() && toNativePath(path.text(), native, false);
}

// Follows links, so the callers see what a link leads to, and a link that leads nowhere counts as
// absent.
bool statPath(const Path& path, struct stat& info)
{
    std::string native;
    return mapExisting(path, native) && ::stat(native.c_str(), &info) == 0;
}

// Creates the file for writing and closes it; exclusive fails when it exists. A link in its
// place is not followed.
bool createFile(const Path& path, bool exclusive)
{
    std::string native;
    if (!path.isValid() || !toNativePath(path.text(), native, true))
        return false;
    // Comes before the open, which may empty the file. If the open then fails, the dropped blocks
    // only have to be read again.
    FileBlockCache::forgetFile(path.text());
    int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (exclusive ? O_EXCL : O_TRUNC);
    int fd = ::open(native.c_str(), flags, 0666);
    if (fd < 0)
        return false;
    return ::close(fd) == 0;
}

// Removes the native folder with everything below it; links are removed, not followed.
// Returns false when anything stays.
bool removeTree(const Path& folder, const std::string& native)
{
    DIR* directory = ::opendir(native.c_str());
    // A folder that cannot be listed still gets the rmdir below, which succeeds if it is empty.
    if (directory) {
        while (const dirent* entry = ::readdir(directory)) {
            const char* name = entry->d_name;
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
                continue;
            std::string child = native + "/" + name;
            String wide;
            fromUtf8(wide, name);
            // A name whose conversion gives no text is still removed by its native name; only the
            // cache, which goes by device paths, is not told.
            Path childPath = wide.isEmpty() ? Path() : Path(folder, wide);
            struct stat info;
            // lstat reports a link as a link, so one that points to a folder is unlinked below and
            // its target is not entered.
            if (::lstat(child.c_str(), &info) != 0)
                continue;
            if (S_ISDIR(info.st_mode)) {
                // The result can be ignored: whatever stays in the child makes the rmdir of this
                // folder fail, and so false reaches the top.
                removeTree(childPath, child);
                continue;
            }
            if (childPath.isValid())
                FileBlockCache::forgetFile(childPath.text());
            ::unlink(child.c_str());
        }
        ::closedir(directory);
    }
    return ::rmdir(native.c_str()) == 0;
}

// A write may take less than it was given. If 40,000 of 65,536 bytes are taken, the next round
// continues with the remaining 25,536.
bool writeAll(int fd, const uint8_t* data, size_t size)
{
    while (size > 0) {
        ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

bool copyContents(int from, int to)
{
    constexpr size_t chunk = 64 * 1024;
    uint8_t* buffer = static_cast<uint8_t*>(os::allocate(chunk, true));
    if (!buffer)
        return false;
    bool ok = true;
    for (;;) {
        ssize_t got = ::read(from, buffer, chunk);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        if (got == 0)
            break;
        if (!writeAll(to, buffer, static_cast<size_t>(got))) {
            ok = false;
            break;
        }
    }
    os::free(buffer);
    return ok;
}

[[noreturn]] void throwOpenError(const Path& path, int error)
{
    if (error == ENOSPC || error == EDQUOT)
        throw OutOfFreeSpaceIOException(path.text());
    String text = Translator::instance().translate(u"Couldn't open file, file: %ls, errorcode: %d", nullptr);
    throw IOException(String::format(text.c_str(), path.text(), error));
}

// Commits the entries of a native folder (a rename in it) to the storage. A folder that
// cannot be synced costs only durability, so failures are not reported.
void syncFolder(const std::string& folder)
{
    int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return;
    ::fsync(descriptor);
    ::close(descriptor);
}

// Counts the listing's entries that are files (or folders).
uint32_t countEntries(const Path& pattern, bool files)
{
    RefPtr<FileIterator> listing = DirectoryIterator::create(pattern, false);
    if (!listing)
        return 0;
    uint32_t count = 0;
    while (listing->next().isValid()) {
        // isFile describes the entry returned last, so it is asked after next. An entry that is
        // not a file counts as a folder.
        if (listing->isFile() == files)
            ++count;
    }
    return count;
}

}

String FileSystem::applicationId()
{
    const FolderCache* cache = readyCache();
    return cache ? String(cache->id) : String();
}

String FileSystem::builtInApplicationId(uint32_t index)
{
    return index < builtInIdCount ? String(builtInIds[index]) : String();
}

String FileSystem::dataFolderString()
{
    const FolderCache* cache = readyCache();
    // While no id works, the template is filled with an empty id, so callers get a text of the
    // usual shape. That text is not kept, and the next call probes again.
    return cache ? String(cache->dataWith) : String::format(dataFolderTemplate, String());
}

String FileSystem::dataFolderBare()
{
    const FolderCache* cache = readyCache();
    return cache ? String(cache->dataBare) : String::format(dataFolderBareTemplate, String());
}

String FileSystem::installFolderString()
{
    const FolderCache* cache = readyCache();
    return cache ? String(cache->install) : String::format(installFolderTemplate, String());
}

Path FileSystem::dataFolder()
{
    return Path(dataFolderString());
}

Path FileSystem::installFolder()
{
    return Path(installFolderString());
}

bool FileSystem::isDataFolderBare(const Char* text, uint32_t length)
{
    const FolderCache* cache = readyCache();
    if (!cache) {
        String bare = dataFolderBare();
        return length == bare.length() && String::compareN(text, bare.c_str(), length) == 0;
    }
    const Char* bare = cache->dataBare;
    // The lengths are compared first, because the text may go on beyond length (isStorageRoot
    // passes one with its separator cut off) and a mere prefix must not match.
    return std::char_traits<Char>::length(bare) == length &&
           String::compareN(text, bare, length) == 0;
}

bool FileSystem::isStorageRoot(const Path& path)
{
    uint32_t length = path.length();
    if (length == 0)
        return false;
    const Char* text = path.c_str();
    if (isDataFolderBare(text, length))
        return true;
    // The root also counts when written with one closing separator. A lone separator leaves length
    // 0, which matches nothing.
    return text[length - 1] == Path::separator() && isDataFolderBare(text, length - 1);
}

bool FileSystem::storageRoots(Vector<Path>& roots)
{
    roots.resize(0);
    return addStorageRoots(roots);
}

// Appends to what the caller already has, while storageRoots empties the list first.
bool FileSystem::addStorageRoots(Vector<Path>& roots)
{
    roots.push_back(dataFolder());
    return true;
}

bool FileSystem::exists(const Path& path)
{
    struct stat info;
    return statPath(path, info);
}

bool FileSystem::isFile(const Path& path)
{
    struct stat info;
    // Whatever is not a folder counts as a file, devices and pipes included; isRegularFileNoLink
    // is the strict test.
    return statPath(path, info) && !S_ISDIR(info.st_mode);
}

bool FileSystem::isRegularFileNoLink(const Path& path)
{
    std::string native;
    struct stat info;
    return mapExisting(path, native) && ::lstat(native.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool FileSystem::isSymbolicLink(const Path& path)
{
    std::string native;
    struct stat info;
    return mapExisting(path, native) && ::lstat(native.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

bool FileSystem::isDirectory(const Path& path)
{
    struct stat info;
    return statPath(path, info) && S_ISDIR(info.st_mode);
}

bool FileSystem::isReadOnly(const Path& path)
{
    struct stat info;
    // Looks at the owner's write bit alone. A path that cannot be examined is not read-only, so
    // isWritable answers true for it.
    return statPath(path, info) && (info.st_mode & S_IWUSR) == 0;
}

bool FileSystem::isWritable(const Path& path)
{
    return !isReadOnly(path);
}

uint64_t FileSystem::fileSize(const Path& path)
{
    struct stat info;
    // A value of its own, because 0 is the valid size of an empty file.
    if (!statPath(path, info))
        return fileSizeError;
    return static_cast<uint64_t>(info.st_size);
}

DateTime FileSystem::lastWriteTime(const Path& path)
{
    struct stat info;
    if (!statPath(path, info))
        return DateTime();
    return writeTimeOf(static_cast<int64_t>(info.st_mtim.tv_sec), static_cast<int64_t>(info.st_mtim.tv_nsec));
}

DateTime FileSystem::writeTimeOf(int64_t seconds, int64_t nanoseconds)
{
    DateTime time(seconds);
    // The fraction is cut, not rounded: 123,456,789 ns gives 123 ms. An invalid time is returned
    // without one.
    if (time.isValid())
        time.milliseconds = static_cast<int32_t>(nanoseconds / 1000000);
    return time;
}

bool FileSystem::createDirectory(const Path& path, bool recursive)
{
    // False also means that something already has the name, so callers that only need the folder
    // to be there should test exists as well.
    if (!path.isValid() || isStorageRoot(path) || exists(path))
        return false;
    if (recursive) {
        Path parent = path.parentPath();
        // Works upwards until an existing parent is found, then creates the folders from the top
        // down. The result is not checked, since a missing parent makes the mkdir below fail.
        if (parent.isValid() && !exists(parent))
            createDirectory(parent, true);
    }
    std::string native;
    if (!toNativePath(path.text(), native, true))
        return false;
    return ::mkdir(native.c_str(), 0777) == 0;
}

bool FileSystem::remove(const Path& path, bool recursive)
{
    std::string native;
    if (!mapExisting(path, native))
        return false;
    struct stat info;
    // lstat makes a link count as a link: it is unlinked itself, even when it points to a folder.
    if (::lstat(native.c_str(), &info) != 0)
        return false;
    if (!S_ISDIR(info.st_mode)) {
        FileBlockCache::forgetFile(path.text());
        return ::unlink(native.c_str()) == 0;
    }
    if (recursive)
        return removeTree(path, native);
    // Without recursive, only an empty folder goes.
    return ::rmdir(native.c_str()) == 0;
}

bool FileSystem::move(const Path& source, const Path& target)
{
    // Both names are forgotten: the source's because the file leaves it, the target's because
    // rename replaces what is there. This happens before the mapping, so it takes effect even if
    // the move then fails.
    if (!isDirectory(source))
        FileBlockCache::forgetFile(source.text());
    if (!isDirectory(target))
        FileBlockCache::forgetFile(target.text());
    std::string from;
    std::string to;
    if (!mapExisting(source, from) || !target.isValid() || !toNativePath(target.text(), to, true))
        return false;
    if (from == to) {
        // Storage is case-insensitive: the target names the source itself, so only the
        // spelling of its name changes.
        std::string name;
        if (!toNativeName(target.fileName(), name))
            return false;
        // Keeps the source's native folder and swaps the last part: "/root/Save.dat" moved to
        // "save.dat" becomes "/root/save.dat". Without this, both names would be equal and the
        // rename would change nothing.
        to = from.substr(0, from.rfind('/') + 1) + name;
        if (to == from)
            return true;
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
}

Path FileSystem::temporaryFor(const Path& target)
{
    // "a.xml" gives "a.xml.tmp" in the same folder, so the later rename stays within one file
    // system and syncing that one folder covers it.
    return Path(String::concat(target.text(), String(u".tmp")));
}

FileOutputStream* FileSystem::createTemporary(const Path& temporary, uint32_t permissions)
{
    // The folder is mapped, not the file: a stale link of the scratch name, even one that
    // leads nowhere or out of the root, must not keep the file from being made.
    Path absolute = temporary.absolute();
    std::string folder;
    std::string name;
    if (!temporary.isValid() || !toNativePath(absolute.parent(), folder, false) ||
        !toNativeName(absolute.fileName(), name))
        throwOpenError(temporary, errno);
    std::string native = folder + "/" + name;
    FileBlockCache::forgetFile(temporary.text());
    struct stat info;
    // A folder of that name stays, and the open below fails on it.
    if (::lstat(native.c_str(), &info) == 0 && !S_ISDIR(info.st_mode))
        ::unlink(native.c_str());
    int descriptor;
    // O_EXCL guarantees a new file: if something takes the name after the unlink, the open fails
    // instead of writing into it. The process's umask may still take bits from the permissions.
    do
        descriptor = ::open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            static_cast<mode_t>(permissions & 0777));
    while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0)
        throwOpenError(temporary, errno);
    // The stream takes over the descriptor and closes it; the caller gets the stream as a plain
    // pointer from new.
    return new FileOutputStream(descriptor, temporary.text());
}

void FileSystem::replaceWithTemporary(const Path& temporary, const Path& target)
{
    std::string native;
    // Mapped before the move, because afterwards the temporary no longer exists under this name,
    // and its folder is needed for the sync.
    bool mapped = mapExisting(temporary, native);
    if (mapped && move(temporary, target)) {
        syncFolder(native.substr(0, native.rfind('/') + 1));
        return;
    }
    // The scratch file is cleared away before the exception leaves, so a failed replacement does
    // not leave it behind.
    remove(temporary, false);
    String text = Translator::instance().translate(u"Couldn't rename file %ls to %ls", nullptr);
    throw IOException(String::format(text.c_str(), temporary.text(), target.text()));
}

bool FileSystem::copy(const Path& source, const Path& target)
{
    if (!isDirectory(target))
        FileBlockCache::forgetFile(target.text());
    std::string from;
    std::string to;
    if (!mapExisting(source, from) || !target.isValid() || !toNativePath(target.text(), to, true))
        return false;
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    struct stat info;
    // A folder can be opened for reading too, so the kind is checked on the open descriptor, which
    // also ties the answer to the very file that is copied.
    if (::fstat(in, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(in);
        return false;
    }
    // O_EXCL makes an existing target fail the copy. Callers that want to replace one remove it
    // first, as keepDamagedCopy does.
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, info.st_mode & 0777);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = copyContents(in, out);
    ::close(in);
    // Some file systems report a failed write only at close, so its result decides too.
    if (::close(out) != 0)
        ok = false;
    // A partial copy must not look like a good one.
    if (!ok)
        ::unlink(to.c_str());
    return ok;
}

bool FileSystem::createEmptyFile(const Path& path, bool createParents)
{
    if (createParents) {
        Path parent = path.parentPath();
        if (parent.isValid() && !exists(parent))
            createDirectory(parent, true);
    }
    // Not exclusive: a file that already exists is emptied.
    return createFile(path, false);
}

Path FileSystem::uniqueName(const Path& folder, const String& prefix)
{
    if (!isDirectory(folder))
        return Path();
    // With the prefix "log" it tries log0, log1 and so on up to log9999. The file returned already
    // exists and is empty; the empty path means that no number worked.
    for (int32_t n = 0; n < 10000; ++n) {
        Path candidate(folder, String::format(u"%ls%d", prefix, n));
        if (exists(candidate))
            continue;
        // Exclusive creation, so two callers never get the same name.
        if (createFile(candidate, true))
            return candidate;
    }
    return Path();
}

bool FileSystem::copyDirectory(const Path& source, const Path& target, bool recursive)
{
    // The target folder must already exist. Copying stops at the first failure and leaves what was
    // copied so far.
    if (!isDirectory(source) || !isDirectory(target))
        return false;
    RefPtr<FileIterator> listing = listDirectory(source, u"*", false);
    if (!listing)
        return false;
    for (Path entry = listing->next(); entry.isValid(); entry = listing->next()) {
        Path entryTarget(target, entry.fileName());
        if (listing->isFile()) {
            if (!copy(entry, entryTarget))
                return false;
            continue;
        }
        if (!recursive)
            continue;
        // Both calls refuse names that are taken, so a subfolder already present in the target
        // ends the copy with false.
        if (!createDirectory(entryTarget, false) || !copyDirectory(entry, entryTarget, true))
            return false;
    }
    return true;
}

RefPtr<FileIterator> FileSystem::listDirectory(const Path& folder, const String& wildcard,
                                               bool foldersOnly)
{
    return DirectoryIterator::create(Path(folder, wildcard), foldersOnly);
}

bool FileSystem::hasMatch(const Path& pattern)
{
    RefPtr<FileIterator> listing = DirectoryIterator::create(pattern, false);
    // Asks for one entry only, so a large folder is not listed to its end.
    return listing && listing->next().isValid();
}

uint32_t FileSystem::countFiles(const Path& pattern)
{
    return countEntries(pattern, true);
}

uint32_t FileSystem::countDirectories(const Path& pattern)
{
    return countEntries(pattern, false);
}

// The path plays no part in the answer. The host's figure comes first; a negative one means it has
// none, and the file system holding the device root is asked.
bool freeStorageSpace(const Path&, uint64_t& bytes)
{
    int64_t hostBytes = HostBridge::current().freeStorageBytes();
    if (hostBytes >= 0) {
        bytes = static_cast<uint64_t>(hostBytes);
        return true;
    }
    std::string root = deviceRoot();
    struct statvfs info;
    if (root.empty() || ::statvfs(root.c_str(), &info) != 0)
        return false;
    // Widened before multiplying: 2,000,000 free blocks of 4,096 bytes are 8,192,000,000 bytes,
    // more than 32 bits hold. f_bavail leaves out the blocks reserved for privileged users.
    bytes = static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
    return true;
}

}
