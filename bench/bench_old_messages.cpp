// The one-time import of an old message file of 10,000 messages (50 numbers, version 6):
// reading it (the CRC check and the records) and importing it whole into a talk manager
// through the message store's queue. Two peers: zlib's crc32 over the same bytes read with
// pread, which measures the CRC check alone (it reads no record); and the same work in the
// standard library ("std"): pread, zlib's crc32, every record's texts decoded into
// std::u16string and its numbers and date taken, then each message put into its number's
// talk (a std::map by the number after "+7" or "8") unless the talk already holds one of
// the same time and text (a std::set), as the manager does.
#include "services/talks/MessageStore.h"
#include "services/talks/TalkManager.h"

#include "services/session/NoticePort.h"

#include "os/io/CrcReadStream.h"
#include "os/io/DeviceRoot.h"
#include "os/io/FileSystem.h"
#include "os/sys/MessageHandler.h"

#include "BenchZlibPeer.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr uint32_t messageCount = 10000;

// The length goes into one byte, so a text may hold at most 255 units; each unit follows low byte
// first. A number of 12 characters takes 1 + 24 = 25 bytes. StdCursor::text reads the same form
// back.
void putText(std::string& out, const std::u16string& text)
{
    out += char(text.size());
    for (char16_t c : text) {
        out += char(c & 0xFF);
        out += char(c >> 8);
    }
}

void put32(std::string& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out += char(v >> (8 * i));
}

// Widens char by char, which is right only for ASCII text.
std::u16string wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// The file as the old program wrote it: "CRC2", the body and zlib's crc32 of both.
std::string oldFile()
{
    // With the four bytes of "CRC2" put in front later, these two make the six bytes that
    // stdImport steps over before it reads the count.
    std::string body = "S6";
    put32(body, messageCount);
    for (uint32_t i = 0; i < messageCount; ++i) {
        // The remainder gives 50 different numbers, so 10,000 messages make 50 talks of 200 each.
        putText(body, wide("+7916" + std::to_string(1000000 + i % 50)));
        putText(body, wide("Sender " + std::to_string(i % 50)));
        putText(body, wide("Message number " + std::to_string(i)));
        // Only every third message has a second text, so the import meets both the single text and
        // the joined pair.
        putText(body, i % 3 ? u"" : u"At the corner of the square");
        put32(body, 1000 * i);
        put32(body, uint32_t(-int32_t(1000 * i)));
        body += char(1);
        put32(body, 0);
        put32(body, 0);
        body += char(i & 1);
        // One minute is 1/1440 of a day, so message 1440 falls exactly one day after message 0. As
        // time and text both differ between messages, none is dropped as a duplicate and the
        // checks can expect all 10,000.
        double when = 46000.0 + i / 1440.0;
        char bytes[8];
        std::memcpy(bytes, &when, 8);
        body.append(bytes, 8);
        body += char(0);
        body += char(0);
    }
    put32(body, 0);
    put32(body, 0);
    std::string file = "CRC2" + body;
    put32(file, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(file.data()), uInt(file.size()))));
    return file;
}

// Holds posted messages until pump is called, so the handler runs on the benchmark's own thread at
// a known point inside the timed loop. It keeps one handler at a time, which is why a constant id
// is enough.
class LoopPort : public session::NoticePort {
public:
    int32_t registerHandler(os::MessageHandler* handler) override
    {
        m_handler = handler;
        return 7;
    }
    void unregisterHandler(int32_t& id) override
    {
        m_handler = nullptr;
        id = 0;
    }
    void postMessage(int32_t id, uintptr_t payload) override { m_posted.emplace_back(id, payload); }
    void pump()
    {
        // The queue is moved out before delivery because a handler may post again. Such a message
        // lands in the emptied member and waits for the next pump, instead of growing the vector
        // being walked.
        auto posted = std::move(m_posted);
        m_posted.clear();
        for (auto& message : posted) {
            // Tested for each message, since a handler may unregister itself while the batch is
            // being delivered.
            if (m_handler)
                m_handler->onMessage(message.first, message.second);
        }
    }

private:
    os::MessageHandler* m_handler = nullptr;
    std::vector<std::pair<int32_t, uintptr_t>> m_posted;
};

