// The talks file with 10,000 messages (200 friends talks of 50): loading (the CRC check and
// the records read into talks) and saving (written whole and renamed into place), against
// zlib's crc32 over the same bytes read with pread. And a 50-message history page decoded
// by the friends protocol and merged into a talk, against a plain copy of 50 records.
#include "services/friends/FriendsProtocol.h"
#include "services/friends/FriendsResponseHandler.h"
#include "services/talks/FriendsTalk.h"
#include "services/talks/TalksFile.h"

#include "os/io/DeviceRoot.h"
#include "os/io/FileSystem.h"

#include "BenchZlibPeer.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint32_t talkCount = 200;
constexpr uint32_t perTalk = 50;

struct TalksFixture {
    // Lays out a device root in a temporary folder, builds the talks in memory and saves them
    // once, so that the load and checksum cases have a file to read whichever case runs first.
    TalksFixture()
    {
        char pattern[] = "/tmp/kestrun-bench-talks-XXXXXX";
        // mkdtemp replaces the X characters in pattern itself, which is why pattern is a writable
        // array. On failure it returns null and /tmp is used directly.
        const std::string made = ::mkdtemp(pattern) ? pattern : "/tmp";
        // The data folder of the first built-in application, as a device root lays it out.
        std::string id;
        const os::String app = os::FileSystem::builtInApplicationId(0);
        // Each UTF-16 unit is cut to one char, which keeps the id intact only while it is plain
        // ASCII.
        for (uint32_t i = 0; i < app.length(); ++i)
            id += char(app.c_str()[i]);
        std::filesystem::create_directories(made + "/Applications/Data/" + id + "/Data/IsolatedStore/GPS");
        // Set before dataFolder is asked for, because the path of the talks file is built from
        // that answer.
        os::setDeviceRoot(made);
        folder = os::Path(os::FileSystem::dataFolder(), u"GPS");
        file = std::make_unique<talks::TalksFile>(folder);
        for (uint32_t t = 0; t < talkCount; ++t) {
            auto talk = std::make_unique<talks::FriendsTalk>(talks::TalkKey::ofFriend(1000 + t));
            talk->setDisplayName(u"Friend with a name");
            for (uint32_t m = 0; m < perTalk; ++m) {
                talks::FriendsDataRecord record;
                // Talks are 1000 ids apart and hold 50 messages, so ids never collide: message 7
                // of talk 3 gets 3 * 1000 + 7 + 1 = 3008. The added 1 keeps id 0 out.
                record.messageId = uint64_t(t) * 1000 + m + 1;
                record.time = os::DateTime(int64_t(1700000000 + m));
                // The lowest bit alternates, so half the messages of each talk carry 0x41 and half
                // 0x40.
                record.flags = (m & 1) ? 0x41u : 0x40u;
                record.text = u"See you at the station at seven";
                talk->merge(record);
            }
            // The raw pointer is taken before the move; afterwards talk is null.
            all.push_back(talk.get());
            owned.push_back(std::move(talk));
        }
        file->save(all);
        os::toNativePath(file->path().text(), native);
    }

    os::Path folder;
    std::unique_ptr<talks::TalksFile> file;
    // Owns the talks; the list below only borrows them, in the form that save takes, so both must
    // be kept in step.
    std::vector<std::unique_ptr<talks::FriendsTalk>> owned;
    std::vector<const talks::Talk*> all;
    std::string native;
};

TalksFixture& fixture()
{
    // Built on the first call and kept until the process ends. The cases call it ahead of their
    // timed loops, so building it is not measured.
    static TalksFixture* made = new TalksFixture;
    return *made;
}

void Load_ours(benchmark::State& state)
{
    TalksFixture& f = fixture();
    size_t talks = 0;
    for (auto _ : state) {
        // The loaded talks are destroyed at the end of each pass, so freeing them is part of the
        // measured time.
        talks::TalksFile::Talks loaded = f.file->load(nullptr);
        talks += loaded.size();
    }
    // Each pass must add 200 talks to the sum. The check counts talks and not the messages inside
    // them.
    if (talks != size_t(state.iterations()) * talkCount)
        state.SkipWithError("the talks did not load whole");
    state.SetItemsProcessed(state.iterations() * talkCount * perTalk);
}

