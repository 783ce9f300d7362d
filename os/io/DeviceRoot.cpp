/*
 * Maps backslash-separated device paths to native paths below a configured root folder, matching
 * names without regard to case. toNativePath copies the settings under their lock, splits the path
 * into components and lets NativeWalk look them up one at a time on disk. A path inside the
 * running application's install folder starts from a separately set folder instead. The root has
 * to be set before any path can be mapped. Failed mappings set errno and leave the native path
 * empty.
 */
#include "os/io/DeviceRoot.h"

#include "os/io/FileSystem.h"
#include "os/text/Locale.h"
#include "os/core/Mutex.h"
#include "os/core/ScopedLock.h"
#include "os/core/String.h"
#include "os/text/TextConversion.h"
#include "os/core/Vector.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

namespace os {

namespace {

constexpr Char separatorChar = u'\\';

// Shared by the whole process; the functions below hold lock whenever they read or write the two
// folders. An empty string means that the folder is not set.
struct RootSettings {
    Mutex lock;
    std::string root;
    std::string install;
};

RootSettings& settings()
{
    static RootSettings theSettings;
    return theSettings;
}

// The real path of an existing folder; empty when there is none.
std::string realFolder(const std::string& native)
{
    // With a null buffer realpath allocates the result, which has to be freed here. Storing the
    // resolved form matters because isWithin compares plain text with other realpath results.
    char* resolved = ::realpath(native.c_str(), nullptr);
    if (!resolved)
        return std::string();
    std::string result(resolved);
    ::free(resolved);
    struct stat info;
    if (::stat(result.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return std::string();
    return result;
}

bool isWithin(const std::string& resolved, const std::string& base)
{
    // The root folder already ends in the separator that the test below looks for after the base,
    // so it needs its own case.
    if (base == "/")
        return true;
    // The character after the prefix must end a component: with base "/data/root", "/data/root/a"
    // is inside but "/data/root2" is not.
    return resolved.size() >= base.size() &&
           resolved.compare(0, base.size(), base) == 0 &&
           (resolved.size() == base.size() || resolved[base.size()] == '/');
}

// One component of a device path: a stretch of the path's text, which outlives it.
struct Component {
    const Char* chars;
    uint32_t length;
};

bool equalNoCase(const Char* x, uint32_t xLength, const Char* y, uint32_t yLength)
{
    if (xLength != yLength)
        return false;
    const Locale* locale = Locale::instance();
    for (uint32_t i = 0; i < xLength; ++i) {
        // Identical units skip the locale. Folding goes unit by unit, so names of different
        // lengths never match.
        if (x[i] != y[i] && locale->toLower(x[i]) != locale->toLower(y[i]))
            return false;
    }
    return true;
}

bool equalNoCase(const Component& component, const String& name)
{
    return equalNoCase(component.chars, component.length, name.c_str(), name.length());
}

bool equalsAscii(const Component& component, const char16_t* name)
{
    return equalNoCase(component, String(name));
}

// Splits the device path into components, resolving "." and ".." lexically.
bool splitComponents(const String& text, Vector<Component>& components)
{
    const Char* chars = text.c_str();
    uint32_t length = text.length();
    uint32_t start = 0;
    // Runs one step past the last character, so that the end of the text closes the final
    // component just as a separator does.
    for (uint32_t i = 0; i <= length; ++i) {
        if (i < length && chars[i] != separatorChar)
            continue;
        uint32_t count = i - start;
        const Char* part = chars + start;
        start = i + 1;
        // Empty parts vanish, so leading, doubled and trailing separators make no difference.
        // "\A\\.\B\..\C" comes out as A and C.
        if (count == 0 || (count == 1 && part[0] == u'.'))
            continue;
        if (count == 2 && part[0] == u'.' && part[1] == u'.') {
            // A ".." with nothing left to remove would climb above the root, so the path is
            // refused rather than clamped.
            if (components.empty()) {
                errno = EACCES;
                return false;
            }
            components.popBack();
            continue;
        }
        for (uint32_t k = 0; k < count; ++k) {
            // A '/' inside a component would act as a separator in the native path, and a NUL
            // would cut it short.
            if (part[k] == 0 || part[k] == u'/') {
                errno = EINVAL;
                return false;
            }
        }
        if (!components.push_back(Component{part, count})) {
            errno = ENOMEM;
            return false;
        }
    }
    return true;
}

// The name as UTF-8 in native (reused: no block per component once it is large enough);
// false (EINVAL) for an empty name and one that holds a '/', a NUL or a lone surrogate.
bool toNativeName(const Char* text, uint32_t length, std::string& native)
{
    native.clear();
    for (uint32_t i = 0; i < length; ++i) {
        if (text[i] == 0 || text[i] == u'/') {
            errno = EINVAL;
            return false;
        }
    }
    // Three bytes a unit is the worst case: a single unit needs at most 3, and a surrogate pair
    // needs 4 for its two units. The string is cut to the real size after the conversion.
    native.resize(static_cast<size_t>(length) * 3);
    const Char* source = text;
    uint8_t* begin = reinterpret_cast<uint8_t*>(native.data());
    uint8_t* target = begin;
    UtfResult result =
        utf16ToUtf8(&source, text + length, &target, begin + native.size(), UtfFlags::strict);
    native.resize(static_cast<size_t>(target - begin));
    if (length == 0 || result != UtfResult::ok) {
        native.clear();
        errno = EINVAL;
        return false;
    }
    return true;
}

// The entry of folder that equals name ignoring case: the first in byte order when
// several do. Empty when none does.
std::string findNoCase(const std::string& folder, const Component& name)
{
    std::string best;
    DIR* directory = ::opendir(folder.c_str());
    // A folder that cannot be opened looks the same as one without a match.
    if (!directory)
        return best;
    while (const dirent* entry = ::readdir(directory)) {
        const char* entryName = entry->d_name;
        if (std::strcmp(entryName, ".") == 0 || std::strcmp(entryName, "..") == 0)
            continue;
        String wide;
        fromUtf8(wide, entryName);
        if (wide.isEmpty() || !equalNoCase(name, wide))
            continue;
        // readdir gives no fixed order, so taking the smallest name makes the choice repeatable
        // when names differ only in case.
        if (best.empty() || std::strcmp(entryName, best.c_str()) < 0)
            best = entryName;
    }
    ::closedir(directory);
    return best;
}

// The mapping below one base folder: each component looked up in turn, the native path
// growing in one buffer.
class NativeWalk {
public:
    // Keeps references only: the native path and the containment folder must outlive the walk. On
    // entry native holds the base folder, without a trailing separator unless it is "/".
    NativeWalk(std::string& native, const std::string& containment)
        : m_native(native)
        , m_containment(containment)
    {
    }

    bool walk(const Vector<Component>& components, uint32_t first, bool creating);

private:
    bool step(const Component& component, bool isLast, bool creating);

    std::string& m_native;
    const std::string& m_containment;
    std::string m_name;
};

bool NativeWalk::walk(const Vector<Component>& components, uint32_t first, bool creating)
{
    for (uint32_t i = first; i < components.size(); ++i) {
        if (!step(components[i], i + 1 == components.size(), creating))
            return false;
    }
    return true;
}

bool NativeWalk::step(const Component& component, bool isLast, bool creating)
{
    if (!toNativeName(component.chars, component.length, m_name))
        return false;
    const size_t parentLength = m_native.size();
    // The exact spelling is tried first, so the folder is scanned only when that fails, and an
    // exact match wins over one differing in case.
    m_native.append(1, '/').append(m_name);
    struct stat info;
    // lstat looks at the link itself; stat would follow it and the link check below would never
    // see one.
    bool found = ::lstat(m_native.c_str(), &info) == 0;
    if (!found) {
        m_native.resize(parentLength);
        std::string match = findNoCase(m_native, component);
        if (!match.empty()) {
            m_native.append(1, '/').append(match);
            found = ::lstat(m_native.c_str(), &info) == 0;
        } else {
            // Nothing matches, so the requested spelling goes back in, giving a file about to be
            // created the name that was asked for.
            m_native.append(1, '/').append(m_name);
        }
    }
    if (!found) {
        // Only the last component may be missing, and only when creating; a missing folder on the
        // way fails in either mode.
        if (isLast && creating)
            return true;
        errno = ENOENT;
        return false;
    }
    if (S_ISLNK(info.st_mode)) {
        // A link must lead to an existing place inside the root.
        char* resolved = ::realpath(m_native.c_str(), nullptr);
        // A dangling link resolves to null and is refused as well. The native path keeps the
        // link's own name, not its target.
        bool inside = resolved && isWithin(resolved, m_containment);
        ::free(resolved);
        if (!inside) {
            errno = EACCES;
            return false;
        }
    }
    return true;
}

}

bool setDeviceRoot(const std::string& nativeFolder)
{
    std::string root;
    if (!nativeFolder.empty()) {
        root = realFolder(nativeFolder);
        // Leaves the previous root in place when the new folder cannot be resolved. An empty
        // argument skips this and clears the root.
        if (root.empty())
            return false;
    }
    RootSettings& state = settings();
    ScopedLock guard(state.lock);
    state.root = root;
    return true;
}

std::string deviceRoot()
{
    RootSettings& state = settings();
    ScopedLock guard(state.lock);
    // The copy is made while the lock is held, so a later change of root does not affect the
    // caller's string.
    return state.root;
}

bool setInstallFolderNative(const std::string& nativeFolder)
{
    std::string folder;
    if (!nativeFolder.empty()) {
        folder = realFolder(nativeFolder);
        if (folder.empty())
            return false;
    }
    RootSettings& state = settings();
    ScopedLock guard(state.lock);
    state.install = folder;
    return true;
}

std::string installFolderNative()
{
    RootSettings& state = settings();
    ScopedLock guard(state.lock);
    return state.install;
}

bool toNativeName(const String& name, std::string& native)
{
    return toNativeName(name.c_str(), name.length(), native);
}

bool toNativePath(const String& devicePath, std::string& native, bool creating)
{
    native.clear();
    std::string root;
    std::string install;
    {
        RootSettings& state = settings();
        ScopedLock guard(state.lock);
        // Both folders are copied under one lock, so the disk lookups below run without it and see
        // one consistent pair.
        root = state.root;
        install = state.install;
    }
    if (root.empty()) {
        errno = ENODEV;
        return false;
    }
    if (devicePath.isEmpty()) {
        errno = EINVAL;
        return false;
    }

    // The components will point into this string, so it must stay unchanged until the walk is
    // done.
    String text = devicePath;
    if (*text.charAt(0) != separatorChar)
        text = String::concat(FileSystem::dataFolderString(), devicePath);

    Vector<Component> components;
    components.reserve(16);
    if (!splitComponents(text, components))
        return false;

    // The install folder, "\Applications\Install\<id>\Install", may live elsewhere.
    bool inInstall = !install.empty() && components.size() >= 4 &&
                     equalsAscii(components[0], u"Applications") &&
                     equalsAscii(components[1], u"Install") &&
                     equalsAscii(components[3], u"Install");
    if (inInstall) {
        String id = FileSystem::applicationId();
        // Another application's install path has the same shape but a different id, and is mapped
        // below the ordinary root.
        inInstall = !id.isEmpty() && equalNoCase(components[2], id);
    }

    // The chosen folder is both the starting point and the limit for links, so a link from the
    // install folder into the device root is refused unless the root lies inside that folder.
    const std::string& base = inInstall ? install : root;
    // Room for the whole path at once: a separator and three bytes a unit per component.
    native.reserve(base.size() + static_cast<size_t>(text.length()) * 3 + components.size());
    native = base;
    NativeWalk walk(native, base);
    // The install folder stands for the first four components, so the walk skips them:
    // "\Applications\Install\<id>\Install\a.txt" becomes the install folder plus "/a.txt". A path
    // without components, such as "\", yields the base itself.
    if (!walk.walk(components, inInstall ? 4 : 0, creating)) {
        native.clear();
        return false;
    }
    return true;
}

}
