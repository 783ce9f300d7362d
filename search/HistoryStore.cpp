/*
 * Loads the history and favourites lists from one check-summed file, changes them in memory and
 * writes both back. findFile picks the newest file with content, readFileBody or, after a failure,
 * readUncheckedBody gets its bytes, and readBody turns them into entries by version. Each change
 * reads the file afresh, so load comes before save; load also notes whether the current file is
 * unreadable, and save then refuses to replace it. The remember functions at the end build an
 * entry and hand it to the installed store, or drop it when there is none.
 */
#include "search/HistoryStore.h"

#include "os/core/Exception.h"
#include "os/formats/SettingsFile.h"
#include "os/io/ByteCursor.h"
#include "os/io/CrcFileWriter.h"
#include "os/io/CrcReadStream.h"
#include "os/io/FileFault.h"
#include "os/io/FileInputStream.h"
#include "os/io/FileSystem.h"
#include "os/io/InputStream.h"
#include "os/io/OutputStream.h"
#include "ui/DataFolders.h"
#include "ui/FileNotices.h"
#include "ui/MessageBox.h"
#include "ui/settings/ScalarSettings.h"
#include "ui/settings/SettingsRegistry.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Type 2, kind 1, scale 1, x and y 4 each, use count 4 and last use 8 bytes make 24.
constexpr uint32_t headSize = 24;
// Both record sizes are the offset of the last-use date plus its 8 bytes: 32 + 8 here, 24 + 8 for
// version 1.
constexpr uint32_t version2RecordSize = 40;
constexpr uint32_t version1RecordSize = 32;
// Far above 1,100 entries of long texts: a larger body is damage, not history.
constexpr uint64_t largestBody = 64u << 20;
const char16_t* const legacyPrefix = u"historyItem_";

// Returns a reference so that install can assign through it. The pointer is not owned here: a
// store has to be uninstalled before it is destroyed, or addToInstalled would call a dead object.
HistoryStore*& installedStore()
{
    static HistoryStore* store = nullptr;
    return store;
}

bool readHead(os::ByteCursor& cursor, HistoryRecordHead& head)
{
    // One check for all 24 bytes covers the single reads that follow.
    if (!cursor.has(headSize))
        return false;
    head.type = cursor.u16();
    head.kind = cursor.u8();
    head.scale = cursor.u8();
    head.position.x = cursor.i32();
    head.position.y = cursor.i32();
    head.useCount = cursor.u32();
    const uint64_t bits = cursor.u64();
    std::memcpy(&head.lastUse, &bits, sizeof head.lastUse);
    return true;
}

// Entries beyond a list's limit are read past and dropped.
void keep(HistoryItemList* list, uint32_t limit, os::OwnedPtr<HistoryItem> item)
{
    if (list && list->size() < limit)
        list->append(std::move(item));
}

// Versions 3-5: a counted list of heads and payloads; false when an entry is damaged.
bool readList(os::ByteCursor& cursor, uint32_t version, HistoryItemList* list, uint32_t limit)
{
    uint32_t count = 0;
    if (!cursor.tryU32(count))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        HistoryRecordHead head;
        if (!readHead(cursor, head))
            return false;
        os::OwnedPtr<HistoryItem> item = HistoryStore::readItem(cursor, head, version);
        // A damaged entry hides where the next one starts, so reading stops; the entries kept so
        // far stay in the list.
        if (!item)
            return false;
        // Reading on past the limit matters because the favourites follow the history in the same
        // bytes.
        keep(list, limit, std::move(item));
    }
    return true;
}

bool skipPadding(os::ByteCursor& cursor)
{
    // Position 10 gives (4 - 2) % 4 = 2 bytes; the outer modulo turns the 4 of an aligned position
    // such as 12 into 0.
    const size_t padding = (4 - cursor.position() % 4) % 4;
    return cursor.trySkip(padding);
}

