#pragma once

#include "os/core/ByteBuffer.h"
#include "os/core/List.h"
#include "os/core/Mutex.h"
#include "os/io/FileFault.h"
#include "os/io/Path.h"
#include "os/core/String.h"
#include "os/core/Vector.h"

#include <cstdint>
#include <string>

namespace os {

class SettingsStore;

// A value that the settings store reads and writes by key: the base of the typed settings.
// Its key is compared exactly (case-sensitive).
class SettingsEntry {
public:
    explicit SettingsEntry(const os::String& key)
        : m_key(key)
    {
    }
    virtual ~SettingsEntry() = default;
    SettingsEntry(const SettingsEntry&) = delete;
    SettingsEntry& operator=(const SettingsEntry&) = delete;

    // Takes a value text read from the file; true when it converted.
    virtual bool load(SettingsStore& store, const os::String& text) = 0;
    // Appends the entry's line or lines (with their line ends) to out; clears dirty.
    virtual void save(SettingsStore& store, os::String& out) = 0;
    // Returns to the default.
    virtual void reset() = 0;

    const os::String& key() const { return m_key; }
    // Changed in memory and not yet written.
    bool isDirty() const { return m_dirty; }
    void setDirty(bool dirty) { m_dirty = dirty; }
    // Never written; its line is not kept when it is unregistered.
    bool isTransient() const { return m_transient; }
    void setTransient(bool transient) { m_transient = transient; }

protected:
    os::String m_key;
    bool m_dirty = false;
    bool m_transient = false;
};

// What the store needs of the registry of settings.
class SettingsEntryList {
public:
    virtual ~SettingsEntryList() = default;
    // The registered entry of the key, or null.
    virtual SettingsEntry* find(const os::String& key) = 0;
    virtual uint32_t entryCount() const = 0;
    virtual SettingsEntry* entryAt(uint32_t index) const = 0;
    // Unregisters the entry (the store's settingRemoved follows).
    virtual void remove(SettingsEntry* entry) = 0;
    virtual int32_t batchDepth() const = 0;
};

// The typed operations of the settings store. A qualifier pointer may be null (no
// qualifier); get and parse operations return whether they succeeded.
class SettingsStore {
public:
    virtual ~SettingsStore() = default;

    virtual bool getU64(const os::String& key, uint64_t& out, const os::String* qualifier) = 0;
    virtual bool getBinary(const os::String& key, os::ByteBuffer& out, const os::String* qualifier) = 0;
    virtual bool getString(const os::String& key, os::String& out, const os::String* qualifier) = 0;
    virtual bool getInt(const os::String& key, int32_t& out, const os::String* qualifier) = 0;

    virtual bool parseU64(const os::String& key, uint64_t& out, const os::String& text, os::String* qualifier) = 0;
    virtual bool parseBinary(const os::String& key, os::ByteBuffer& out, const os::String& text,
                             os::String* qualifier) = 0;
    virtual bool parseString(const os::String& key, os::String& out, const os::String& text,
                             os::String* qualifier) = 0;
    virtual bool parseInt(const os::String& key, int32_t& out, const os::String& text, os::String* qualifier) = 0;

    virtual void setU64(const os::String& key, uint64_t value, const os::String* qualifier) = 0;
    virtual void setBinary(const os::String& key, const os::ByteBuffer& value, const os::String* qualifier) = 0;
    virtual void setString(const os::String& key, const os::String& value, const os::String* qualifier) = 0;
    virtual void setInt(const os::String& key, int32_t value, const os::String* qualifier) = 0;

    virtual void formatU64(const os::String& key, uint64_t value, os::String& out, const os::String* qualifier) = 0;
    virtual void formatBinary(const os::String& key, const os::ByteBuffer& value, os::String& out,
                              const os::String* qualifier) = 0;
    virtual void formatString(const os::String& key, const os::String& value, os::String& out,
                              const os::String* qualifier) = 0;
    virtual void formatInt(const os::String& key, int32_t value, os::String& out, const os::String* qualifier) = 0;