struct OldFileFixture {
    OldFileFixture()
    {
        char pattern[] = "/tmp/kestrun-bench-old-messages-XXXXXX";
        const std::string made = ::mkdtemp(pattern) ? pattern : "/tmp";
        std::string id;
        const os::String app = os::FileSystem::builtInApplicationId(0);
        for (uint32_t i = 0; i < app.length(); ++i)
            id += char(app.c_str()[i]);
        std::filesystem::create_directories(made + "/Applications/Data/" + id + "/Data/IsolatedStore/GPS");
        // The root has to be set before the data folder is asked for and turned into a native
        // path, so that the path falls inside the tree just created.
        os::setDeviceRoot(made);
        folder = os::Path(os::FileSystem::dataFolder(), u"GPS");
        path = os::Path(folder, os::String(u"DataMessage.06.bin"));
        os::toNativePath(path.text(), native, true);
        bytes = oldFile();
        write();
    }
    // The stream is a temporary that truncates the old file and is closed at the end of the
    // statement, so the file is written out before the next import opens it.
    void write() const { std::ofstream(native, std::ios::binary) << bytes; }

    os::Path folder;
    os::Path path;
    std::string native;
    std::string bytes;
};

OldFileFixture& fixture()
{
    static OldFileFixture* made = new OldFileFixture;
    return *made;
}

void OldRead_ours(benchmark::State& state)
{
    OldFileFixture& f = fixture();
    size_t read = 0;
    for (auto _ : state) {
        os::OwnedPtr<os::CrcReadStream> file(os::CrcReadStream::open(f.path.text()));
        std::vector<uint8_t> body;
        std::vector<talks::TextMessageItem> items;
        // A file that does not open or whose body is not read leaves items empty; the total
        // checked after the loop then falls short and the run is reported as an error.
        if (file && file->readBody(body))
            talks::OldMessageFile::readBody(body.data(), body.size(), items);
        read += items.size();
    }
    if (read != size_t(state.iterations()) * messageCount)
        state.SkipWithError("the file did not read whole");
    state.SetItemsProcessed(state.iterations() * messageCount);
}

// The store reads the file, its queue hands the batch to the manager, which takes every
// message into its number's talk; the file then goes (written again outside the timing).
void OldImport_ours(benchmark::State& state)
{
    OldFileFixture& f = fixture();
    size_t imported = 0;
    for (auto _ : state) {
        // A new manager for each pass, because one that already held these messages would take
        // none of them again. The store is declared last and so destroyed first, while the manager
        // and port it was given still exist.
        LoopPort port;
        talks::TalkManager manager;
        talks::MessageStore store(manager, port, nullptr, f.folder);
        // Posted messages reach their handler only here, so the import state is read after this
        // call.
        port.pump();
        imported += store.importState() == talks::MessageStore::ImportState::imported ? messageCount : 0;
        state.PauseTiming();
        f.write();
        // Timing resumes before the scope ends, so destroying the store, the manager and the port
        // counts as part of the import.
        state.ResumeTiming();
    }
    if (imported != size_t(state.iterations()) * messageCount)
        state.SkipWithError("the file was not imported");
    state.SetItemsProcessed(state.iterations() * messageCount);
}

void OldRead_zlib(benchmark::State& state)
{
    OldFileFixture& f = fixture();
    std::vector<uint8_t> buffer;
    uint32_t crc = 0;
    // Folding each pass into one value that is used afterwards keeps the work from being optimised
    // away. The bytes are the same each time, so an even number of passes ends at zero.
    for (auto _ : state)
        crc ^= benchzlib::preadCrc(f.native, buffer);
    benchmark::DoNotOptimize(crc);
    state.SetItemsProcessed(state.iterations() * messageCount);
}

void OldImport_zlib(benchmark::State& state) { OldRead_zlib(state); }

// The standard library's side of the import: one record as the talk keeps it.
struct StdMessage {
    std::u16string sender;
    std::u16string text;
    int32_t x = 0, y = 0;
    bool hasPosition = false, unread = false;
    int64_t seconds = 0;
};

// The two members grow together: a message is appended only when its time and text were newly
// inserted into identities.
struct StdTalk {
    std::vector<StdMessage> messages;
    std::set<std::pair<int64_t, std::u16string>> identities;
};

// Once a read asks for more bytes than remain, ok stays false: later reads return zero or an empty
// text and the position no longer moves. Callers can read a whole record and test ok once at its
// end.
struct StdCursor {
    const uint8_t* at;
    const uint8_t* end;
    bool ok = true;
    bool take(size_t n)
    {
        // Compares the bytes left with n, instead of forming at + n, which could point beyond the
        // buffer.
        ok = ok && size_t(end - at) >= n;
        return ok;
    }
    uint8_t u8()
    {
        if (!take(1))
            return 0;
        return *at++;
    }
    uint32_t u32()
    {
        if (!take(4))
            return 0;
        const uint32_t v = uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
        at += 4;
        return v;
    }
    std::u16string text()
    {
        const size_t count = u8();
        std::u16string out;
        if (!take(count * 2))
            return out;
        out.resize(count);
        for (size_t i = 0; i < count; ++i)
            out[i] = char16_t(at[2 * i] | at[2 * i + 1] << 8);
        at += 2 * count;
        return out;
    }
};