// Unlike in readHistoryText, the count comes from the fixed record and not from the front of the
// text. It is widened before doubling so that a huge count cannot wrap and pass the test.
bool readUnits(os::ByteCursor& cursor, uint32_t count, os::String& out)
{
    if (uint64_t(count) * 2 > cursor.remaining())
        return false;
    const uint8_t* units = cursor.take(size_t(count) * 2);
    std::vector<os::Char> text(count);
    for (uint32_t i = 0; i < count; ++i)
        text[i] = os::Char(units[2 * i] | (units[2 * i + 1] << 8));
    out.assign(text.data(), count);
    return true;
}

// Versions 1 and 2: fixed records followed by their texts, each padded to four bytes.
bool readOldList(os::ByteCursor& cursor, uint32_t version, HistoryItemList* list, uint32_t limit)
{
    const uint32_t recordSize = version == 2 ? version2RecordSize : version1RecordSize;
    uint32_t count = 0;
    if (!cursor.tryU32(count))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        os::ByteCursor record;
        // The record gets its own cursor, so the seek below counts from the record's start while
        // the main cursor goes on to the texts.
        if (!cursor.trySub(record, recordSize))
            return false;
        HistoryRecordHead head;
        head.type = record.u16();
        head.kind = record.u8();
        head.scale = record.u8();
        head.position.x = record.i32();
        head.position.y = record.i32();
        head.useCount = record.u32();
        const uint32_t nameLength = record.u32();
        uint32_t descriptionLength = 0;
        if (version == 2)
            descriptionLength = record.u32();
        // The date lies past a gap: the fields end at 24 in version 2 and at 20 in version 1,
        // where the date starts at 24.
        record.seek(version == 2 ? 32 : 24);
        const uint64_t bits = record.u64();
        std::memcpy(&head.lastUse, &bits, sizeof head.lastUse);
        os::OwnedPtr<HistoryItem> item(new HistoryItem);
        item->takeHead(head);
        if (!readUnits(cursor, nameLength, item->name) || !skipPadding(cursor))
            return false;
        if (version == 2 && (!readUnits(cursor, descriptionLength, item->description) || !skipPadding(cursor)))
            return false;
        keep(list, limit, std::move(item));
    }
    return true;
}

bool readFileBody(const os::Path& path, std::vector<uint8_t>& body)
{
    os::OwnedPtr<os::CrcReadStream> file(os::CrcReadStream::open(path.text()));
    if (!file)
        return false;
    const uint64_t size = file->size();
    if (size > largestBody)
        return false;
    body.resize(size_t(size));
    // An empty body counts as read; readBody then rejects it for lacking a version word.
    if (!size)
        return true;
    os::OwnedPtr<os::InputStream> stream(file->openStream(0, 0));
    return stream && os::readFully(*stream, body.data(), uint32_t(size));
}

// The body of a guarded file whose check failed, for the entries that can still be read:
// the bytes between a "CRC2" or "CRC1" tag and the trailer; false when it cannot be read.
bool readUncheckedBody(const os::Path& path, std::vector<uint8_t>& body)
{
    try {
        os::FileInputStream file(path.text());
        const uint64_t size = file.size();
        // Eight bytes is the least that holds a 4-byte tag and a 4-byte trailer.
        if (size > largestBody || size < 8)
            return false;
        std::vector<uint8_t> bytes(static_cast<size_t>(size));
        if (!os::readFully(file, bytes.data(), uint32_t(size)))
            return false;
        const bool tagged = bytes[0] == 'C' && bytes[1] == 'R' && bytes[2] == 'C' && (bytes[3] == '1' || bytes[3] == '2');
        // A tagged file of 20 bytes gives bytes 4 to 15, an untagged one bytes 0 to 15; the last
        // four are dropped either way.
        body.assign(bytes.begin() + (tagged ? 4 : 0), bytes.end() - 4);
        return true;
    } catch (const os::Exception&) {
        return false;
    }
}

