#include "services/talks/MessageStore.h"

#include "services/talks/LocationTags.h"
#include "services/talks/Talk.h"
#include "services/talks/TalkManager.h"

#include "os/core/OwnedPtr.h"
#include "os/io/ByteCursor.h"
#include "os/io/CrcReadStream.h"
#include "os/io/FileSystem.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <utility>

namespace talks {

namespace {

// A string of the old file: a one-byte count of UTF-16 units, then the units.
bool readShortText(os::ByteCursor& cursor, os::String& out)
{
    uint8_t count = 0;
    const uint8_t* units = nullptr;
    if (!cursor.tryU8(count) || !cursor.tryTake(units, size_t(count) * 2))
        return false;
    char16_t text[255];
    for (uint32_t i = 0; i < count; ++i)
        text[i] = char16_t(units[2 * i] | (units[2 * i + 1] << 8));
    out = count ? os::String(text, count) : os::String();
    return true;
}

// One record of a file of the version; deleted is its deleted flag.
bool readOldRecord(os::ByteCursor& cursor, uint32_t version, TextMessageItem& item, bool& deleted)
{
    os::String textA;
    os::String textB;
    if (!readShortText(cursor, item.number))
        return false;
    if (version == 6 && !readShortText(cursor, item.senderName))
        return false;
    if (!readShortText(cursor, textA) || !readShortText(cursor, textB))
        return false;
    uint32_t x = 0;
    uint32_t y = 0;
    if (!cursor.tryU32(x) || !cursor.tryU32(y))
        return false;
    FriendsDataRecord& record = item.record;
    record.position = gfx::Point {int32_t(x), int32_t(y)};
    record.hasPosition = true;
    uint8_t flag = 0;
    if (version >= 3) {
        if (!cursor.tryU8(flag))
            return false;
        record.hasPosition = flag != 0;
    }
    uint8_t read = 0;
    uint64_t timeBits = 0;
    if (!cursor.trySkip(8) || !cursor.tryU8(read) || !cursor.tryU64(timeBits))
        return false;
    double oleDate = 0;
    std::memcpy(&oleDate, &timeBits, sizeof oleDate);
    deleted = false;
    if (version >= 3) {
        if (!cursor.tryU8(flag) || !cursor.trySkip(1))
            return false;
        deleted = flag != 0;
    }
    record.flags = FriendsDataRecord::incoming | (read == 0 ? FriendsDataRecord::unread : 0u);
    record.messageId = 0;
    record.requestId = -1;
    record.time = os::DateTime::fromOleDate(oleDate);
    if (textB.isEmpty())
        record.text = textA;
    else if (textA.isEmpty())
        record.text = textB;
    else
        record.text = os::String::concat(os::String::concat(textB, u'\n'), textA);
    return true;
}

// A list of versions 5 and 6 that is read and dropped: its count, then per entry 4 bytes,
// 8 bytes and a string.
bool skipOldList(os::ByteCursor& cursor)
{
    uint32_t count = 0;
    if (!cursor.tryU32(count))
        return false;
    os::String text;
    for (uint32_t i = 0; i < count; ++i) {
        if (!cursor.trySkip(12) || !readShortText(cursor, text))
            return false;
    }
    return true;
}

// What identifies a message of a talk across starts: the time as the talks file keeps it
// (32-bit seconds, 0 for no time) and the text.
std::u16string messageIdentity(const FriendsDataRecord& record)
{
    const uint32_t seconds = record.time.isValid() ? record.time.toTimeT() : 0;
    std::u16string key;
    key.push_back(char16_t(seconds));
    key.push_back(char16_t(seconds >> 16));
    key.append(record.text.c_str(), record.text.length());
    return key;
}

}  // namespace

OldMessageFile::State OldMessageFile::readBody(const uint8_t* body, size_t size, std::vector<TextMessageItem>& out,
                                               uint32_t* versionOut)
{
    os::ByteCursor cursor(body, size);
    uint8_t tag = 0;
    uint8_t digit = 0;
    if (!cursor.tryU8(tag) || !cursor.tryU8(digit) || tag != 'S' || digit < '1' || digit > '6')
        return State::foreign;
    const uint32_t version = uint32_t(digit - '0');
    if (versionOut)
        *versionOut = version;
    if (version >= 2 && version <= 4)
        return State::notImported;
    uint32_t count = 0;
    if (!cursor.tryU32(count))
        return State::damaged;
    // A count past the body ends at the first record that is not there; no record is
    // shorter than 28 bytes, so the count reserved stays within what the body can hold.
    out.reserve(out.size() + std::min<size_t>(count, size / 28));
    for (uint32_t i = 0; i < count; ++i) {
        TextMessageItem item;
        bool deleted = false;
        if (!readOldRecord(cursor, version, item, deleted))
            return State::damaged;
        if (!deleted)
            out.push_back(std::move(item));
    }
    if (version >= 5 && (!skipOldList(cursor) || !skipOldList(cursor)))
        return State::damaged;
    return State::complete;
}

std::vector<os::Path> OldMessageFile::candidates(const os::Path& folder)
{
    std::vector<os::Path> out;
    for (uint32_t version = 6; version >= 4; --version) {
        if (version >= 5)
            out.emplace_back(folder, os::String::format(u"DataMessage.%02d.bin", version));
        else
            out.emplace_back(folder, os::String(u"DataSMS.bin"));
    }
    return out;
}

MessageStore::MessageStore(TalkManager& manager, session::NoticePort& port, MessageStoreHost* host,
                           const os::Path& gpsDataFolder)
    : m_manager(manager)
    , m_host(host)
    , m_queue(port)
{
    if (gpsDataFolder.isValid())
        importOldFile(gpsDataFolder);
}

MessageStore::~MessageStore() = default;

bool MessageStore::onTextMessage(const os::String& number, const os::String& senderName, const os::String& text)
{
    if (m_host && !m_host->messagesEnabled())
        return false;
    if (m_host)
        m_host->postMessage(MessageStoreHost::textMessageArrived);
    FriendsDataRecord record;
    record.flags = FriendsDataRecord::incoming | FriendsDataRecord::unread;
    record.time = os::DateTime::now(true);
    if (!readAnyLocationTag(text, record))
        return false;
    // The texts cross to the application thread: nothing of them stays shared with the
    // caller's copies.
    TextMessageItem item;
    item.number = os::String::detachCopy(number);
    item.senderName = os::String::detachCopy(senderName);
    item.record = record.unshared();
    m_queue.queue([this, item = std::move(item)]() {
        os::String name = item.senderName;
        if (name.isEmpty() && m_host)
            name = m_host->contactName(item.number);
        m_manager.receiveTextMessage(item.number, name, item.record);
    });
    return true;
}

void MessageStore::importOldFile(const os::Path& folder)
{
    for (const os::Path& path : OldMessageFile::candidates(folder)) {
        if (!os::FileSystem::exists(path))
            continue;
        m_importFile = path;
        m_importState = ImportState::kept;
        std::vector<uint8_t> body;
        {
            os::OwnedPtr<os::CrcReadStream> file(os::CrcReadStream::open(path.text()));
            if (!file || !file->isValid() || !file->readBody(body))
                return;
        }
        std::vector<TextMessageItem> items;
        const OldMessageFile::State state = OldMessageFile::readBody(body.data(), body.size(), items);
        if (state == OldMessageFile::State::foreign || state == OldMessageFile::State::notImported)
            return;
        // A body cut short gives what it holds whole; the file stays, and what was taken now
        // is not taken twice at the next start.
        const bool complete = state == OldMessageFile::State::complete;
        m_importState = ImportState::queued;
        m_queue.queue([this, items = std::move(items), complete]() { deliverImport(items, complete); });
        return;
    }
}

void MessageStore::deliverImport(const std::vector<TextMessageItem>& items, bool removeAfterSave)
{
    // The messages each talk held before this import; messages of one batch are all added,
    // even when two of them look alike.
    std::vector<std::pair<Talk*, std::set<std::u16string>>> held;
    std::vector<const TextMessageItem*> fresh;
    fresh.reserve(items.size());
    m_skipped = 0;
    for (const TextMessageItem& item : items) {
        Talk* talk = m_manager.findTalk(TalkKey::ofPhone(item.number));
        if (talk) {
            auto found = held.begin();
            while (found != held.end() && found->first != talk)
                ++found;
            if (found == held.end()) {
                std::set<std::u16string> identities;
                for (const FriendsDataRecord& kept : talk->messages())
                    identities.insert(messageIdentity(kept));
                held.emplace_back(talk, std::move(identities));
                found = held.end() - 1;
            }
            if (found->second.count(messageIdentity(item.record))) {
                ++m_skipped;
                continue;
            }
        }
        fresh.push_back(&item);
    }
    for (const TextMessageItem* item : fresh)
        m_manager.receiveTextMessage(item->number, item->senderName, item->record);
    if (!m_manager.save()) {
        m_importState = ImportState::saveFailed;
        return;
    }
    if (!removeAfterSave) {
        m_importState = ImportState::kept;
        return;
    }
    m_importState = os::FileSystem::remove(m_importFile, false) ? ImportState::imported : ImportState::saveFailed;
}

}
