#pragma once

#include "os/core/String.h"
#include "os/io/Path.h"
#include "search/HistoryItem.h"

#include <cstdint>
#include <functional>
#include <vector>

class DataFolders;

namespace os {
class ByteCursor;
}

// The history and favourites of remembered places, both kept in "History.05.bin" of the
// GPS data folder. Nothing stays in memory: every operation reads the lists it needs,
// changes them and writes the whole file again through the atomic replace, so an
// interrupted write leaves the previous file. Older generations of the file are read but
// never changed. Application thread only.
//
// A file that is damaged is copied to "<file>.bad" before anything replaces it, and the
// user is told once, by the file's name and the fault; the entries read before the damage
// stay. A file that cannot be read is told once as well and is never written over: the
// store then remembers nothing until it can be read again.
class HistoryStore {
public:
    static constexpr uint32_t currentVersion = 5;
    static constexpr uint32_t recentLimit = 100;
    static constexpr uint32_t frequentLimit = 1000;
    // The favourites page shows these; they are never dropped for a new place.
    static constexpr uint32_t keptFavourites = 100;
    using Reporter = std::function<void(const os::String&)>;

    // Failures to write are told to the reporter (the message box when none is given).
    explicit HistoryStore(DataFolders& folders, Reporter report = {});

    // Reads the file when one exists, so that its damage is told at start; a start without
    // one writes none.
    void check();
    // Appends the stored entries to the lists given (either may be null).
    void load(HistoryItemList* history, HistoryItemList* favourites);
    void loadList(HistoryItemList& list, bool favourites);
    // Writes both lists; false (with the failure reported, the old file kept) when the
    // file could not be written.
    bool save(const HistoryItemList& history, const HistoryItemList& favourites);
    bool saveList(const HistoryItemList& list, bool favourites);
    // Deletes one entry of the chosen list; an index past the end changes nothing.
    void removeAt(uint32_t index, bool favourites);
    // Remembers a place in both lists; the lists take copies.
    void add(const HistoryItem& item);

    static void addRecent(HistoryItemList& list, const HistoryItem& item);
    static void addFrequent(HistoryItemList& list, const HistoryItem& item);
    // One entry of a version 3-5 file after its 24-byte head; null when unreadable.
    static os::OwnedPtr<HistoryItem> readItem(os::ByteCursor& cursor, const HistoryRecordHead& head,
                                              uint32_t version);
    // The class-2 entry: texts A, B and C made into a plain entry.
    static os::OwnedPtr<HistoryItem> readCombinedItem(os::ByteCursor& cursor, const HistoryRecordHead& head);
    // The lists of a file body (after the CRC guard); false when the version or the
    // layout is unknown. Entries read before damage are kept; whole, when given, tells
    // whether every entry of the lists read was.
    static bool readBody(const uint8_t* body, size_t size, HistoryItemList* history, HistoryItemList* favourites,
                         bool* whole = nullptr);
    static std::vector<uint8_t> writeBody(const HistoryItemList& history, const HistoryItemList& favourites);

    // The file of a generation: "History.bin" for 1 and 2, else "History.%02d.bin".
    os::Path filePath(uint32_t version);
    // Moves the entries of the settings generation ("HistoryLength" and the
    // "historyItem_" keys) into the file once, then removes those keys.
    void migrateSettings();

    // The store the screens use, installed by the application (null until then).
    static HistoryStore* installed();
    static void install(HistoryStore* store);
    // The settings conversion's step: migrateSettings of the installed store.
    static void convertFromVersion0();

private:
    void report(const os::String& text);
    // The path of the file to read; false when no generation has one.
    bool findFile(os::Path& path);
    void tellDamaged(const os::Path& path, const os::String& fault, bool keepCopy);
    // Whether the user was told about path already; marks it told.
    bool toldBefore(const os::Path& path);

    DataFolders& m_folders;
    Reporter m_report;
    // The files the user was told about in this run, until they are written afresh.
    std::vector<os::String> m_told;
    // Set while the current file exists but cannot be read: writing would replace it.
    bool m_currentUnreadable = false;
};

// Remembering a place: each builds an entry used now (UTC) and adds it to the installed
// store; without one nothing is remembered.
void rememberPlace(const os::String& name, const os::String& description, const gfx::Point& position,
                   uint16_t scale, uint32_t kind, uint16_t type);
// The description is the full text less the name and the ", " after it, as far as there is
// such a start.
void rememberPlaceText(const os::String& fullText, const os::String& name, const gfx::Point& position,
                       uint16_t scale, uint32_t kind, uint16_t type);
void rememberTwoTextPlace(const os::String& first, const os::String& second, const gfx::Point& position,
                          uint16_t scale, uint32_t kind, uint16_t type);
// Buildings and crossings keep the outline of their object when it is given.
void rememberBuilding(const os::String& name, const os::String& description, const gfx::Point& position,
                      uint16_t scale, uint16_t type, os::RefPtr<PlacePoints> geometry);
void rememberCrossing(const os::String& name, const os::String& description, const gfx::Point& position,
                      uint16_t scale, os::RefPtr<PlacePoints> geometry);
// Kind 1, 2 or 3 for geometry kinds 0 (point), 1 (line), 2 or 3 (area); 0 for any other.
void rememberAddressObject(const os::String& s1, const os::String& s2, const os::String& s3,
                           const os::String& s4, const os::String& s5, const gfx::Point& position, uint16_t scale,
                           uint16_t type, uint32_t geometryKind);
// Moves an existing entry to the front, keeping its texts, kind, geometry and time.
void rememberHistoryItem(const HistoryItem& item);