// A size that cannot be obtained counts as empty too, so findFile moves on to an older version.
bool missingOrEmpty(const os::Path& path)
{
    if (!os::FileSystem::exists(path))
        return true;
    const uint64_t size = os::FileSystem::fileSize(path);
    return size == 0 || size == os::FileSystem::fileSizeError;
}

os::String legacyKey(uint32_t index, const char16_t* field)
{
    // Index 3 with "_name" gives "historyItem_3_name"; the common prefix lets migrateSettings
    // remove all these keys at once.
    return os::String::format(u"historyItem_%u%ls", index, field);
}

int32_t legacyInt(uint32_t index, const char16_t* field)
{
    IntSetting setting(legacyKey(index, field), 0, true);
    return setting.get();
}

// An entry of the settings generation: a plain entry never used since.
os::OwnedPtr<HistoryItem> readLegacyItem(uint32_t index)
{
    os::OwnedPtr<HistoryItem> item(new HistoryItem);
    {
        StringSetting name(legacyKey(index, u"_name"), os::String(), true);
        item->name = name.get();
    }
    item->kind = uint32_t(legacyInt(index, u"_rgn"));
    item->type = uint16_t(legacyInt(index, u"_type"));
    item->position = gfx::Point{legacyInt(index, u"_pos_x"), legacyInt(index, u"_pos_y")};
    // The narrowing turns a stored -1 into 0xFFFF, which is noScale.
    item->scale = uint16_t(legacyInt(index, u"_scale"));
    // The same renumbering as HistoryItem::read applies to entries from files.
    if (item->kind == 1 && item->type == 0)
        item->kind = HistoryItem::otherAddressKind;
    return item;
}

}  // namespace

HistoryStore::HistoryStore(DataFolders& folders, Reporter report)
    : m_folders(folders)
    , m_report(std::move(report))
{
}

HistoryStore* HistoryStore::installed()
{
    return installedStore();
}

void HistoryStore::install(HistoryStore* store)
{
    installedStore() = store;
}

// Without an installed store nothing happens and the old keys stay in the settings.
void HistoryStore::convertFromVersion0()
{
    if (HistoryStore* store = installed())
        store->migrateSettings();
}

// A store built with an empty reporter shows a message box instead, so a caller that wants none
// has to pass a reporter.
void HistoryStore::report(const os::String& text)
{
    if (m_report)
        m_report(text);
    else
        showMessageText(text);
}

// Versions 1 and 2 share History.bin and are told apart by the version word inside; version 5
// gives "History.05.bin".
os::Path HistoryStore::filePath(uint32_t version)
{
    const os::Path folder = m_folders.gpsDataFolder();
    if (version <= 2)
        return os::Path(folder, os::String(u"History.bin"));
    return os::Path(folder, os::String::format(u"History.%02u.bin", version));
}

// The texts are stored in reverse of the shown order: a "Town", b "Elm Road" and c "Cafe" give the
// name "Cafe" and the description "Cafe, Elm Road, Town". The result is a plain entry, so the next
// save writes it with plainClass.
os::OwnedPtr<HistoryItem> HistoryStore::readCombinedItem(os::ByteCursor& cursor, const HistoryRecordHead& head)
{
    os::String a, b, c;
    if (!readHistoryText(cursor, a) || !readHistoryText(cursor, b) || !readHistoryText(cursor, c))
        return {};
    os::OwnedPtr<HistoryItem> item(new HistoryItem);
    item->takeHead(head);
    item->name = c;
    item->description = c;
    for (const os::String* part : {&b, &a}) {
        if (part->isEmpty())
            continue;
        if (!item->description.isEmpty())
            item->description.append(os::String(u", "));
        item->description.append(*part);
    }
    return item;
}

os::OwnedPtr<HistoryItem> HistoryStore::readItem(os::ByteCursor& cursor, const HistoryRecordHead& head,
                                                 uint32_t version)
{
    uint32_t itemClass = 0;
    if (!cursor.tryU32(itemClass))
        return {};
    switch (itemClass) {
    case HistoryItem::plainClass: return HistoryItem::read(cursor, head, version);
    case HistoryItem::addressClass: return HistoryAddressItem::read(cursor, head, version);
    case HistoryItem::combinedClass: return readCombinedItem(cursor, head);
    case HistoryItem::twoTextClass: return HistoryTwoTextItem::read(cursor, head);
    // The payload of an unknown class has no known length, so null makes readList stop there.
    default: return {};
    }
}

