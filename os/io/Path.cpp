/*
 * Brings file names to one normal text form, then splits, joins and compares them as plain text.
 * Every constructor that takes text ends in normalForm, and the splitting methods rely on it: they
 * need not expect stray trailing separators. FileSystem decides which text is the storage root and
 * supplies the folders that relative paths are joined to.
 */
#include "os/io/Path.h"

#include "os/io/FileSystem.h"
#include "os/text/Locale.h"
#include "os/text/Wildcard.h"

namespace os {

namespace {

constexpr Char separatorChar = u'\\';

// Equal ignoring case over the first count characters of both.
bool equalNoCase(const Char* a, const Char* b, uint32_t count)
{
    // Both texts must hold at least count characters; isInside checks the lengths before it calls
    // this.
    const Locale* locale = Locale::instance();
    for (uint32_t i = 0; i < count; ++i) {
        if (a[i] != b[i] && locale->toLower(a[i]) != locale->toLower(b[i]))
            return false;
    }
    return true;
}

}

Path::Path(const String& text)
    : m_text(normalForm(text))
{
}

Path::Path(const Char* text)
    : Path(String(text))
{
}

// Normalising after the join settles an empty name: "a" and "" join to "a\", which becomes "a".
Path::Path(const Path& folder, const String& name)
    : m_text(normalForm(joinRaw(folder.m_text, name)))
{
}

Path Path::join(const Path& folder, const String& name)
{
    return Path(folder, name);
}

Path Path::fromSlashes(const String& text)
{
    String copy = text;
    for (uint32_t i = 0; i < copy.length(); ++i) {
        if (*copy.charAt(i) == u'/')
            *copy.at(i) = separatorChar;
    }
    return Path(copy);
}

String Path::joinRaw(const String& folder, const String& name)
{
    if (name == u"." || name == u".\\")
        return folder;
    String rest = name;
    // Drops one leading ".\" only: ".\a" gives "a", but ".\.\a" gives ".\a".
    if (name.length() > 2 && name.startsWith(String(u".\\")))
        rest = name.substr(2);
    // A folder that ends with its separator (the storage root, "\") takes the name
    // directly; the bare storage root gets one like any other folder.
    uint32_t length = folder.length();
    // The test for 0 comes first because length - 1 would wrap on an empty folder.
    if (length == 0 || *folder.charAt(length - 1) == separatorChar)
        return String::concat(folder, rest);
    String joined = String::concat(folder, separatorChar);
    joined.append(rest);
    return joined;
}

String Path::normalForm(const String& text)
{
    uint32_t length = text.length();
    // Stopping at length 2 keeps "\" itself, while "a\\" shrinks to "a".
    while (length >= 2 && *text.charAt(length - 1) == separatorChar)
        --length;
    // The data folder keeps exactly one separator, however many it came with.
    if (FileSystem::isDataFolderBare(text.c_str(), length))
        return text.length() == length + 1 ? text : FileSystem::dataFolderString();
    return length == text.length() ? text : text.substr(0, length);
}

bool Path::matches(const String& pattern, const String& name, bool pathMode)
{
    uint32_t flags = wildcardCaseFold | (pathMode ? wildcardPathMode : 0);
    return wildcardMatch(pattern.c_str(), name.c_str(), flags) == 0;
}

bool Path::isAbsolute() const
{
    return !m_text.isEmpty() && *m_text.charAt(0) == separatorChar;
}

String Path::fileName() const
{
    // The root ends with a separator, so the split below would find no name after it.
    if (FileSystem::isStorageRoot(*this))
        return m_text;
    uint32_t last = m_text.rfind(separatorChar);
    return last == npos ? m_text : m_text.substr(last + 1);
}

String Path::parent() const
{
    // The root is its own parent, so a loop that climbs by parent must not wait for an empty
    // result.
    if (FileSystem::isStorageRoot(*this))
        return m_text;
    uint32_t last = m_text.rfind(separatorChar);
    if (last == npos)
        return String();
    // For "\a" the text before the separator is empty, which would turn an absolute path into an
    // invalid one.
    if (last == 0)
        return String(separatorChar);
    return m_text.substr(0, last);
}

Path Path::parentPath() const
{
    return Path(parent());
}

String Path::extension() const
{
    String name = fileName();
    uint32_t period = name.rfind(u'.');
    // Only the last period counts: "a.tar.gz" gives "gz", and ".cfg" gives "cfg" with an empty
    // stem.
    return period == npos ? String() : name.substr(period + 1);
}

String Path::stem() const
{
    String name = fileName();
    uint32_t period = name.rfind(u'.');
    return period == npos ? name : name.substr(0, period);
}

bool Path::isInside(const Path& base) const
{
    uint32_t baseLength = base.length();
    if (length() < baseLength)
        return false;
    // A base that ends with its separator (the storage root, "\") contains what starts
    // with it.
    bool baseEndsWithSeparator = baseLength > 0 && *base.m_text.charAt(baseLength - 1) == separatorChar;
    // With base "a\b", the path "a\bc" has 'c' at index 3 and is refused, while "a\b\c" has a
    // separator there and passes.
    if (length() > baseLength && !baseEndsWithSeparator &&
        *m_text.charAt(baseLength) != separatorChar)
        return false;
    return equalNoCase(m_text.c_str(), base.c_str(), baseLength);
}

Path Path::relativeTo(const Path& base) const
{
    if (!isInside(base) || length() == base.length())
        return Path();
    uint32_t baseLength = base.length();
    bool baseEndsWithSeparator = baseLength > 0 && *base.m_text.charAt(baseLength - 1) == separatorChar;
    // For "a\b\c" below "a\b" the text from index 4 is taken, which skips the separator as well.
    return Path(m_text.substr(baseEndsWithSeparator ? baseLength : baseLength + 1));
}

Path Path::absolute() const
{
    return isAbsolute() ? *this : Path(FileSystem::dataFolder(), m_text);
}

Path Path::absoluteToInstall() const
{
    return isAbsolute() ? *this : Path(FileSystem::installFolder(), m_text);
}

bool Path::fileNameMatches(const String& pattern) const
{
    return matches(pattern, fileName(), false);
}

}
