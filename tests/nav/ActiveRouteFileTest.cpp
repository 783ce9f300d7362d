/*
 * Tests the stored form of the active route at two levels. The lower level encodes and decodes
 * bodies in memory, comparing them with bytes laid out by hand, and feeds the reader cut and
 * overwritten input. The upper level opens navigation sessions over a temporary device folder,
 * lets them save, and looks at the file, the questions asked and the messages shown. A restart is
 * played by destroying one session and opening another over the same environment. Because a
 * session also saves in its destructor, where a scope ends decides which file contents a check
 * sees.
 */
#include "map/layered/PythonPeer.h"
#include "os/TempDeviceRoot.h"

#include "nav/ActiveRouteFile.h"
#include "nav/NavigationSession.h"
#include "support/NullNavigationEnvironment.h"
#include "os/io/FileSystem.h"
#include "support/Text.h"
#include "support/UnreadableFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace activeroutefiletest {

namespace {

using activeroutefile::ReadResult;
using Bytes = std::vector<uint8_t>;

// Appends the low byte first. Negative coordinates arrive converted to unsigned, so -200 becomes
// 0xFFFFFF38 and is stored as 38 FF FF FF.
void put32(Bytes& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

// Keeps the low 16 bits of the value, low byte first; 0xFFFF gives FF FF.
void put16(Bytes& out, uint32_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

// A file that cannot be opened yields an empty vector rather than an error, so callers that need
// contents check the size first.
Bytes readNative(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The stream is a temporary, so it is flushed and closed when the statement ends and a session
// opened afterwards reads the complete bytes. Opening it this way also cuts off whatever the file
// held before.
void writeNative(const std::string& path, const Bytes& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The application around the session, with a GPS data folder, the two settings and a
// scripted answer to the restore question.
class FileEnvironment : public NullNavigationEnvironment {
public:
    // Without a car the argument is left untouched and false is returned, so a test that keeps
    // hasCar false has to give the session its start with setStartPoint.
    bool carPosition(route::RoadPosition& position) override
    {
        if (!hasCar)
            return false;
        position = car;
        return true;
    }
    gfx::Point viewCentre() override { return {0, 0}; }
    bool gpsRunning() override { return false; }
    void requestRedraw() override {}
    os::Path gpsDataFolder() override { return folder; }
    bool loadActiveRoute() override { return loadSetting; }
    void setLoadActiveRoute(bool on) override { loadSetting = on; }
    // In seconds: the restart tests expect this 7 to reach the restore question as a timeout of
    // 7000 milliseconds.
    uint32_t hideMenuTime() override { return 7; }
    // Keeps the timeout of each question, so the length of the list also tells how often the
    // session asked. The question's text is dropped.
    bool askYesNoWithTimeout(const os::String&, uint32_t milliseconds) override
    {
        asked.push_back(milliseconds);
        return answer;
    }
    void showMessage(const os::String& text) override { messages.push_back(text); }

    bool hasCar = false;
    route::RoadPosition car;
    os::Path folder;
    bool loadSetting = true;
    bool answer = false;
    // Outlives the single session, as do the messages: counts add up over restarts unless a test
    // clears them.
    std::vector<uint32_t> asked;
    std::vector<os::String> messages;
};

// One device folder with its environment, shared by the sessions a test opens in turn. Sessions
// hold on to the environment, so they must be destroyed before this object; declaring them after
// it, or in an inner scope, ensures that.
struct FileSession {
    FileSession()
    {
        // The folder has to exist before the first session saves into it. The same place is named
        // twice, as a device path for the session and as a native path for the checks.
        environment.folder = os::Path(os::FileSystem::dataFolder(), u"GPS Tracks and Waypoints");
        os::FileSystem::createDirectory(environment.folder, true);
        native = root.data("GPS Tracks and Waypoints/DataRoute.01.bin");
        older = root.data("GPS Tracks and Waypoints/DataRoute.bin");
    }
    // Builds a session whose route calculation is answered through onRouteCalculated without a
    // thread to wait for, which is why tests can check hasActiveRoute directly after goTo.
    std::unique_ptr<NavigationSession> open()
    {
        auto session = std::make_unique<NavigationSession>(environment);
        NavigationSession* s = session.get();
        // The callback keeps a plain pointer to the session. It stays valid when the unique_ptr is
        // returned, since moving the pointer does not move the session itself.
        session->setWorker(os::OwnedPtr<RouteWorker>(new ImmediateRouteWorker(
            nullptr, [s](os::OwnedPtr<RouteJob> job) { s->onRouteCalculated(std::move(job)); })));
        return session;
    }
    // Strips the four-byte tag in front and the four-byte check behind. A file under 8 bytes
    // cannot hold both and gives an empty body, which also keeps the iterators from crossing.
    Bytes body() const
    {
        const Bytes file = readNative(native);
        if (file.size() < 8)
            return {};
        return Bytes(file.begin() + 4, file.end() - 4);
    }

    // Declared before the environment, so the device folder is set up first and removed last.
    TempDeviceRoot root;
    FileEnvironment environment;
    std::string native;
    std::string older;
};

// Leaves the flag, the code and the shape points at their defaults; in a body the first two then
// appear as 0 and 0xFFFF.
route::RoadPosition named(int32_t x, int32_t y, const char16_t* name)
{
    route::RoadPosition p = route::RoadPosition::at({x, y});
    p.name = name;
    return p;
}

// The body of a two-leg route from S (-100, 50) through A (10, -20) with one shape point
// (1, -1) to B (300000, 7) with flag 3 and code 9, by hand.
Bytes twoLegBody()
{
    // Tag letter, version, then H = 2 counting the header bytes that follow it, E = 0 extra bytes
    // and T = 0 texts. These five bytes alone make up a body without a route.
    Bytes b = {'R', '4', 2, 0, 0};
    // The start counts as a record, so two legs give 3.
    put32(b, 3);
    // The start record has the lowest flag bit set as well, 0x13 against the 0x12 of the two route
    // points.
    b.push_back(0x13);
    // Coordinates are stored doubled: x = -100 is written as -200 and y = 50 as 100.
    put32(b, uint32_t(-200));
    put32(b, 100);
    // The number of shape points comes next, then the name's length in 16-bit units and the name
    // itself, with no terminator.
    put32(b, 0);
    put32(b, 1);
    put16(b, 'S');
    put16(b, 0);
    put16(b, 0xFFFF);
    b.push_back(0x12);
    put32(b, 20);
    put32(b, uint32_t(-40));
    // One shape point, doubled like the position: (1, -1) becomes 2 and -2. It stands between the
    // count and the name.
    put32(b, 1);
    put32(b, 2);
    put32(b, uint32_t(-2));
    put32(b, 1);
    put16(b, 'A');
    put16(b, 0);
    put16(b, 0xFFFF);
    b.push_back(0x12);
    put32(b, 600000);
    put32(b, 14);
    put32(b, 0);
    // An empty name is a zero length with nothing behind it, so flag and code follow at once.
    put32(b, 0);
    put16(b, 3);
    put16(b, 9);
    return b;
}

}  // namespace

// Comparing with the hand-made bytes first keeps the round trip honest: a writer and a reader
// sharing the same mistake would still agree with each other.
TEST(ActiveRouteFileTest, BodiesEqualHandCheckedBytesAndReadBack)
{
    route::RoadPosition a = named(10, -20, u"A");
    a.candidates = {{1, -1}};
    route::RoadPosition b = named(300000, 7, u"");
    b.first = 3;
    b.second = 9;
    const route::RoadPosition s = named(-100, 50, u"S");
    const Bytes body = activeroutefile::writeBody(&s, {a, b});
    EXPECT_EQ(body, twoLegBody());
    // With no start and no points the record count is left out too, so the body ends after the
    // header.
    EXPECT_EQ(activeroutefile::writeBody(nullptr, {}), (Bytes{'R', '4', 2, 0, 0}));

    RouteFileEntry entry;
    ASSERT_EQ(activeroutefile::readBody(body.data(), body.size(), entry), ReadResult::route);
    // The start comes back as the first point, which puts A at index 1 and B at index 2.
    ASSERT_EQ(entry.points.size(), 3u);
    EXPECT_EQ(entry.points[0].point.x, -100);
    EXPECT_EQ(entry.points[0].point.y, 50);
    EXPECT_EQ(entry.points[1].point.y, -20);
    EXPECT_EQ(entry.points[1].candidates, (std::vector<gfx::Point>{{1, -1}}));
    EXPECT_EQ(entry.points[1].name, os::String(u"A"));
    EXPECT_EQ(entry.points[2].point.x, 300000);
    EXPECT_EQ(entry.points[2].first, 3);
    EXPECT_EQ(entry.points[2].second, 9);
    EXPECT_FALSE(entry.line);
}

// Older versions and longer headers, as other writers made them.
TEST(ActiveRouteFileTest, OlderVersionsAndLongerHeadersAreRead)
{
    // One body layout: headerRest is H, extra is E, and value is the 16-bit word V that is present
    // when recordFlags contains 0x04.
    struct Case {
        char version;
        uint8_t headerRest, extra;
        uint8_t recordFlags;
        uint16_t value;
    };
    const Case cases[] = {
        {'1', 2, 0, 0x12, 0}, {'2', 2, 0, 0x12, 0}, {'3', 2, 0, 0x12, 0}, {'4', 5, 4, 0x12, 0},
        // A record with V = 0x40: its extra byte follows the 0x40 word, not V.
        {'3', 2, 0, 0x12 | 0x04 | 0x40, 0x0040},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.version << " H=" << int(c.headerRest));
        const int version = c.version - '0';
        Bytes b = {'R', uint8_t(c.version), c.headerRest, c.extra, 1};
        // E and T are already two of the H bytes, hence the start at 2: H = 5 adds three filler
        // bytes. The E extra bytes follow after them, and the reader has to skip both groups to
        // find the text.
        for (int i = 2; i < c.headerRest; ++i)
            b.push_back(0xEE);
        for (int i = 0; i < c.extra; ++i)
            b.push_back(0xDD);
        // The single text announced by T = 1: its length 2, then its two characters. The record
        // count comes after it.
        put32(b, 2);
        put16(b, 'T');
        put16(b, 'x');
        put32(b, 2);
        for (int r = 0; r < 2; ++r) {
            b.push_back(c.recordFlags);
            // The records hold x = -6 and x = -12, which halve to -3 and -6; the check on the
            // second point therefore also shows that the first record was left at the right byte.
            put32(b, uint32_t(-6 * (r + 1)));
            put32(b, 8);
            // Version 1 records have no shape points, not even a count. From version 2 on this is
            // one point, stored as 4 and 4 for (2, 2).
            if (version >= 2) {
                put32(b, 1);
                put32(b, 4);
                put32(b, 4);
            }
            if (c.recordFlags & 0x04)
                put16(b, c.value);
            put32(b, 1);
            put16(b, 'N');
            // Two different 0x40 bits meet here: the one in the record flags announces this
            // four-byte word, the one in V announces the single byte after it. Mixing them up
            // would shift the following record.
            if (c.recordFlags & 0x40)
                put32(b, 0xABCDEF01);
            if (c.value & 0x42)
                b.push_back(0x77);
            if (version >= 4) {
                put16(b, 1);
                put16(b, 2);
            }
        }
        RouteFileEntry entry;
        ASSERT_EQ(activeroutefile::readBody(b.data(), b.size(), entry), ReadResult::route);
        EXPECT_EQ(entry.texts[0], os::String(u"Tx"));
        ASSERT_EQ(entry.points.size(), 2u);
        EXPECT_EQ(entry.points[1].point.x, -6);
        EXPECT_EQ(entry.points[1].name, os::String(u"N"));
        EXPECT_EQ(entry.points[1].candidates.size(), version >= 2 ? 1u : 0u);
        // Flag and code exist from version 4 on; older records fall back to 0 and 0xFFFF.
        EXPECT_EQ(entry.points[1].first, version >= 4 ? 1 : 0);
        EXPECT_EQ(entry.points[1].second, version >= 4 ? 2 : 0xFFFF);
    }
}

TEST(ActiveRouteFileTest, DamagedBodiesAreRefusedWithoutOverrun)
{
    const Bytes good = twoLegBody();
    // Reused for each read, so a refused body leaves nothing behind that could change the next
    // result.
    RouteFileEntry entry;
    // Cut at every offset: never read past the end; only a cut at the header's end is a
    // body without a route.
    for (size_t cut = 0; cut < good.size(); ++cut) {
        // An exact copy of the prefix, so that its size is the true end of the data. At cut 0 it
        // is an empty vector, whose data pointer may be null.
        const Bytes part(good.begin(), good.begin() + std::ptrdiff_t(cut));
        const ReadResult result = activeroutefile::readBody(part.data(), part.size(), entry);
        // Five bytes are a complete header with no texts and no record count. From six bytes on a
        // count has begun, and a part of it is damage, not an absent route.
        EXPECT_EQ(result, cut == 5 ? ReadResult::noRoute : ReadResult::damaged) << "cut at " << cut;
    }
    struct Case {
        const char* what;
        size_t offset;
        Bytes bytes;
    };
    // Offsets into the 84 bytes of twoLegBody. The first name's length is at 22: 5 header bytes, 4
    // of count, 1 of flags, 8 of position and 4 of shape count. The second record starts at 32,
    // and its shape count at 41 follows 1 byte of flags and 8 of position.
    const Case cases[] = {
        {"version 0", 1, {'0'}},
        {"version 5", 1, {'5'}},
        {"tag", 0, {'Q'}},
        {"H past the body", 2, {0xFF}},
        {"E past the body", 3, {0xFF}},
        {"T past the body", 4, {0xFF}},
        {"N past the body", 5, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"text length 0xFFFFFFFF", 22, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"S 0xFFFFFFFF", 41, {0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const Case& c : cases) {
        Bytes bad = good;
        // Overwrites in place, so the size stays the same and the refusal comes from the changed
        // field alone.
        std::copy(c.bytes.begin(), c.bytes.end(), bad.begin() + std::ptrdiff_t(c.offset));
        EXPECT_EQ(activeroutefile::readBody(bad.data(), bad.size(), entry), ReadResult::damaged) << c.what;
    }
}

TEST(ActiveRouteFileTest, TheSessionSavesItsRouteAndAnEmptyFileWithoutOne)
{
    if (!layertest::hasPythonModule("zlib"))
        GTEST_SKIP() << "python3 is needed";
    FileSession f;
    {
        std::unique_ptr<NavigationSession> session = f.open();
        f.environment.hasCar = true;
        f.environment.car = named(-100, 50, u"S");
        session->goTo(named(10, -20, u"A"));
        ASSERT_TRUE(session->hasActiveRoute());
        session->appendPoint(named(300000, 7, u"B"));
        ASSERT_EQ(session->routeLegCount(), 2u);
        // Read while the session is still open, which shows that goTo and appendPoint save by
        // themselves and do not leave it to the destructor.
        const Bytes body = f.body();
        ASSERT_GT(body.size(), 5u);
        RouteFileEntry entry;
        ASSERT_EQ(activeroutefile::readBody(body.data(), body.size(), entry), ReadResult::route);
        // The car's position was written as the start, in front of the two targets.
        ASSERT_EQ(entry.points.size(), 3u);
        EXPECT_EQ(entry.points[0].point.x, -100);
        EXPECT_EQ(entry.points[2].name, os::String(u"B"));

        // The tag, the body and zlib's CRC-32 (the complemented register) of the tag and body.
        const Bytes file = readNative(f.native);
        EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "CRC2");
        // The script gets the path of a small file holding the route file's name, hence the nested
        // open. It prints the stored check and the computed one; both fit in 32 bits, which a
        // double holds exactly.
        const std::vector<double> peer = layertest::runPython(R"(
import sys, zlib
data = open(open(sys.argv[1]).read().strip(), 'rb').read()
print(int.from_bytes(data[-4:], 'little'), zlib.crc32(data[:-4]))
)", f.native);
        ASSERT_EQ(peer.size(), 2u);
        EXPECT_EQ(uint32_t(peer[0]), uint32_t(peer[1]));

        // Clearing saves as well: the file is not deleted but replaced by one with the bare
        // five-byte body.
        EXPECT_TRUE(session->clearRoute());
        EXPECT_EQ(f.body(), (Bytes{'R', '4', 2, 0, 0}));
    }
    // At the next start a file without a route asks nothing.
    std::unique_ptr<NavigationSession> next = f.open();
    next->restoreActiveRoute();
    EXPECT_TRUE(f.environment.asked.empty());
    EXPECT_TRUE(f.environment.messages.empty());
}

// A damaged file is kept as ".bad" before anything replaces it; one that cannot be read (or
// a folder in its place) is told as such and never saved over.
TEST(ActiveRouteFileTest, ADamagedOrUnreadableFileIsToldAndKept)
{
    for (const char* how : {"cut", "unreadable", "folder"}) {
        SCOPED_TRACE(how);
        // A new device folder for each kind of damage, so that no file or message carries over.
        FileSession f;
        {
            std::unique_ptr<NavigationSession> session = f.open();
            session->setStartPoint(named(0, 0, u"Home"), true);
            session->goTo(named(50000, 0, u"Work"));
        }
        // The scope above has ended, so these are the bytes after the destructor's save.
        Bytes bytes = readNative(f.native);
        const std::string kind(how);
        if (kind == "cut") {
            bytes.resize(bytes.size() / 2);
            std::ofstream(f.native, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(bytes.data()),
                                                                               std::streamsize(bytes.size()));
        } else if (kind == "folder") {
            std::filesystem::remove(f.native);
            std::filesystem::create_directory(f.native);
        }
        {
            // In the other two cases the lock goes to a neighbouring name and leaves the route
            // file alone. It is declared before the session and so released after it: the
            // session's last save still meets the unreadable file.
            UnreadableFile locked(kind == "unreadable" ? f.native : f.native + ".elsewhere");
            std::unique_ptr<NavigationSession> session = f.open();
            session->restoreActiveRoute();
            // A new route makes the session want to save, which is the moment the old contents
            // could be lost.
            session->goTo(named(70000, 0, u"Elsewhere"));
        }
        // One message in total, although a restore, a new route and a shutdown all touched the
        // file.
        ASSERT_EQ(f.environment.messages.size(), 1u);
        const std::string message = utf8(f.environment.messages[0]);
        if (kind == "cut") {
            EXPECT_NE(message.find("DataRoute.01.bin (with a route) is damaged."), std::string::npos) << message;
            EXPECT_EQ(readNative(f.native + ".bad"), bytes);
        } else {
            EXPECT_NE(message.find("DataRoute.01.bin cannot be read ("), std::string::npos) << message;
            if (kind == "folder")
                EXPECT_TRUE(std::filesystem::is_directory(f.native));
            else
                EXPECT_EQ(readNative(f.native), bytes);
        }
    }
}

TEST(ActiveRouteFileTest, ARestartAsksAndRebuildsOrForgetsTheRoute)
{
    // One FileSession across both restarts, so the second one finds the file the first one left.
    FileSession f;
    {
        std::unique_ptr<NavigationSession> session = f.open();
        session->setStartPoint(named(0, 0, u"Home"), true);
        session->goTo(named(50000, 0, u"Work"));
        session->appendPoint(named(50000, 50000, u"Shop"));
    }
    // The destructor saved the route; the first restart answers yes.
    f.environment.answer = true;
    {
        std::unique_ptr<NavigationSession> session = f.open();
        session->restoreActiveRoute();
        EXPECT_EQ(f.environment.asked, (std::vector<uint32_t>{7000}));
        ASSERT_TRUE(session->hasActiveRoute());
        std::vector<os::String> names;
        // The walk yields the targets and not the start, which is asked for separately below.
        for (auto p = session->routePoints(0); route::isValid(p); p->next())
            names.push_back(p->current()->name);
        EXPECT_EQ(names, (std::vector<os::String>{u"Work", u"Shop"}));
        route::RoadPosition start;
        EXPECT_TRUE(session->startPoint(start));
        EXPECT_EQ(start.name, os::String(u"Home"));
    }
    // The second answers no (or times out): the file is rewritten without a route.
    f.environment.answer = false;
    // With the setting off restoreActiveRoute asks nothing, so the count stays at the 1 of the
    // first restart. The route is dropped, and the setting is expected to be on again afterwards.
    f.environment.loadSetting = false;
    {
        std::unique_ptr<NavigationSession> session = f.open();
        session->restoreActiveRoute();
        EXPECT_EQ(f.environment.asked.size(), 1u) << "LoadActiveRoute off: no question";
        EXPECT_FALSE(session->hasActiveRoute());
        EXPECT_EQ(f.body(), (Bytes{'R', '4', 2, 0, 0}));
        EXPECT_TRUE(f.environment.loadSetting);
    }
}

TEST(ActiveRouteFileTest, TheOlderNameIsOnlyReadAndDamagedFilesStayInPlace)
{
    FileSession f;
    route::RoadPosition a = named(10, -20, u"A");
    const route::RoadPosition s = named(-100, 50, u"S");
    const Bytes body = activeroutefile::writeBody(&s, {a});
    // Written directly under the older name, with nothing under the current one, so the restore
    // has to fall back to it.
    activeroutefile::writeFile(os::Path(f.environment.folder, u"DataRoute.bin"), body);
    const Bytes olderBytes = readNative(f.older);
    f.environment.answer = true;
    {
        std::unique_ptr<NavigationSession> session = f.open();
        session->restoreActiveRoute();
        ASSERT_TRUE(session->hasActiveRoute());
        // Two points, the start and A, make one leg.
        EXPECT_EQ(session->routeLegCount(), 1u);
    }
    // Compared after the session has gone, so its closing save is covered: that save went to the
    // current name.
    EXPECT_EQ(readNative(f.older), olderBytes) << "the older file is never written";
    EXPECT_TRUE(os::FileSystem::isFile(os::Path(f.environment.folder, u"DataRoute.01.bin")));

    // A bad check, an untagged file and a damaged body: the message, the file untouched,
    // no question.
    Bytes file = readNative(f.native);
    std::vector<Bytes> damaged;
    Bytes badCrc = file;
    // Flips one bit of the stored check and leaves the body intact.
    badCrc.back() ^= 1;
    damaged.push_back(badCrc);
    // The bare body, without tag and check.
    damaged.push_back(Bytes(file.begin() + 4, file.end() - 4));
    // The tag, a five-byte body of version 5, and four bytes in the place of the check.
    damaged.push_back(Bytes{'C', 'R', 'C', '2', 'R', '5', 2, 0, 0, 0, 0, 0, 0});
    for (const Bytes& bytes : damaged) {
        writeNative(f.native, bytes);
        // The environment is shared by the rounds, so the lists are emptied to count this round
        // alone.
        f.environment.asked.clear();
        f.environment.messages.clear();
        std::unique_ptr<NavigationSession> session = f.open();
        session->restoreActiveRoute();
        EXPECT_EQ(f.environment.messages.size(), 1u);
        EXPECT_TRUE(f.environment.asked.empty());
        EXPECT_FALSE(session->hasActiveRoute());
        // Has to come before the reset below, since the destructor's save replaces the file.
        EXPECT_EQ(readNative(f.native), bytes);
        session.reset();
        // The empty session's destructor rewrites the file (no route) as at every shut-down.
    }
}

}  // namespace activeroutefiletest

namespace activeroutefiletest {

// A save that cannot write (here the temporary file's place is taken by a folder, as a
// full storage would refuse it) keeps the old file and is reported once, until a save
// succeeds again.
TEST(ActiveRouteFileTest, AFailedSaveKeepsTheOldFileAndIsReportedOnce)
{
    FileSession f;
    std::unique_ptr<NavigationSession> session = f.open();
    f.environment.hasCar = true;
    f.environment.car = named(0, 0, u"S");
    session->goTo(named(10000, 0, u"A"));
    const Bytes saved = readNative(f.native);
    // 13 bytes is the size of a file without a route: 4 of tag, 5 of body and 4 of check. Anything
    // longer holds records.
    ASSERT_GT(saved.size(), 13u);
    const std::string blocker = f.native + ".tmp";
    f.root.makeFolder(blocker);
    // Two changes in a row, each with a save that cannot go through, have to give a single
    // message.
    session->clearRoute();
    session->goTo(named(20000, 0, u"B"));
    EXPECT_EQ(readNative(f.native), saved);
    EXPECT_EQ(f.environment.messages.size(), 1u);
    std::filesystem::remove_all(blocker);
    // With the folder gone this save succeeds, which also arms the report again for the next
    // failure.
    session->goTo(named(30000, 0, u"C"));
    RouteFileEntry entry;
    ASSERT_EQ(activeroutefile::readFile(os::Path(f.environment.folder, u"DataRoute.01.bin"), entry), ReadResult::route);
    EXPECT_EQ(entry.points.back().name, os::String(u"C"));
    f.root.makeFolder(blocker);
    session->clearRoute();
    EXPECT_EQ(f.environment.messages.size(), 2u) << "reported again after a success";
    // Cleared before the session ends, because its destructor saves once more.
    std::filesystem::remove_all(blocker);
}


// Writes the route file of the JSON spec with the fixture writer in tools/.
bool writeWithFixtureWriter(const std::string& spec, const std::string& out)
{
    const std::string specPath = out + ".json";
    std::ofstream(specPath) << spec;
    const std::string command =
        "/usr/bin/python3 '" KESTRUN_SOURCE_DIR "/tools/make_route_file.py' '" + specPath + "' '" + out + "'";
    const bool ok = std::system(command.c_str()) == 0;
    std::filesystem::remove(specPath);
    return ok;
}

// Names of the targets in route order, without the start.
std::vector<os::String> targetNames(const NavigationSession& session)
{
    std::vector<os::String> names;
    for (auto p = session.routePoints(0); route::isValid(p); p->next())
        names.push_back(p->current()->name);
    return names;
}

// Files of the older versions and of longer headers, as the fixture writer makes them, are
// restored through the session: the first record is the start, the others the route
// points; a record without a point stands where the one before it stood; shape points come
// with version 2; a single point starts no calculation; a bad check is refused.
TEST(ActiveRouteFileTest, FixtureWriterFilesAreRestored)
{
    if (!layertest::hasPythonModule("zlib"))
        GTEST_SKIP() << "python3 is needed";
    // A fragment without outer braces, so that it can be joined to different headers below. The
    // value 64 is 0x40, the V that brings an extra byte with it.
    const std::string records = R"("records": [
        {"x": -100, "y": 50, "name": "S"},
        {"x": 40000, "y": -20, "name": "A", "shape": [[40001, -21], [40002, -22]], "value": 64},
        {"point": false, "name": "A again"},
        {"x": 300000, "y": 7, "name": "B", "flag": 3, "code": 9}])";
    struct Case {
        int version;
        int header, extra;
    } cases[] = {{1, 5, 4}, {2, 5, 4}, {3, 5, 4}, {4, 2, 0}, {3, 2, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << c.version << " H=" << c.header << " E=" << c.extra);
        FileSession f;
        f.environment.answer = true;
        ASSERT_TRUE(writeWithFixtureWriter("{\"version\": " + std::to_string(c.version) + ", \"header\": " +
                std::to_string(c.header) + ", \"extra\": " + std::to_string(c.extra) +
                ", \"texts\": [\"Trip\", \"x\"], " + records + "}",
            f.native));
        RouteFileEntry entry;
        ASSERT_EQ(activeroutefile::readFile(os::Path(f.environment.folder, u"DataRoute.01.bin"), entry),
            ReadResult::route);
        EXPECT_EQ(entry.texts[0], os::String(u"Trip"));
        ASSERT_EQ(entry.points.size(), 4u);
        // The repeated position is that of A, the record just before.
        EXPECT_EQ(entry.points[2].point.x, 40000) << "no point: the one before";
        EXPECT_EQ(entry.points[2].candidates.size(), 0u) << "the shape is not carried over";
        EXPECT_EQ(entry.points[1].candidates.size(), c.version >= 2 ? 2u : 0u);
        if (c.version >= 2) {
            EXPECT_EQ(entry.points[1].candidates[1], (gfx::Point{40002, -22}));
        }
        EXPECT_EQ(entry.points[3].first, c.version >= 4 ? 3 : 0);
        EXPECT_EQ(entry.points[3].second, c.version >= 4 ? 9 : 0xFFFF);

        std::unique_ptr<NavigationSession> session = f.open();
        session->restoreActiveRoute();
        EXPECT_EQ(f.environment.asked, (std::vector<uint32_t>{7000}));
        ASSERT_TRUE(session->hasActiveRoute());
        // The record without a point is still a target of its own, with its own name.
        EXPECT_EQ(targetNames(*session), (std::vector<os::String>{u"A", u"A again", u"B"}));
        route::RoadPosition start;
        ASSERT_TRUE(session->startPoint(start));
        EXPECT_EQ(start.name, os::String(u"S"));
        EXPECT_EQ(start.point.x, -100);
    }

    // One point: asked, nothing calculated.
    {
        FileSession one;
        one.environment.answer = true;
        ASSERT_TRUE(
            writeWithFixtureWriter(R"({"version": 4, "records": [{"x": 5, "y": 6, "name": "S"}]})", one.native));
        std::unique_ptr<NavigationSession> session = one.open();
        session->restoreActiveRoute();
        EXPECT_EQ(one.environment.asked.size(), 1u);
        EXPECT_FALSE(session->hasActiveRoute());
        // A lone record is just a start with no target, so no leg can be formed.
        EXPECT_EQ(session->state(), NavigationSession::notFollowing);
    }
    // A bad check: the message, no question, the file as it was.
    FileSession bad;
    bad.environment.answer = true;
    ASSERT_TRUE(writeWithFixtureWriter("{\"version\": 3, \"crc\": false, " + records + "}", bad.native));
    const Bytes badBytes = readNative(bad.native);
    std::unique_ptr<NavigationSession> session = bad.open();
    session->restoreActiveRoute();
    EXPECT_TRUE(bad.environment.asked.empty());
    EXPECT_EQ(bad.environment.messages.size(), 1u);
    EXPECT_FALSE(session->hasActiveRoute());
    // Checked while the session is alive; its destructor saves too.
    EXPECT_EQ(readNative(bad.native), badBytes);
}

// With both names present the current one is read and the older one left alone.
TEST(ActiveRouteFileTest, BothNamesPresentTheCurrentOneIsRead)
{
    FileSession f;
    f.environment.answer = true;
    const route::RoadPosition s = named(-100, 50, u"S");
    // The two files hold different targets, so the names read back tell which file was used.
    activeroutefile::writeFile(
        os::Path(f.environment.folder, u"DataRoute.bin"), activeroutefile::writeBody(&s, {named(9000, 0, u"Old")}));
    activeroutefile::writeFile(os::Path(f.environment.folder, u"DataRoute.01.bin"),
        activeroutefile::writeBody(&s, {named(7000, 0, u"New"), named(7000, 7000, u"Newer")}));
    const Bytes olderBytes = readNative(f.older);
    std::unique_ptr<NavigationSession> session = f.open();
    session->restoreActiveRoute();
    EXPECT_EQ(f.environment.asked.size(), 1u);
    EXPECT_EQ(targetNames(*session), (std::vector<os::String>{u"New", u"Newer"}));
    // Ends the session first, so that its closing save is part of what the older file must
    // survive.
    session.reset();
    EXPECT_EQ(readNative(f.older), olderBytes);
}

// A route point with 100,000 shape points is written and read back whole; a body that
// declares them without holding them is damaged.
TEST(ActiveRouteFileTest, AHundredThousandShapePoints)
{
    const route::RoadPosition s = named(1, 2, u"S");
    route::RoadPosition big = named(-5000, 6000, u"Big");
    // Each shape point takes 8 bytes, about 800,000 in all. The last one has i = 99999.
    for (int32_t i = 0; i < 100000; ++i)
        big.candidates.push_back({-i, i});
    const Bytes body = activeroutefile::writeBody(&s, {big});
    RouteFileEntry entry;
    ASSERT_EQ(activeroutefile::readBody(body.data(), body.size(), entry), ReadResult::route);
    ASSERT_EQ(entry.points.size(), 2u);
    ASSERT_EQ(entry.points[1].candidates.size(), 100000u);
    EXPECT_EQ(entry.points[1].candidates.back(), (gfx::Point{-99999, 99999}));
    // Half the body still contains the full count of 100,000 but only about 50,000 points, so the
    // reader must compare the count with the bytes left.
    const Bytes cut(body.begin(), body.begin() + std::ptrdiff_t(body.size() / 2));
    EXPECT_EQ(activeroutefile::readBody(cut.data(), cut.size(), entry), ReadResult::damaged);
}

}  // namespace activeroutefiletest
