#include "FuzzSupport.h"

#include "os/io/ByteBufferOutputStream.h"
#include "os/io/DataWriter.h"
#include "services/talks/FriendsDataRecord.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Any bytes as message records of the talks file, read one after the other: a record
// that reads is written again and reads back the same; nothing reads past the bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    size_t offset = 0;
    talks::FriendsDataRecord record;
    while (talks::FriendsDataRecord::read(data, size, offset, record)) {
        if (record.requestId != -1)
            fuzz::fail("a read record has no request id");
        os::ByteBufferOutputStream out(64);
        os::DataWriter writer(out);
        record.write(writer);
        os::Vector<uint8_t> bytes;
        out.takeBytes(bytes);
        size_t at = 0;
        talks::FriendsDataRecord again;
        if (!talks::FriendsDataRecord::read(bytes.data(), bytes.size(), at, again) || at != bytes.size() ||
            again.text != record.text || again.extraText != record.extraText || again.flags != record.flags ||
            again.messageId != record.messageId || again.hasPosition != record.hasPosition)
            fuzz::fail("a record reads back as written");
    }
    return 0;
}