// The return value speaks only of version and layout. A damaged entry still gives true, with the
// entries before it in the lists and whole set to false.
bool HistoryStore::readBody(const uint8_t* body, size_t size, HistoryItemList* history,
                            HistoryItemList* favourites, bool* whole)
{
    os::ByteCursor cursor(body, size);
    uint32_t version = 0;
    if (whole)
        *whole = false;
    if (!cursor.tryU32(version))
        return false;
    bool complete = false;
    if (version >= 3 && version <= currentVersion) {
        // The lists lie one behind the other, so after a failure in the history the start of the
        // favourites is unknown and the && skips them.
        complete = readList(cursor, version, history, recentLimit) &&
                   (!favourites || readList(cursor, version, favourites, frequentLimit));
    } else if (version == 1 || version == 2) {
        uint32_t recordSize = 0;
        // The stored record size has to agree with the version, because readOldList steps by the
        // constant and not by this field.
        if (!cursor.tryU32(recordSize) || recordSize != (version == 2 ? version2RecordSize : version1RecordSize))
            return false;
        complete = readOldList(cursor, version, history, recentLimit) &&
                   (!favourites || readOldList(cursor, version, favourites, frequentLimit));
    } else {
        return false;
    }
    if (whole)
        *whole = complete;
    return true;
}

std::vector<uint8_t> HistoryStore::writeBody(const HistoryItemList& history, const HistoryItemList& favourites)
{
    std::vector<uint8_t> out;
    // Room for the usual entries: the head, a class word and two short texts each.
    out.reserve(12 + (size_t(history.size()) + favourites.size()) * 96);
    appendHistoryU32(out, currentVersion);
    appendHistoryU32(out, history.size());
    for (uint32_t i = 0; i < history.size(); ++i) {
        // History entries are stored with a use count of 0; only the favourites are ordered by it.
        history.at(i).writeHead(out, 0);
        history.at(i).writePayload(out);
    }
    appendHistoryU32(out, favourites.size());
    for (uint32_t i = 0; i < favourites.size(); ++i) {
        favourites.at(i).writeHead(out, favourites.at(i).useCount);
        favourites.at(i).writePayload(out);
    }
    return out;
}

// Asking also records the path, so the next question about it gives true until save has written
// that file afresh.
bool HistoryStore::toldBefore(const os::Path& path)
{
    for (const os::String& told : m_told) {
        if (told == path.text())
            return true;
    }
    m_told.push_back(path.text());
    return false;
}

void HistoryStore::tellDamaged(const os::Path& path, const os::String& fault, bool keepCopy)
{
    if (toldBefore(path))
        return;
    // The copy is made only after the toldBefore test, so repeated loads of one damaged file do
    // not pile up copies.
    report(ui::damagedFileText(path, fault, keepCopy ? os::keepDamagedCopy(path) : os::Path()));
}

// Walks from the current version down to 1 and stops at the first file with content. An empty file
// is reported and passed over; an unreadable one ends the search, so older entries do not stand in
// for it. Versions 2 and 1 probe the same path twice, and toldBefore keeps the report single.
bool HistoryStore::findFile(os::Path& path)
{
    m_currentUnreadable = false;
    uint32_t version = currentVersion;
    for (;;) {
        path = filePath(version);
        os::String cause;
        const os::FileFault fault = os::probeReadable(path, &cause);
        if (fault == os::FileFault::unreadable) {
            // Only an unreadable current file blocks save, since that is the one path save writes.
            m_currentUnreadable = version == currentVersion;
            if (!toldBefore(path))
                report(ui::unreadableFileText(path, cause));
            return false;
        }
        if (!missingOrEmpty(path))
            return true;
        // Entries are never written as nothing: an empty file of a generation is a cut one.
        if (fault == os::FileFault::none)
            tellDamaged(path, ui::translatedFormat(u"it is empty"), false);
        if (version == 1) {
            // When no version has content, an empty current file is written, so later searches can
            // end at the first probe. m_currentUnreadable is still false here and does not hold
            // save back.
            save(HistoryItemList(), HistoryItemList());
            return false;
        }
        --version;
    }
}