    virtual void writeAll() = 0;
    virtual void load() = 0;
    virtual bool saveBackup() = 0;
    virtual bool restore(const os::String& profile) = 0;
    virtual void deleteWorkingFile() = 0;
    virtual bool saveProfile(const os::String& name) = 0;
    virtual bool loadProfile(const os::String& name) = 0;
    virtual bool deleteProfile(const os::String& name) = 0;
    virtual bool renameProfile(const os::String& oldName, const os::String& newName) = 0;
    virtual void listProfiles(Vector<os::String>& names) = 0;
    virtual void beginIndexedKey(const os::String& key, os::String& out) = 0;
    virtual void removeKey(const os::String& key) = 0;
    virtual void removeKeysWithPrefix(const os::String& prefix) = 0;
    virtual uint32_t version() const = 0;
    virtual void setVersion(uint32_t version) = 0;
    virtual void discardUnclaimed() = 0;
    virtual uint32_t writeCount() const = 0;
    virtual void settingAdded(SettingsEntry* setting) = 0;
    virtual void settingRemoved(SettingsEntry* setting) = 0;
};

// The settings file: one text file of "key = value" lines in the settings folder, with a
// backup copy and named option profiles beside it. Lines no registered setting claims are
// kept and written back after the known ones, in reading order.
//
// Every write replaces the file whole through the file system's replacement: a fresh
// "<file>.tmp" (owner-only permissions) is flushed to the storage and renamed over the file,
// so a failed write leaves the previous file intact. Values are never logged.
//
// A working file that is damaged (empty, cut inside a line, bytes that are not text, a line
// that is no setting) is copied to "<file>.bad" and the backup file is read in its place
// when it is whole; without one, the lines that are settings are taken and the rest is
// dropped. A working file that cannot be read is never written over in this run: the
// backup's values are used in memory. loadProblem tells the caller what happened, so that
// the user can be told once.
//
// Reads, writes and registrations run under the store's lock, so a worker may ask for a
// value while the application thread writes; the store keeps no share of the text blocks
// of the keys and values it is handed (their reference counts are not atomic).
class SettingsFile : public SettingsStore {
public:
    // What the first load found wrong with the working file; fault none when nothing.
    struct LoadProblem {
        FileFault fault = FileFault::none;
        os::Path path;
        os::String cause;
        // The ".bad" copy of a damaged file; empty when none was made.
        os::Path copy;
        // The backup file read in the working file's place; empty when it was not.
        os::Path backupUsed;
    };

    // The largest UTF-8 settings file (working file, backup or profile) that is read: far
    // beyond what the settings of the program fill, small enough to hold in memory. A larger
    // file is not read (IOException, error code EFBIG): loading and writing throw, and
    // restoring a backup or a profile from it fails, so the file is never replaced unread.
    static constexpr uint64_t maxSettingsFileSize = 16u * 1024 * 1024;

    // Opens the store in folder (created when missing; a file of that name is deleted) with
    // the highest "settings.NNN.ini" version not above requestedVersion, else version 0
    // when an old "settings.ini" exists, else requestedVersion. Reads nothing yet.
    static SettingsFile* open(const os::Path& folder, uint32_t requestedVersion, SettingsEntryList& registry);

    ~SettingsFile() override;

    bool getU64(const os::String& key, uint64_t& out, const os::String* qualifier) override;
    bool getBinary(const os::String& key, os::ByteBuffer& out, const os::String* qualifier) override;
    bool getString(const os::String& key, os::String& out, const os::String* qualifier) override;
    bool getInt(const os::String& key, int32_t& out, const os::String* qualifier) override;

    bool parseU64(const os::String& key, uint64_t& out, const os::String& text, os::String* qualifier) override;
    bool parseBinary(const os::String& key, os::ByteBuffer& out, const os::String& text,
                     os::String* qualifier) override;
    bool parseString(const os::String& key, os::String& out, const os::String& text,
                     os::String* qualifier) override;
    bool parseInt(const os::String& key, int32_t& out, const os::String& text, os::String* qualifier) override;

    void setU64(const os::String& key, uint64_t value, const os::String* qualifier) override;
    void setBinary(const os::String& key, const os::ByteBuffer& value, const os::String* qualifier) override;
    void setString(const os::String& key, const os::String& value, const os::String* qualifier) override;
    void setInt(const os::String& key, int32_t value, const os::String* qualifier) override;