void Save_ours(benchmark::State& state)
{
    TalksFixture& f = fixture();
    // Writes the same unchanged talks each time, so the file holds the same 200 talks for cases
    // that run afterwards.
    for (auto _ : state)
        f.file->save(f.all);
    state.SetItemsProcessed(state.iterations() * talkCount * perTalk);
}

void Crc_pread_zlib(benchmark::State& state)
{
    TalksFixture& f = fixture();
    // Declared outside the loop so that its memory can be reused between passes.
    std::vector<uint8_t> buffer;
    uint32_t crc = 0;
    for (auto _ : state)
        crc ^= benchzlib::preadCrc(f.native, buffer);
    benchmark::DoNotOptimize(crc);
    state.SetItemsProcessed(state.iterations() * talkCount * perTalk);
}

void put32(std::string& out, uint32_t v)
{
    // Lowest byte first: 0x01020304 is appended as 04 03 02 01.
    for (int i = 0; i < 4; ++i)
        out += char(v >> (8 * i));
}

// A Messages answer (type 29) with a page of n records.
std::string pageBody(uint32_t n)
{
    std::string out;
    put32(out, 1);
    put32(out, n);
    for (uint32_t i = 0; i < n; ++i) {
        put32(out, 5000 + i);
        put32(out, 0);
        put32(out, 1700000000 + i);
        out += char(i % 3);
        out += char(i & 1);
        put32(out, 10);
        // The explicit length is needed: built from the literal alone, the string would end at the
        // first zero and be empty.
        out += std::string("\0\0", 2);
        const std::string text = "message number " + std::to_string(i);
        // The length goes into one byte followed by a zero, which is enough for these texts: the
        // longest, with a two-digit number, has 17 characters. A page of 50 comes to 1998 bytes.
        out += char(text.size());
        out += char(0);
        out += text;
        out += char(0);
    }
    return out;
}

// Receives the decoded page from the protocol and merges it item by item, so the message count of
// talk shows whether the whole page arrived.
class MergingHandler : public friends::FriendsResponseHandler {
public:
    void onMessages(uint32_t, const std::vector<friends::MessageItem>& messages) override
    {
        for (const friends::MessageItem& item : messages)
            talk.merge(item.record);
    }
    talks::FriendsTalk talk {talks::TalkKey::ofFriend(42)};
};

void Page_ours(benchmark::State& state)
{
    const std::string body = pageBody(50);
    friends::FriendsProtocol protocol;
    for (auto _ : state) {
        // Made anew on each pass so that the merge starts from an empty talk. It is removed from
        // the protocol before it goes out of scope, because the protocol outlives it.
        MergingHandler handler;
        protocol.addHandler(&handler);
        protocol.parseResponse(reinterpret_cast<const uint8_t*>(body.data()), body.size(), 1, 29);
        protocol.removeHandler(&handler);
        // The ids 5000 to 5049 are all different, so none of the 50 should fall together in the
        // merge.
        if (handler.talk.messages().size() != 50)
            state.SkipWithError("the page did not merge whole");
    }
    state.SetItemsProcessed(state.iterations() * 50);
}

// Plain records of the size of a message item.
struct PlainMessage {
    // The fields add up to 96 bytes without padding, so a page of 50 is a copy of 4800 bytes.
    int64_t id;
    int64_t time;
    uint32_t flags;
    char16_t first[8];
    char16_t text[24];
    int32_t x, y;
    uint32_t peer;
};

void Page_memcpy(benchmark::State& state)
{
    std::vector<PlainMessage> source(50), target(50);
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), source.size() * sizeof source[0]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 50);
}

}

BENCHMARK(Load_ours)->Name("TalksLoad/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(Crc_pread_zlib)->Name("TalksLoad/pread_zlib")->Unit(benchmark::kMicrosecond);
BENCHMARK(Save_ours)->Name("TalksSave/ours")->Unit(benchmark::kMicrosecond);
// The same checksum case is registered a second time, so that the save figure also has a peer
// under its own name; it reads the file and writes nothing.
BENCHMARK(Crc_pread_zlib)->Name("TalksSave/pread_zlib")->Unit(benchmark::kMicrosecond);
BENCHMARK(Page_ours)->Name("HistoryPage/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(Page_memcpy)->Name("HistoryPage/memcpy")->Unit(benchmark::kMicrosecond);