// Appends to whatever the lists already hold; the entries of a null list are read and dropped.
// When findFile finds nothing, both lists stay untouched.
void HistoryStore::load(HistoryItemList* history, HistoryItemList* favourites)
{
    if (!history && !favourites)
        return;
    os::Path path;
    if (!findFile(path))
        return;
    std::vector<uint8_t> body;
    if (!readFileBody(path, body)) {
        // Reporting here also silences the later reports for the same path, so one load gives one
        // message about the file.
        tellDamaged(path, ui::translatedFormat(u"its check sum does not match"), true);
        // The whole entries before the damage are still the user's places.
        body.clear();
        if (!readUncheckedBody(path, body))
            return;
    }
    // The lists are read aside so that a damaged file adds nothing but whole entries; both
    // are read, so that damage anywhere in the file is seen.
    HistoryItemList readHistory, readFavourites;
    bool whole = false;
    if (!readBody(body.data(), body.size(), &readHistory, &readFavourites, &whole)) {
        tellDamaged(path, ui::translatedFormat(u"unknown version or layout"), true);
        return;
    }
    if (!whole)
        tellDamaged(path, ui::translatedFormat(u"an entry cannot be read"), true);
    for (HistoryItemList* target : {history, favourites}) {
        HistoryItemList& source = target == history ? readHistory : readFavourites;
        if (target)
            target->appendAll(std::move(source));
    }
}

// Calls load for its reports alone and discards the lists. It looks for a file first because load
// would write an empty one when none exists.
void HistoryStore::check()
{
    for (uint32_t version = currentVersion; version >= 1; --version) {
        if (os::probeReadable(filePath(version)) != os::FileFault::missing) {
            HistoryItemList history, favourites;
            load(&history, &favourites);
            return;
        }
    }
}

void HistoryStore::loadList(HistoryItemList& list, bool favourites)
{
    HistoryItemList other;
    if (favourites)
        load(&other, &list);
    else
        load(&list, &other);
}

bool HistoryStore::save(const HistoryItemList& history, const HistoryItemList& favourites)
{
    // What could not be read is the user's still: it is not replaced (the user was told).
    if (m_currentUnreadable)
        return false;
    try {
        const std::vector<uint8_t> body = writeBody(history, favourites);
        os::CrcFileWriter writer(filePath(currentVersion));
        os::writeAll(writer.stream(), body.data(), uint32_t(body.size()));
        writer.commit();
        // A file written afresh is told about again when it is damaged later.
        const os::String written = filePath(currentVersion).text();
        m_told.erase(std::remove(m_told.begin(), m_told.end(), written), m_told.end());
        return true;
    } catch (const os::Exception& failure) {
        // Failures end here as a report and false, so callers that ignore the result, such as add,
        // still leave the user informed.
        report(failure.message());
        return false;
    }
}

// The file holds both lists, so the other one is read first and written back along with this one.
// That load also refreshes m_currentUnreadable, which save depends on.
bool HistoryStore::saveList(const HistoryItemList& list, bool favourites)
{
    HistoryItemList other;
    if (favourites) {
        load(&other, nullptr);
        return save(other, list);
    }
    load(nullptr, &other);
    return save(list, other);
}

void HistoryStore::removeAt(uint32_t index, bool favourites)
{
    HistoryItemList history, frequent;
    load(&history, &frequent);
    HistoryItemList& chosen = favourites ? frequent : history;
    // An index past the end returns before save, leaving the file unwritten.
    if (index >= chosen.size())
        return;
    chosen.removeAt(index);
    save(history, frequent);
}

