#pragma once

#include "os/core/Relocatable.h"
#include "os/core/String.h"
#include "os/core/Types.h"

#include <type_traits>

namespace os {

// A device file name: back-slash separated text in one normal form, so that paths compare,
// split and join as plain text. Copying a path shares its text.
//
// Normal form: the data folder without its trailing separator gets it; any other text
// loses trailing back-slashes while it is at least 2 characters long. Nothing else is
// changed (case, forward slashes, "." and ".." components stay). The storage root (the
// data folder) is therefore the only path that ends with a separator, apart from "\".
class Path {
public:
    // The empty path, which is not valid.
    Path() = default;
    // The text in normal form.
    Path(const String& text);
    Path(const Char* text);
    // joinRaw of the folder and the name, in normal form. A plain string as folder is
    // made a path first.
    Path(const Path& folder, const String& name);

    // The same as the constructor from folder and name.
    static Path join(const Path& folder, const String& name);
    // Every '/' replaced by '\', then normal form.
    static Path fromSlashes(const String& text);
    // Folder and name as plain text: a name "." or ".\" gives the folder; a leading ".\"
    // of a longer name is dropped; an empty folder or one that ends with a separator (the
    // storage root, "\") is followed directly by the name, any other by '\' and the name.
    static String joinRaw(const String& folder, const String& name);
    static Char separator() { return u'\\'; }

    // Wildcard match of name against pattern, case-insensitive; in path mode no wildcard
    // matches a separator.
    static bool matches(const String& pattern, const String& name, bool pathMode);

    const String& text() const { return m_text; }
    const Char* c_str() const { return m_text.c_str(); }
    uint32_t length() const { return m_text.length(); }

    bool isValid() const { return !m_text.isEmpty(); }
    bool isAbsolute() const;

    // The storage root gives itself; otherwise the text after the last separator (the
    // whole text when there is none).
    String fileName() const;
    // The storage root gives itself; no separator gives the empty string; a separator only
    // at index 0 gives "\"; otherwise the text before the last separator.
    String parent() const;
    Path parentPath() const;
    // The file name after its last period (empty without one), and before it (the whole
    // name without one).
    String extension() const;
    String stem() const;

    // True when the path equals base or lies below it, ignoring case. A folder whose name
    // merely begins with base's last name is not inside it.
    bool isInside(const Path& base) const;
    // The rest of the path below base (empty when it equals base); the empty path when it
    // is not inside base.
    Path relativeTo(const Path& base) const;
    // An absolute path as it is; a relative one joined to the data folder, or to the
    // install folder.
    Path absolute() const;
    Path absoluteToInstall() const;

    // matches(pattern, fileName(), false).
    bool fileNameMatches(const String& pattern) const;

    bool operator==(const Path& other) const { return m_text == other.m_text; }
    bool operator!=(const Path& other) const { return m_text != other.m_text; }

private:
    static String normalForm(const String& text);

    String m_text;
};

template <>
struct IsRelocatable<Path> : std::true_type {};

}