size_t stdImport(const std::string& native, std::vector<uint8_t>& buffer)
{
    // Ten bytes are the six leading ones and the four of the stored CRC, so the subtractions below
    // stay inside the buffer. At exactly ten the cursor is empty and the count reads as zero.
    if (benchzlib::preadCrc(native, buffer) == 0 || buffer.size() < 10)
        return 0;
    const uint32_t stored = uint32_t(buffer[buffer.size() - 4]) | uint32_t(buffer[buffer.size() - 3]) << 8 |
                            uint32_t(buffer[buffer.size() - 2]) << 16 | uint32_t(buffer[buffer.size() - 1]) << 24;
    if (uint32_t(crc32(0, buffer.data(), uInt(buffer.size() - 4))) != stored)
        return 0;
    StdCursor in {buffer.data() + 6, buffer.data() + buffer.size() - 4};
    const uint32_t count = in.u32();
    std::map<std::u16string, StdTalk> talks;
    size_t taken = 0;
    // Testing ok here ends the loop at the first incomplete record, however large the stored count
    // is.
    for (uint32_t i = 0; i < count && in.ok; ++i) {
        std::u16string number = in.text();
        StdMessage message;
        message.sender = in.text();
        std::u16string a = in.text();
        std::u16string b = in.text();
        message.x = int32_t(in.u32());
        message.y = int32_t(in.u32());
        message.hasPosition = in.u8() != 0;
        // The values are not kept, but must be read: the cursor has no other way to reach the next
        // field.
        in.u32();
        in.u32();
        // The byte is zero for an unread message, so the flag is its inverse; in the generated
        // file the even messages are unread.
        message.unread = in.u8() == 0;
        double ole = 0;
        if (in.take(8)) {
            std::memcpy(&ole, in.at, 8);
            in.at += 8;
        }
        const bool deleted = in.u8() != 0;
        in.u8();
        // Skipped only after the whole record has been read, so the next one starts at its proper
        // place.
        if (deleted || !in.ok)
            continue;
        // OLE dates count days from 30 December 1899, and 25569 is 1 January 1970. 46000.0 becomes
        // 20431 * 86400 = 1765238400 seconds. Rounding matters because a minute is not exact as a
        // binary fraction of a day, and truncation could lose a second.
        message.seconds = int64_t(std::llround((ole - 25569.0) * 86400.0));
        // The second text goes first when both are present: message 0 becomes "At the corner of
        // the square", a line break and "Message number 0".
        message.text = b.empty() ? a : a.empty() ? b : b + u'\n' + a;
        // rfind from position 0 tests only the start of the string. "+79161000000" and
        // "89161000000" both give the key "9161000000"; any other number is kept whole.
        const size_t prefix = number.rfind(u"+7", 0) == 0 ? 2 : number.rfind(u"8", 0) == 0 ? 1 : 0;
        StdTalk& talk = talks[number.substr(prefix)];
        // The set stores its own copy of the text, so the message can be moved from afterwards.
        if (talk.identities.emplace(message.seconds, message.text).second) {
            talk.messages.push_back(std::move(message));
            ++taken;
        }
    }
    return taken;
}

void OldImport_std(benchmark::State& state)
{
    OldFileFixture& f = fixture();
    std::vector<uint8_t> buffer;
    size_t imported = 0;
    for (auto _ : state)
        imported += stdImport(f.native, buffer);
    if (imported != size_t(state.iterations()) * messageCount)
        state.SkipWithError("the peer did not take every message");
    state.SetItemsProcessed(state.iterations() * messageCount);
}

}

BENCHMARK(OldRead_ours)->Name("OldRead/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(OldRead_zlib)->Name("OldRead/zlib")->Unit(benchmark::kMillisecond);
BENCHMARK(OldImport_ours)->Name("OldImport/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(OldImport_zlib)->Name("OldImport/zlib")->Unit(benchmark::kMillisecond);
BENCHMARK(OldImport_std)->Name("OldImport/std")->Unit(benchmark::kMillisecond);