void HistoryStore::add(const HistoryItem& item)
{
    HistoryItemList history, frequent;
    load(&history, &frequent);
    // One load and one save serve both lists; each update clones the item, so the lists share no
    // entry.
    addRecent(history, item);
    addFrequent(frequent, item);
    save(history, frequent);
}

// Keeps the latest place in front. The item must not be an element of the list itself, because
// removeAt destroys the old entry before the item is cloned.
void HistoryStore::addRecent(HistoryItemList& list, const HistoryItem& item)
{
    for (uint32_t i = 0; i < list.size(); ++i) {
        if (!HistoryItem::sameEntry(list.at(i), item))
            continue;
        if (i == 0) {
            // A match already in front takes only the new time; its stored description and scale
            // stay as they are.
            list.at(0).lastUse = item.lastUse;
            return;
        }
        list.removeAt(i);
        list.insert(0, item.clone());
        return;
    }
    // Room is made before the insertion, so the list holds at most recentLimit entries afterwards.
    while (list.size() >= recentLimit)
        list.removeAt(list.size() - 1);
    list.insert(0, item.clone());
}

// Keeps the favourites in falling order of use count: a new place starts at 0, and a repeated one
// gains one and moves up as far as its count allows.
void HistoryStore::addFrequent(HistoryItemList& list, const HistoryItem& item)
{
    uint32_t found = list.size();
    for (uint32_t i = 0; i < list.size(); ++i) {
        if (HistoryItem::sameEntry(list.at(i), item)) {
            found = i;
            break;
        }
    }
    os::OwnedPtr<HistoryItem> copy = item.clone();
    if (found == list.size()) {
        while (list.size() >= frequentLimit) {
            // The first keptFavourites entries are exempt from removal. Of the rest the one with
            // the oldest last use goes, and on a tie the one nearer the front, as the comparison
            // is strict. This needs keptFavourites to be below frequentLimit.
            uint32_t oldest = keptFavourites;
            for (uint32_t i = keptFavourites + 1; i < list.size(); ++i) {
                if (os::DateTime::compare(list.at(i).lastUse, list.at(oldest).lastUse) < 0)
                    oldest = i;
            }
            list.removeAt(oldest);
        }
        // The newcomer goes ahead of the other entries with count 0: counts 5, 3, 0, 0 give p = 2.
        uint32_t p = list.size();
        while (p > 0 && list.at(p - 1).useCount == 0)
            --p;
        copy->useCount = 0;
        list.insert(p, std::move(copy));
        return;
    }
    HistoryItem& stored = list.at(found);
    // The count stops at its maximum, since wrapping to 0 would break the falling order.
    if (stored.useCount != 0xFFFFFFFFu)
        ++stored.useCount;
    copy->useCount = stored.useCount;
    uint32_t p = found;
    // Equal counts are passed too, so the latest used leads its group: in 5, 3, 3, 2 the last
    // entry rises to 3 and moves to p = 1.
    while (p > 0 && list.at(p - 1).useCount <= copy->useCount)
        --p;
    if (p == found) {
        stored.lastUse = item.lastUse;
        return;
    }
    // p lies before found, so removing first does not shift the target position. The reference
    // stored is dead from here on.
    list.removeAt(found);
    list.insert(p, std::move(copy));
}

void HistoryStore::migrateSettings()
{
    // The old keys are read through settings declared for the moment; when they go,
    // their lines stay in the file until the removal below.
    EnumSetting length(u"HistoryLength", 0, true);
    if (!length.isStored())
        return;
    // A count beyond what the lists can hold is damage: nothing is taken over then.
    const uint32_t count = uint32_t(length.get());
    // A current file with content wins over the settings; the old keys are removed below in either
    // case.
    if (missingOrEmpty(filePath(currentVersion)) && count <= frequentLimit) {
        HistoryItemList history, favourites;
        for (uint32_t k = 0; k < count; ++k)
            history.append(readLegacyItem(k));
        // Both lists start out alike, each with its own entries and with use counts of 0.
        for (uint32_t k = 0; k < history.size(); ++k)
            favourites.append(history.at(k).clone());
        save(history, favourites);
    }
    SettingsRegistry::instance()->store().removeKeysWithPrefix(os::String(legacyPrefix));
}

