#include "FuzzSupport.h"

#include "services/talks/MessageStore.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Any bytes as the body of an old message file whose CRC checked: nothing reads past the
// bytes, a foreign or not imported body gives no messages, and the same bytes cut shorter
// give the same first messages and never more of them.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using talks::OldMessageFile;
    std::vector<talks::TextMessageItem> items;
    const OldMessageFile::State state = OldMessageFile::readBody(data, size, items);
    if ((state == OldMessageFile::State::foreign || state == OldMessageFile::State::notImported) && !items.empty())
        fuzz::fail("a body that is not imported gives no messages");
    for (const talks::TextMessageItem& item : items) {
        // B, a line feed and A: at most 511 units.
        if (item.number.length() > 255 || item.senderName.length() > 255 || item.record.text.length() > 511)
            fuzz::fail("old texts are at most 255 units each");
        if (!(item.record.flags & talks::FriendsDataRecord::incoming) || item.record.messageId != 0)
            fuzz::fail("imported messages are incoming, without id");
    }
    if (size == 0)
        return 0;
    std::vector<uint8_t> shorter(data, data + size / 2);
    std::vector<talks::TextMessageItem> part;
    const OldMessageFile::State partState = OldMessageFile::readBody(shorter.data(), shorter.size(), part);
    if (part.size() > items.size())
        fuzz::fail("a cut body gives more messages");
    for (size_t i = 0; i < part.size(); ++i) {
        if (part[i].record.text != items[i].record.text || part[i].number != items[i].number)
            fuzz::fail("a cut body gives the same first messages");
    }
    if (state == OldMessageFile::State::complete && partState == OldMessageFile::State::complete &&
        part.size() != items.size())
        fuzz::fail("two complete readings of one record count");
    return 0;
}
