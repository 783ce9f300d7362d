#include "os/formats/SettingsFile.h"

#include "os/io/BufferedInputStream.h"
#include "os/io/DataReader.h"
#include "os/io/DeviceRoot.h"
#include "os/io/FileFault.h"
#include "os/io/FileInputStream.h"
#include "os/io/FileIterator.h"
#include "os/io/FileOutputStream.h"
#include "os/io/FileSystem.h"
#include "os/io/IOExceptions.h"
#include "os/core/OwnedPtr.h"
#include "os/core/RefPtr.h"
#include "os/text/TextConversion.h"
#include "os/text/Translator.h"
#include "os/core/ScopedLock.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace os {

using os::Char;
using os::Path;
using os::String;

namespace {

SettingsFile::ReplaceHook replaceHook = nullptr;

const Char* const lineEnd = u"\r\n";

// The decimal number of "settings.<digits>.ini", or false for any other name.
bool workingFileNumber(const String& name, uint32_t& number)
{
    const String prefix(u"settings.");
    const String suffix(u".ini");
    if (name.length() <= prefix.length() + suffix.length() || !name.startsWith(prefix) || !name.endsWith(suffix))
        return false;
    uint64_t value = 0;
    for (uint32_t i = prefix.length(); i < name.length() - suffix.length(); ++i) {
        Char c = *name.charAt(i);
        if (c < u'0' || c > u'9')
            return false;
        value = value * 10 + (c - u'0');
        if (value > 0xFFFFFFFFull)
            return false;
    }
    number = static_cast<uint32_t>(value);
    return true;
}

// The text as UTF-8 through the text conversion; a lone surrogate becomes U+FFFD.
void encodeUtf8(const String& text, std::string& out)
{
    static const uint8_t replacement[3] = {0xEF, 0xBF, 0xBD};
    // Three bytes per code unit hold any text: a pair gives four, U+FFFD three.
    out.resize(static_cast<size_t>(text.length()) * 3);
    const Char* source = text.c_str();
    const Char* sourceEnd = source + text.length();
    uint8_t* begin = reinterpret_cast<uint8_t*>(out.data());
    uint8_t* target = begin;
    uint8_t* targetEnd = begin + out.size();
    for (;;) {
        os::UtfResult result = os::utf16ToUtf8(&source, sourceEnd, &target, targetEnd, os::UtfFlags::strict);
        // Strict conversion stops before a lone surrogate (or a high one at the end).
        if (result != os::UtfResult::sourceIllegal && result != os::UtfResult::sourceExhausted)
            break;
        std::memcpy(target, replacement, sizeof(replacement));
        target += sizeof(replacement);
        ++source;
    }
    out.resize(static_cast<size_t>(target - begin));
}

[[noreturn]] void throwFileError(const Char* message, const Path& path, int error)
{
    String text = os::Translator::instance().translate(message);
    throw os::IOException(String::format(text.c_str(), path.text(), error));
}

// Replaces target by the bytes through the file system's whole-file replacement, with
// owner-only permissions. On any failure the temporary file is removed and target is left
// as it was.
void replaceFile(const Path& target, const std::string& bytes)
{
    Path temporary = os::FileSystem::temporaryFor(target);
    os::OwnedPtr<os::FileOutputStream> stream(os::FileSystem::createTemporary(temporary, 0600));
    try {
        const char* data = bytes.data();
        uint32_t left = static_cast<uint32_t>(bytes.size());
        while (left > 0) {
            uint32_t written = stream->write(data, left);
            data += written;
            left -= written;
        }
        stream->close();
        stream.reset();
        if (replaceHook)
            replaceHook(temporary, target);
    } catch (...) {
        stream.reset();
        os::FileSystem::remove(temporary, false);
        throw;
    }
    os::FileSystem::replaceWithTemporary(temporary, target);
}

// The whole file; throws the stream's IOException, and one with EFBIG for a file larger
// than maxSettingsFileSize.
void readWholeFile(const Path& path, std::string& bytes)
{
    os::FileInputStream stream(path.text());
    if (stream.size() > SettingsFile::maxSettingsFileSize)
        throwFileError(u"Couldn't open file, file: %ls, errorcode: %d", path, EFBIG);
    char buffer[16384];
    for (;;) {
        uint32_t count = stream.read(buffer, sizeof(buffer));
        if (count == 0)
            break;
        // The file may grow while it is read.
        if (bytes.size() + count > SettingsFile::maxSettingsFileSize)
            throwFileError(u"Couldn't open file, file: %ls, errorcode: %d", path, EFBIG);
        bytes.append(buffer, count);
    }
    stream.close();
}

// The whole file; false when it cannot be read.
bool readFileBytes(const Path& path, std::string& bytes)
{
    try {
        readWholeFile(path, bytes);
    } catch (const os::IOException&) {
        return false;
    }
    return true;
}

// The length of the well-formed UTF-8 sequence at bytes[at], or 0 when it is not one.
uint32_t utf8SequenceLength(const std::string& bytes, size_t at, uint32_t& code)
{
    uint8_t lead = static_cast<uint8_t>(bytes[at]);
    uint32_t length;
    uint32_t minimum;
    if (lead < 0x80) {
        code = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
        minimum = 0x10000;
    } else {
        return 0;
    }
    if (at + length > bytes.size())
        return 0;
    for (uint32_t i = 1; i < length; ++i) {
        uint8_t next = static_cast<uint8_t>(bytes[at + i]);
        if ((next & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (next & 0x3F);
    }
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

// Splits UTF-8 text into lines, handing each to take in order: LF (or a zero byte) ends a
// line, a CR directly before the LF is dropped. A malformed byte becomes U+FFFD on its own,
// so it never swallows the line end or the characters after it.
template <typename Take>
void splitUtf8Lines(const std::string& bytes, Take take)
{
    size_t at = 0;
    // A leading byte-order mark is not part of the first key.
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
        at = 3;
    std::u16string line;
    auto finish = [&]() {
        if (!line.empty() && line.back() == u'\r')
            line.pop_back();
        take(String(line.data(), static_cast<uint32_t>(line.size())));
        line.clear();
    };
    while (at < bytes.size()) {
        char byte = bytes[at];
        if (byte == '\n' || byte == '\0') {
            finish();
            ++at;
            continue;
        }
        if (static_cast<uint8_t>(byte) < 0x80) {
            line.push_back(static_cast<char16_t>(byte));
            ++at;
            continue;
        }
        uint32_t code;
        uint32_t length = utf8SequenceLength(bytes, at, code);
        if (length == 0) {
            line.push_back(u'\uFFFD');
            ++at;
            continue;
        }
        at += length;
        if (code >= 0x10000) {
            code -= 0x10000;
            line.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            line.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            line.push_back(static_cast<char16_t>(code));
        }
    }
    if (!line.empty())
        finish();
}

// Why UTF-8 settings text is not what the writer leaves: empty, bytes that are not text, or
// (where the program's own backup shows that it wrote the file) cut inside its last line;
// empty when it is sound. Lines without "=" are kept lines, not damage.
String damageOf(const std::string& bytes, bool writtenByProgram)
{
    if (bytes.empty())
        return String(u"it is empty");
    for (size_t at = 0; at < bytes.size();) {
        if (bytes[at] > '\0' && static_cast<uint8_t>(bytes[at]) < 0x80) {
            ++at;
            continue;
        }
        uint32_t code;
        const uint32_t length = bytes[at] == '\0' ? 0 : utf8SequenceLength(bytes, at, code);
        if (length == 0)
            return String(u"it holds bytes that are not text");
        at += length;
    }
    if (writtenByProgram && bytes.back() != '\n')
        return String(u"it ends inside a line");
    return String();
}

// The text of line from `from` up to `to` without the blanks and control characters at
// either end (as String::trim), made in one piece.
String trimmedPart(const String& line, uint32_t from, uint32_t to)
{
    const Char* chars = line.c_str();
    while (from < to && chars[from] <= 0x20)
        ++from;
    while (to > from && chars[to - 1] <= 0x20)
        --to;
    return from == 0 && to == line.length() ? line : String(chars + from, to - from);
}

// Whether the line holds only blanks and control characters.
bool isBlankLine(const String& line)
{
    const Char* chars = line.c_str();
    for (uint32_t i = 0; i < line.length(); ++i) {
        if (chars[i] > 0x20)
            return false;
    }
    return true;
}

bool isSettingLine(const String& line)
{
    const uint32_t equals = line.find(u'=');
    return equals != os::npos && !isBlankLine(line.substr(0, equals)) && line.find(u'\uFFFD') == os::npos;
}

bool keyMatches(const String& key, const String& filter, bool prefixMode)
{
    return prefixMode ? key.startsWith(filter) : key == filter;
}

void appendLine(String& out, const String& key, const String& value, const String* qualifier)
{
    // The text of a whole file grows a line at a time: room for half as much again keeps a
    // list of thousands of lines from being copied once per line.
    const uint64_t needed = uint64_t(out.length()) + key.length() + value.length() + 7 +
                            (qualifier ? qualifier->length() + 4 : 0);
    if (needed > out.capacity() && needed < uint64_t(npos) / 2)
        out.reserve(uint32_t(std::max<uint64_t>(needed, uint64_t(out.capacity()) * 3 / 2)));
    // The separators go in a character at a time: the room is reserved above, and a
    // String made of each literal would be a block per line.
    auto appendText = [&out](const Char* text) {
        for (; *text != 0; ++text)
            out.append(*text);
    };
    out.append(key);
    if (qualifier) {
        appendText(u" = [");
        out.append(*qualifier);
        appendText(u"] ");
    } else {
        appendText(u" = ");
    }
    out.append(value);
    appendText(lineEnd);
}

// Two capital letters per byte: "A" + low nibble, then "A" + high nibble.
String encodeBytes(const os::ByteBuffer& bytes)
{
    String out;
    out.reserve(bytes.size() * 2);
    for (uint32_t i = 0; i < bytes.size(); ++i) {
        uint8_t byte = bytes.byteAt(i);
        out.append(static_cast<Char>(u'A' + (byte & 0x0F)));
        out.append(static_cast<Char>(u'A' + (byte >> 4)));
    }
    return out;
}

// The letters are not checked: every pair gives one byte modulo 256, an odd last
// character is ignored.
void decodeBytes(const String& text, os::ByteBuffer& out)
{
    uint32_t count = text.length() / 2;
    out.resize(count);
    const Char* chars = text.c_str();
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t low = static_cast<uint32_t>(chars[2 * i]) - 65u;
        uint32_t high = static_cast<uint32_t>(chars[2 * i + 1]) - 65u;
        out.data()[i] = static_cast<uint8_t>(low + 16u * high);
    }
}

// "%llu": leading blanks skipped, at least one digit, text after the number ignored.
bool scanU64(const String& text, uint64_t& out)
{
    uint32_t i = 0;
    uint32_t length = text.length();
    while (i < length && (*text.charAt(i) == u' ' || *text.charAt(i) == u'\t'))
        ++i;
    if (i < length && *text.charAt(i) == u'+')
        ++i;
    uint64_t value = 0;
    uint32_t digits = 0;
    for (; i < length; ++i, ++digits) {
        Char c = *text.charAt(i);
        if (c < u'0' || c > u'9')
            break;
        uint64_t next = value * 10 + (c - u'0');
        if (next / 10 != value)
            return false;
        value = next;
    }
    if (digits == 0)
        return false;
    out = value;
    return true;
}

String formatU64Text(uint64_t value)
{
    Char digits[24];
    uint32_t at = 24;
    do {
        digits[--at] = static_cast<Char>(u'0' + value % 10);
        value /= 10;
    } while (value != 0);
    return String(digits + at, 24 - at);
}

}

SettingsFile* SettingsFile::open(const Path& folder, uint32_t requestedVersion, SettingsEntryList& registry)
{
    if (os::FileSystem::isFile(folder))
        os::FileSystem::remove(folder, false);
    if (!os::FileSystem::exists(folder))
        os::FileSystem::createDirectory(folder, true);
    uint32_t best = 0;
    os::RefPtr<os::FileIterator> entries = os::FileSystem::listDirectory(folder, String(u"settings.*.ini"), false);
    if (entries) {
        for (Path entry = entries->next(); entry.isValid(); entry = entries->next()) {
            uint32_t number;
            if (entries->isFile() && workingFileNumber(entry.fileName(), number) && number > best &&
                number <= requestedVersion)
                best = number;
        }
    }
    uint32_t version = best;
    if (best == 0)
        version = os::FileSystem::isFile(Path(folder, String(u"settings.ini"))) ? 0 : requestedVersion;
    return new SettingsFile(folder, version, registry);
}

SettingsFile::SettingsFile(const Path& folder, uint32_t version, SettingsEntryList& registry)
    : m_registry(registry)
    , m_folder(folder)
{
    setNames(version);
    m_profileExtension = version == 0 ? String(u".opt") : String::format(u".%03u.opt", version);
}

SettingsFile::~SettingsFile() = default;

void SettingsFile::setReplaceHook(ReplaceHook hook)
{
    replaceHook = hook;
}

void SettingsFile::setNames(uint32_t version)
{
    m_version = version;
    if (version == 0) {
        m_workingPath = Path(m_folder, String(u"settings.ini"));
        m_backupPath = Path(m_folder, String(u"settings.bck"));
    } else {
        m_workingPath = Path(m_folder, String::format(u"settings.%03u.ini", version));
        m_backupPath = Path(m_folder, String::format(u"settings.%03u.bck", version));
    }
}

Path SettingsFile::profilePath(const String& name) const
{
    // One component of a file name of a bounded length, never one naming a folder.
    if (name.isEmpty() || name.length() > maxProfileNameLength || name.find(u'\\') != os::npos ||
        name.find(u'/') != os::npos || name.find(u':') != os::npos || name == String(u".") ||
        name.find(String(u"..")) != os::npos || name.find(u'\0') != os::npos)
        return Path();
    return Path(m_folder, String::concat(name, m_profileExtension));
}

// Reading

void SettingsFile::load()
{
    os::ScopedLock lock(m_lock);
    if (m_loaded) {
        reapplyUnclaimed();
    } else {
        m_loaded = true;
        if (m_version != 0 || os::FileSystem::isFile(m_workingPath)) {
            // A file that could not be read is read again next time, not taken as empty.
            struct LoadGuard {
                bool& loaded;
                bool done = false;
                ~LoadGuard()
                {
                    if (!done)
                        loaded = false;
                }
            } guard{m_loaded};
            if (m_version != 0) {
                loadWorkingFile();
                guard.done = true;
                m_needsReapply = false;
                return;
            }
            List<String> lines;
            os::BufferedInputStream stream(new os::FileInputStream(m_workingPath.text()), 16384);
            os::DataReader reader(stream);
            reader.setEncoding(os::encodingUtf16);
            String line;
            while (!stream.isEOF()) {
                reader.readLine(line);
                lines.push_back(line);
            }
            stream.close();
            guard.done = true;
            for (const String& line : lines) {
                if (line.trim().isEmpty())
                    continue;
                if (!applyLine(line))
                    m_unclaimedLines.push_back(line);
            }
        }
    }
    m_needsReapply = false;
}

void SettingsFile::loadWorkingFile()
{
    String cause;
    FileFault fault = probeReadable(m_workingPath, &cause);
    if (fault == FileFault::missing)
        return;
    std::string bytes;
    if (fault == FileFault::none) {
        try {
            readWholeFile(m_workingPath, bytes);
            cause = damageOf(bytes, os::FileSystem::isFile(m_backupPath));
            if (!cause.isEmpty())
                fault = FileFault::damaged;
        } catch (const os::IOException& failure) {
            // A file too large to be read stays unread and unreplaced, as loading throws.
            if (os::FileSystem::fileSize(m_workingPath) > maxSettingsFileSize &&
                os::FileSystem::fileSize(m_workingPath) != os::FileSystem::fileSizeError)
                throw;
            fault = FileFault::unreadable;
            cause = failure.message();
        }
    }
    if (fault == FileFault::none) {
        applyText(bytes, false);
        return;
    }
    m_problem = LoadProblem();
    m_problem.fault = fault;
    m_problem.path = m_workingPath;
    m_problem.cause = cause;
    if (fault == FileFault::unreadable)
        m_keepWorkingFile = true;
    else
        m_problem.copy = keepDamagedCopy(m_workingPath);
    std::string previous;
    if (probeReadable(m_backupPath) == FileFault::none && readFileBytes(m_backupPath, previous) &&
        damageOf(previous, true).isEmpty()) {
        m_problem.backupUsed = m_backupPath;
        applyText(previous, false);
        return;
    }
    if (fault == FileFault::damaged)
        applyText(bytes, true);
}

void SettingsFile::applyText(const std::string& bytes, bool settingLinesOnly)
{
    // Each line is applied as it is split: no list of the whole file's lines.
    splitUtf8Lines(bytes, [&](String&& line) {
        if (isBlankLine(line))
            return;
        if (!applyLine(line) && (!settingLinesOnly || isSettingLine(line)))
            m_unclaimedLines.push_back(std::move(line));
    });
}

bool SettingsFile::applyLine(const String& line)
{
    uint32_t equals = line.find(u'=');
    if (equals == os::npos)
        return false;
    SettingsEntry* setting = m_registry.find(trimmedPart(line, 0, equals));
    if (!setting)
        return false;
    // A setting changed in memory keeps its value.
    if (!setting->isDirty())
        setting->load(*this, trimmedPart(line, equals + 1, line.length()));
    return true;
}

void SettingsFile::reapplyUnclaimed()
{
    for (auto position = m_unclaimedLines.begin(); position != m_unclaimedLines.end();) {
        if (applyLine(*position))
            position = m_unclaimedLines.erase(position);
        else
            ++position;
    }
}

bool SettingsFile::lookup(const String& key, const String* qualifier, String& value)
{
    // The caller holds the lock. The key and qualifier are copied into blocks of the store's
    // own: reference counts are plain integers, and a share of the setting's key block would
    // have its count changed by whichever thread asks while another writes the file.
    m_lookupKey = String::detachCopy(key);
    m_lookupQualifier = qualifier ? String::detachCopy(*qualifier) : String();
    m_lookupFound = false;
    m_lookupTarget = nullptr;
    struct LookupEnd {
        SettingsFile& store;
        ~LookupEnd()
        {
            store.m_lookupKey.clear();
            store.m_lookupQualifier.clear();
        }
    } end{*this};
    load();
    // Nothing of the value stays behind in the store either.
    value = std::move(m_foundValue);
    m_foundValue.clear();
    return m_lookupFound;
}

bool SettingsFile::getU64(const String& key, uint64_t& out, const String* qualifier)
{
    os::ScopedLock lock(m_lock);
    String value;
    if (!lookup(key, qualifier, value))
        return false;
    return scanU64(value, out);
}

bool SettingsFile::getBinary(const String& key, os::ByteBuffer& out, const String* qualifier)
{
    os::ScopedLock lock(m_lock);
    String value;
    if (!lookup(key, qualifier, value))
        return false;
    decodeBytes(value, out);
    return true;
}

bool SettingsFile::getString(const String& key, String& out, const String* qualifier)
{
    os::ScopedLock lock(m_lock);
    String value;
    if (!lookup(key, qualifier, value))
        return false;
    // A setting whose line was applied during the lookup holds its value in out already.
    if (&out != m_lookupTarget)
        out = std::move(value);
    m_lookupTarget = nullptr;
    return true;
}

bool SettingsFile::getInt(const String& key, int32_t& out, const String* qualifier)
{
    os::ScopedLock lock(m_lock);
    String value;
    if (!lookup(key, qualifier, value))
        return false;
    bool failed = false;
    out = value.toInt(&failed);
    if (failed)
        out = 0;
    return !failed;
}

bool SettingsFile::parseString(const String& key, String& out, const String& text, String* qualifier)
{
    if (qualifier) {
        // "[qualifier] value": the qualifier ends at the first "]", the value follows it.
        if (text.isEmpty() || *text.charAt(0) != u'[')
            return false;
        uint32_t close = text.find(u']', 1);
        if (close == os::npos || close == 1)
            return false;
        *qualifier = text.substr(1, close - 1).trim();
        out = text.substr(close + 1).trim();
    } else {
        out = text;
    }
    bool open = !m_lookupKey.isEmpty() && !m_lookupFound;
    if (open && key == m_lookupKey && (m_lookupQualifier.isEmpty() || (qualifier && *qualifier == m_lookupQualifier))) {
        m_lookupFound = true;
        m_lookupTarget = &out;
        m_foundValue = String::detachCopy(out);
    }
    return true;
}

bool SettingsFile::parseU64(const String& key, uint64_t& out, const String& text, String* qualifier)
{
    String value;
    if (!parseString(key, value, text, qualifier))
        return false;
    return scanU64(value, out);
}

bool SettingsFile::parseBinary(const String& key, os::ByteBuffer& out, const String& text, String* qualifier)
{
    String value;
    if (!parseString(key, value, text, qualifier))
        return false;
    decodeBytes(value, out);
    return true;
}

bool SettingsFile::parseInt(const String& key, int32_t& out, const String& text, String* qualifier)
{
    String value;
    if (!parseString(key, value, text, qualifier))
        return false;
    bool failed = false;
    int32_t number = value.toInt(&failed);
    if (failed)
        return false;
    out = number;
    return true;
}

// Writing. Every value is written from the settings themselves, so a set is a whole write.

void SettingsFile::setU64(const String&, uint64_t, const String*)
{
    writeAll();
}

void SettingsFile::setBinary(const String&, const os::ByteBuffer&, const String*)
{
    writeAll();
}

void SettingsFile::setString(const String&, const String&, const String*)
{
    writeAll();
}

void SettingsFile::setInt(const String&, int32_t, const String*)
{
    writeAll();
}

void SettingsFile::formatU64(const String& key, uint64_t value, String& out, const String* qualifier)
{
    formatString(key, formatU64Text(value), out, qualifier);
}

void SettingsFile::formatBinary(const String& key, const os::ByteBuffer& value, String& out, const String* qualifier)
{
    formatString(key, encodeBytes(value), out, qualifier);
}

void SettingsFile::formatString(const String& key, const String& value, String& out, const String* qualifier)
{
    appendLine(out, key, value, qualifier);
}

void SettingsFile::formatInt(const String& key, int32_t value, String& out, const String* qualifier)
{
    // The decimal text as "%d" gives it, without the formatting engine's blocks.
    const uint64_t magnitude = value < 0 ? uint64_t(0) - uint64_t(int64_t(value)) : uint64_t(value);
    if (value >= 0) {
        formatString(key, formatU64Text(magnitude), out, qualifier);
        return;
    }
    String text(u"-");
    text.append(formatU64Text(magnitude));
    formatString(key, text, out, qualifier);
}

void SettingsFile::beginIndexedKey(const String&, String&) {}

void SettingsFile::writeAll()
{
    write(String(), false);
}

void SettingsFile::removeKey(const String& key)
{
    write(key, false);
}

void SettingsFile::removeKeysWithPrefix(const String& prefix)
{
    write(prefix, true);
}

void SettingsFile::write(const String& filter, bool prefixMode)
{
    os::ScopedLock lock(m_lock);
    // Whatever the file holds must be known before it is replaced, or it would be lost.
    if (!m_loaded)
        load();
    // What could not be read is not replaced by what this run holds in memory.
    if (m_keepWorkingFile)
        return;
    if (m_needsReapply) {
        reapplyUnclaimed();
        m_needsReapply = false;
    }
    // Settings unregistered during the pass must not disturb it: walk a copy of the list.
    Vector<SettingsEntry*> settings;
    for (uint32_t i = 0; i < m_registry.entryCount(); ++i)
        settings.push_back(m_registry.entryAt(i));
    Vector<SettingsEntry*> saved;
    String text;
    for (SettingsEntry* setting : settings) {
        if (!filter.isEmpty() && keyMatches(setting->key(), filter, prefixMode)) {
            setting->setDirty(false);
            m_registry.remove(setting);
            continue;
        }
        if (setting->isTransient())
            continue;
        if (setting->isDirty())
            saved.push_back(setting);
        setting->save(*this, text);
    }
    for (auto position = m_unclaimedLines.begin(); position != m_unclaimedLines.end();) {
        const String& line = *position;
        if (!filter.isEmpty()) {
            uint32_t equals = line.find(u'=');
            // A removed key is forgotten, so that a later write does not bring it back.
            if (equals != os::npos && keyMatches(trimmedPart(line, 0, equals), filter, prefixMode)) {
                position = m_unclaimedLines.erase(position);
                continue;
            }
        }
        text.append(line);
        text.append(String(lineEnd));
        ++position;
    }
    std::string bytes;
    encodeUtf8(text, bytes);
    // Reading drops a leading byte-order mark: a first line that starts with U+FEFF keeps it
    // behind one of its own.
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
        bytes.insert(0, "\xEF\xBB\xBF");
    try {
        replaceFile(m_workingPath, bytes);
    } catch (...) {
        // The changes did not reach the file: they stay pending for the next write.
        for (SettingsEntry* setting : saved)
            setting->setDirty(true);
        throw;
    }
    ++m_writeCount;
}

// Backup and profiles

bool SettingsFile::copyWorkingTo(const Path& target)
{
    writeAll();
    os::ScopedLock lock(m_lock);
    std::string bytes;
    if (!readFileBytes(m_workingPath, bytes))
        return false;
    try {
        replaceFile(target, bytes);
    } catch (const os::IOException&) {
        return false;
    }
    return true;
}

bool SettingsFile::restoreFrom(const Path& source)
{
    if (!os::FileSystem::isFile(source))
        return false;
    os::ScopedLock lock(m_lock);
    std::string bytes;
    if (!readFileBytes(source, bytes))
        return false;
    // The working file is replaced whole, so a failed copy leaves it as it was.
    try {
        replaceFile(m_workingPath, bytes);
    } catch (const os::IOException&) {
        return false;
    }
    // The new file replaces the old one whole: lines kept from the old file would
    // otherwise be written twice.
    m_unclaimedLines.clear();
    m_loaded = false;
    load();
    return true;
}

bool SettingsFile::saveBackup()
{
    return copyWorkingTo(m_backupPath);
}

bool SettingsFile::restore(const String& profile)
{
    if (loadProfile(profile))
        return true;
    restoreFrom(m_backupPath);
    return false;
}

void SettingsFile::deleteWorkingFile()
{
    os::ScopedLock lock(m_lock);
    if (os::FileSystem::isFile(m_workingPath))
        os::FileSystem::remove(m_workingPath, false);
}

bool SettingsFile::saveProfile(const String& name)
{
    Path path = profilePath(name);
    if (!path.isValid())
        return false;
    return copyWorkingTo(path);
}

bool SettingsFile::loadProfile(const String& name)
{
    Path path = profilePath(name);
    if (!path.isValid())
        return false;
    return restoreFrom(path);
}

bool SettingsFile::deleteProfile(const String& name)
{
    Path path = profilePath(name);
    if (!path.isValid() || !os::FileSystem::isFile(path))
        return false;
    return os::FileSystem::remove(path, false);
}

bool SettingsFile::renameProfile(const String& oldName, const String& newName)
{
    Path from = profilePath(oldName);
    Path to = profilePath(newName);
    if (!from.isValid() || !to.isValid() || !os::FileSystem::isFile(from))
        return false;
    // move replaces an existing target: another profile under the new name is kept. Storage
    // matches names case-insensitively, so a new spelling of the same name maps to the source
    // itself and is only respelled.
    if (os::FileSystem::exists(to)) {
        std::string fromNative;
        std::string toNative;
        if (!os::toNativePath(from.text(), fromNative) || !os::toNativePath(to.text(), toNative) ||
            fromNative != toNative)
            return false;
    }
    return os::FileSystem::move(from, to);
}

void SettingsFile::listProfiles(Vector<String>& names)
{
    os::RefPtr<os::FileIterator> entries =
        os::FileSystem::listDirectory(m_folder, String::concat(String(u"*"), m_profileExtension), false);
    if (!entries)
        return;
    for (Path entry = entries->next(); entry.isValid(); entry = entries->next()) {
        if (entries->isDirectory())
            continue;
        String name = entry.fileName();
        uint32_t at = name.rfind(m_profileExtension);
        if (at == os::npos || at == 0)
            continue;
        names.push_back(name.substr(0, at));
    }
}

// Versions and registration

void SettingsFile::setVersion(uint32_t version)
{
    if (version <= m_version)
        return;
    load();
    setNames(version);
    writeAll();
}

void SettingsFile::discardUnclaimed()
{
    os::ScopedLock lock(m_lock);
    load();
    m_unclaimedLines.clear();
    if (m_registry.batchDepth() <= 0)
        writeAll();
}

void SettingsFile::settingAdded(SettingsEntry*)
{
    os::ScopedLock lock(m_lock);
    m_needsReapply = true;
}

void SettingsFile::settingRemoved(SettingsEntry* setting)
{
    os::ScopedLock lock(m_lock);
    if (setting->isTransient())
        return;
    String text;
    setting->save(*this, text);
    text = text.trimRight();
    if (!text.isEmpty())
        m_unclaimedLines.push_back(text);
}

}  // namespace os
