#include "FuzzSupport.h"

#include "os/io/ByteBufferOutputStream.h"
#include "services/talks/TalksFile.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Any bytes as the body of a talks file whose CRC checked: whatever talks read are written
// again and read back complete, to the same number of talks; nothing reads past the bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    talks::TalksFile::Talks talks;
    const talks::TalksFile::BodyState state = talks::TalksFile::readBody(data, size, nullptr, talks);
    if (state == talks::TalksFile::BodyState::foreign && !talks.empty())
        fuzz::fail("a foreign body gives no talks");
    std::vector<const talks::Talk*> read;
    for (const auto& talk : talks)
        read.push_back(talk.get());
    os::ByteBufferOutputStream out(256);
    talks::TalksFile::writeBody(out, read);
    os::Vector<uint8_t> bytes;
    out.takeBytes(bytes);
    talks::TalksFile::Talks again;
    if (talks::TalksFile::readBody(bytes.data(), bytes.size(), nullptr, again) != talks::TalksFile::BodyState::complete ||
        again.size() != talks.size())
        fuzz::fail("written talks read back whole");
    return 0;
}
