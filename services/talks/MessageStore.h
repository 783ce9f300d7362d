#pragma once

#include "services/talks/FriendsDataRecord.h"

#include "services/friends/FriendsNotices.h"

#include "os/core/String.h"
#include "os/io/Path.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace session {
class NoticePort;
}

namespace talks {

class TalkManager;

// What the message store asks of the application.
class MessageStoreHost {
public:
    static constexpr int32_t textMessageArrived = 1;

    virtual ~MessageStoreHost() = default;
    // Whether incoming text messages are taken (the setting KestrunMessageEnabled). Any thread.
    virtual bool messagesEnabled() = 0;
    // Posts the application message to the top window. Any thread.
    virtual void postMessage(int32_t id) = 0;
    // The composed name of the address book's contact with the number; empty when none.
    // Application thread.
    virtual os::String contactName(const os::String& number) = 0;
};

// One text message on its way to the talk of its number.
struct TextMessageItem {
    os::String number;
    os::String senderName;
    FriendsDataRecord record;
};

// The messages of a file of earlier program versions ("DataMessage.06.bin",
// "DataMessage.05.bin", "DataSMS.bin"): the CRC-guarded body is 'S', the version digit, the
// records and, for versions 5 and 6, two lists that are read and dropped.
struct OldMessageFile {
    enum class State {
        // The records were read whole.
        complete,
        // The tag is not 'S' and a digit from '1' to '6': nothing read.
        foreign,
        // Versions 2 to 4, which are not imported: nothing read.
        notImported,
        // The body ends early or a count passes it: the records read whole before that.
        damaged,
    };

    // Reads the body that follows the CRC tag; the records not marked deleted go to out.
    static State readBody(const uint8_t* body, size_t size, std::vector<TextMessageItem>& out,
                          uint32_t* version = nullptr);
    // The candidates in the folder in the order they are tried: versions 6 and 5, then
    // "DataSMS.bin".
    static std::vector<os::Path> candidates(const os::Path& folder);
};

// The receiving end of text messages for the talks. An incoming text that carries a
// position in one of the understood forms becomes a message of its number's talk; a plain
// text is refused. Once at start the messages of an old message file are imported into the
// text-message talks. Everything reaches the talk manager on the application thread
// through a hand-over queue. The old file is removed only once the manager holds the
// messages and its talks file was saved; messages the talks already hold (same talk, time
// to the second and text) are not added again, so a start after a crash between the save
// and the removal imports nothing twice.
class MessageStore {
public:
    // What the import of this start came to.
    enum class ImportState {
        // No candidate exists.
        none,
        // The file was left where it is: it failed its check, is foreign, not imported or
        // could not be read whole.
        kept,
        // The batch is queued and not delivered yet.
        queued,
        // Delivered, saved and the old file removed.
        imported,
        // Delivered but the talks file could not be saved (or the old file not removed):
        // the old file stays for the next start.
        saveFailed,
    };

    // Reads the old message file of the folder (when it has one) and queues its batch.
    // Host may be null: messages are then taken and no name is looked up.
    MessageStore(TalkManager& manager, session::NoticePort& port, MessageStoreHost* host,
                 const os::Path& gpsDataFolder);
    ~MessageStore();
    MessageStore(const MessageStore&) = delete;
    MessageStore& operator=(const MessageStore&) = delete;

    // A received text message; any thread. True when it carried a position tag and was
    // queued for the talk of the number; false when messages are off or the text holds
    // none of the tags.
    bool onTextMessage(const os::String& number, const os::String& senderName, const os::String& text);

    ImportState importState() const { return m_importState; }
    // The old file taken at this start; empty when none.
    const os::Path& importedFile() const { return m_importFile; }
    // Messages of the old file that the talks held already and were not added again.
    uint32_t skippedDuplicates() const { return m_skipped; }

private:
    void importOldFile(const os::Path& folder);
    void deliverImport(const std::vector<TextMessageItem>& items, bool removeAfterSave);

    TalkManager& m_manager;
    MessageStoreHost* m_host;
    ImportState m_importState = ImportState::none;
    os::Path m_importFile;
    uint32_t m_skipped = 0;
    // Last: destroyed first, so no queued task runs on a store half gone.
    friends::FriendsTaskQueue m_queue;
};

}