namespace {

void addToInstalled(const HistoryItem& item)
{
    if (HistoryStore* store = HistoryStore::installed())
        store->add(item);
}

// The time has to be set before the item is handed over: the store clones it, and addFrequent
// later compares last uses to choose what to drop.
void rememberNew(HistoryItem& item)
{
    item.useCount = 0;
    item.lastUse = os::DateTime::now(true);
    addToInstalled(item);
}

// Values 2 and 3 share a result, and a value above 3 gives kind 0.
uint32_t addressKindOfGeometry(uint32_t geometryKind)
{
    switch (geometryKind) {
    case 0: return 1;
    case 1: return 2;
    case 2:
    case 3: return 3;
    default: return 0;
    }
}

}  // namespace

void rememberPlace(const os::String& name, const os::String& description, const gfx::Point& position,
                   uint16_t scale, uint32_t kind, uint16_t type)
{
    HistoryItem item(name, description, position, scale, kind, type);
    rememberNew(item);
}

void rememberPlaceText(const os::String& fullText, const os::String& name, const gfx::Point& position,
                       uint16_t scale, uint32_t kind, uint16_t type)
{
    // The full text starts with the name and ", "; a shorter text leaves nothing.
    const uint64_t cut = uint64_t(name.length()) + 2;
    // The name "Park" gives cut = 4 + 2 = 6, so "Park, Oslo" leaves "Oslo", while "Park, " with
    // its length of 6 leaves nothing. The sum is 64-bit so that it cannot wrap.
    const os::String description = cut < fullText.length() ? fullText.substr(uint32_t(cut)) : os::String();
    rememberPlace(name, description, position, scale, kind, type);
}

void rememberTwoTextPlace(const os::String& first, const os::String& second, const gfx::Point& position,
                          uint16_t scale, uint32_t kind, uint16_t type)
{
    // A local item is enough because the store clones it, and the virtual clone keeps the two-text
    // class.
    HistoryTwoTextItem item(first, second, position, scale, kind, type);
    rememberNew(item);
}

void rememberBuilding(const os::String& name, const os::String& description, const gfx::Point& position,
                      uint16_t scale, uint16_t type, os::RefPtr<PlacePoints> geometry)
{
    HistoryItem item(name, description, position, scale, HistoryItem::buildingKind, type);
    // An empty outline is treated as none, so the geometry set here holds at least one point.
    if (geometry && !geometry->points.empty())
        item.geometry = geometry;
    rememberNew(item);
}

void rememberCrossing(const os::String& name, const os::String& description, const gfx::Point& position,
                      uint16_t scale, os::RefPtr<PlacePoints> geometry)
{
    // The type is fixed at 0, and a crossing already listed at this position matches whatever its
    // name is.
    HistoryItem item(name, description, position, scale, HistoryItem::crossingKind, 0);
    if (geometry && !geometry->points.empty())
        item.geometry = geometry;
    rememberNew(item);
}

void rememberAddressObject(const os::String& s1, const os::String& s2, const os::String& s3,
                           const os::String& s4, const os::String& s5, const gfx::Point& position, uint16_t scale,
                           uint16_t type, uint32_t geometryKind)
{
    // The geometry kind is mapped first because the constructor passes the resulting kind to the
    // composing function.
    HistoryAddressItem item(s1, s2, s3, s4, s5, position, scale, addressKindOfGeometry(geometryKind), type);
    rememberNew(item);
}

// The item's own last use is kept as given instead of being set to now; addFrequent works out the
// use count itself.
void rememberHistoryItem(const HistoryItem& item)
{
    addToInstalled(item);
}