    void formatU64(const os::String& key, uint64_t value, os::String& out, const os::String* qualifier) override;
    void formatBinary(const os::String& key, const os::ByteBuffer& value, os::String& out,
                      const os::String* qualifier) override;
    void formatString(const os::String& key, const os::String& value, os::String& out,
                      const os::String* qualifier) override;
    void formatInt(const os::String& key, int32_t value, os::String& out, const os::String* qualifier) override;

    // Rewrites the working file from the registered settings and the unclaimed lines.
    void writeAll() override;
    // Reads the working file on the first call; later calls match the unclaimed lines again.
    void load() override;
    // Writes the file, then copies it over the backup file.
    bool saveBackup() override;
    // loadProfile, else the backup file copied over the working file (false then).
    bool restore(const os::String& profile) override;
    void deleteWorkingFile() override;
    // Profile names are plain file names of at most maxProfileNameLength code units: empty
    // names, "." and names holding "\", "/", ":", NUL or ".." are refused (false, nothing
    // touched). renameProfile refuses a new name that another profile already has.
    static constexpr uint32_t maxProfileNameLength = 100;
    bool saveProfile(const os::String& name) override;
    bool loadProfile(const os::String& name) override;
    bool deleteProfile(const os::String& name) override;
    bool renameProfile(const os::String& oldName, const os::String& newName) override;
    // Appends the names of the profile files in folder order.
    void listProfiles(Vector<os::String>& names) override;
    void beginIndexedKey(const os::String& key, os::String& out) override;
    // Rewrites the file without the key, or without every key beginning with the prefix;
    // matching settings are unregistered.
    void removeKey(const os::String& key) override;
    void removeKeysWithPrefix(const os::String& prefix) override;
    uint32_t version() const override { return m_version; }
    // Moves to a higher version: reads the old file, then writes the new one.
    void setVersion(uint32_t version) override;
    // Forgets every unclaimed line (and writes, unless a batch is open).
    void discardUnclaimed() override;
    uint32_t writeCount() const override { return m_writeCount; }
    void settingAdded(SettingsEntry* setting) override;
    void settingRemoved(SettingsEntry* setting) override;

    const os::Path& folder() const { return m_folder; }
    const os::Path& workingPath() const { return m_workingPath; }
    const os::Path& backupPath() const { return m_backupPath; }
    const os::String& profileExtension() const { return m_profileExtension; }
    // The file of a profile; the empty path for a refused name.
    os::Path profilePath(const os::String& name) const;
    // The unclaimed lines, in the order they are written.
    const List<os::String>& unclaimedLines() const { return m_unclaimedLines; }
    const LoadProblem& loadProblem() const { return m_problem; }

    // Test hook run after a temporary file is complete and before it replaces its target;
    // whatever it throws aborts the replacement. Null by default.
    using ReplaceHook = void (*)(const os::Path& temporary, const os::Path& target);
    static void setReplaceHook(ReplaceHook hook);

private:
    SettingsFile(const os::Path& folder, uint32_t version, SettingsEntryList& registry);

    void setNames(uint32_t version);
    // Reads the value of the key (and qualifier) into value; the caller holds the lock.
    bool lookup(const os::String& key, const os::String* qualifier, os::String& value);
    bool applyLine(const os::String& line);
    void loadWorkingFile();
    // Hands the lines of UTF-8 text to the settings; only lines that are settings are kept
    // unclaimed when settingLinesOnly.
    void applyText(const std::string& bytes, bool settingLinesOnly);
    void reapplyUnclaimed();
    void write(const os::String& filter, bool prefixMode);
    bool copyWorkingTo(const os::Path& target);
    bool restoreFrom(const os::Path& source);

    os::Mutex m_lock;
    os::Path m_workingPath;
    os::Path m_backupPath;
    uint32_t m_version = 0;
    SettingsEntryList& m_registry;
    os::Path m_folder;
    os::String m_lookupKey;
    os::String m_lookupQualifier;
    bool m_lookupFound = false;
    os::String* m_lookupTarget = nullptr;
    os::String m_foundValue;
    os::String m_profileExtension;
    List<os::String> m_unclaimedLines;
    bool m_loaded = false;
    // The working file exists but could not be read: it is not replaced.
    bool m_keepWorkingFile = false;
    LoadProblem m_problem;
    bool m_needsReapply = false;
    uint32_t m_writeCount = 0;
};

}  // namespace os
