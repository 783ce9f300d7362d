/*
 * Runs AvatarService against a test HTTP peer and checks the picture files it stores, the requests
 * it sends and the ids it reports. Notices posted by the service wait in PumpedPort until the test
 * thread pumps them to the registered handler; ReadyList records the avatars announced as ready.
 * Downloads that fail are followed through the redraw counter instead, which needs no pumping. A
 * last test packs a picture into a copy of the skin and checks the sizes derived from it.
 * ImageMagick, pngcheck and zip must be installed.
 */
#include "services/AvatarService.h"
#include "services/session/NoticePort.h"

#include "os/io/FileSystem.h"
#include "os/io/Path.h"
#include "os/sys/HostBridge.h"
#include "os/sys/MessageHandler.h"
#include "skin/SkinPackage.h"
#include "skin/SkinStyle.h"
#include "skin/images/ImageCache.h"

#include "os/TempDeviceRoot.h"
#include "services/OnlinePeer.h"
#include "support/Text.h"
#include "support/TimeScale.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

namespace avatardownloadtest {

// Reports a connection that is not cellular, whatever network the test machine has.
class ConnectedBridge : public os::HostBridge {
public:
    bool isNetworkConnected() override { return true; }
    bool isNetworkCellular() override { return false; }
};

// The application thread's queue as the test pumps it.
class PumpedPort : public session::NoticePort {
public:
    // Holds a single handler under a fixed id; a later registration replaces the earlier one.
    int32_t registerHandler(os::MessageHandler* handler) override
    {
        m_handler = handler;
        return 77;
    }
    // Messages still queued after this are dropped by pumpUntil(), which finds no handler. The
    // caller's id is zeroed through the reference.
    void unregisterHandler(int32_t& id) override
    {
        m_handler = nullptr;
        id = 0;
    }
    // Only stores the message and wakes the pump, so the handler runs on the pumping thread and
    // not on the one that posts.
    void postMessage(int32_t id, uintptr_t payload) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_posted.push_back({id, payload});
        m_changed.notify_all();
    }
    // Delivers what was posted; then waits (bounded) for more until done says so.
    template <typename Done>
    bool pumpUntil(Done done)
    {
        // Set once for the whole call: arriving messages do not extend it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60 * test_support::timeScale());
        while (!done()) {
            std::vector<std::pair<int32_t, uintptr_t>> posted;
            {
                std::unique_lock<std::mutex> guard(m_lock);
                // On a timeout with nothing queued, the condition is tested one last time and
                // decides the result.
                if (m_posted.empty() &&
                    !m_changed.wait_until(guard, deadline, [&] { return !m_posted.empty(); }))
                    return done();
                // The batch is taken out under the lock and delivered without it, so a handler may
                // post again without blocking on m_lock.
                posted.swap(m_posted);
            }
            // The handler is looked up for each message, since handling one may unregister it.
            for (auto& [id, payload] : posted)
                if (m_handler)
                    m_handler->onMessage(id, payload);
        }
        return true;
    }

private:
    os::MessageHandler* m_handler = nullptr;
    // Guards m_posted only, not m_handler.
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::pair<int32_t, uintptr_t>> m_posted;
};

// Keeps the ids in the order of their announcement, so tests can check the order as well as the
// count.
struct ReadyList : AvatarListener {
    std::vector<uint32_t> ids;
    void onAvatarReady(uint32_t id) override { ids.push_back(id); }
};

// A file that cannot be opened reads as an empty string.
std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The key is written in hexadecimal and the size in decimal: 0x1a2b and 96 give "1a2b_96.png".
// Without std::dec the size would come out as 60.
std::string hexName(uint32_t key, uint16_t size)
{
    std::stringstream name;
    name << std::hex << key << "_" << std::dec << size << ".png";
    return name.str();
}

class AvatarDownloadTest : public ::testing::Test {
protected:
    AvatarDownloadTest()
    {
        // Installed while the member exists and taken out again in the destructor body, before the
        // members are destroyed.
        os::HostBridge::install(&network);
        folder = root.data("GPS/Avatars");
        redraws = 0;
    }
    ~AvatarDownloadTest() override { os::HostBridge::install(nullptr); }

    // The service gets a pointer to port and a callback that captures the fixture, so it must be
    // gone before the fixture is. The tests hold it in a local variable for that reason.
    std::unique_ptr<AvatarService> makeService()
    {
        AvatarConnections connections;
        connections.port = &port;
        connections.requestRedraw = [this] { ++redraws; };
        const os::Path gps = os::Path::join(os::FileSystem::dataFolder(), u"GPS");
        return std::make_unique<AvatarService>(cache, os::Path::join(gps, u"Avatars"), connections);
    }
    // A PNG of side pixels made by ImageMagick and checked by pngcheck.
    std::string picture(int side, const char* colour)
    {
        // The name holds only the side, so a second picture of the same size replaces the first,
        // whatever its colour.
        const std::string file = peer.dir() + "/" + std::to_string(side) + ".png";
        const std::string command = "convert -size " + std::to_string(side) + "x" + std::to_string(side) + " xc:" +
                                    colour + " 'PNG32:" + file + "' && pngcheck -q '" + file + "' >/dev/null";
        EXPECT_EQ(std::system(command.c_str()), 0);
        return file;
    }
    // Polls the counter without pumping the port, so ready notices stay queued meanwhile. The
    // count is a total since the fixture was built, not since the last call.
    bool waitRedraws(int count)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60 * test_support::timeScale());
        while (redraws.load() < count && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return redraws.load() >= count;
    }

    ConnectedBridge network;
    TempDeviceRoot root;
    OnlinePeer peer;
    ImageCache cache;
    PumpedPort port;
    std::string folder;
    // Atomic so that the callback may count on another thread while the test polls.
    std::atomic<int> redraws {0};
};

TEST_F(AvatarDownloadTest, ThreeSizesOfOneUrlGiveThreeFilesEqualToTheServedPictures)
{
    ASSERT_TRUE(peer.isRunning());
    const std::string small = picture(48, "red");
    const std::string middle = picture(72, "green");
    const std::string large = picture(96, "blue");
    // The route gives its answers in turn, one per request, so the files match only if the
    // requests arrive in the order they were made.
    peer.setRoutes("{\"/avatar\": [{\"body_file\": \"" + small + "\"}, {\"body_file\": \"" + middle +
                   "\"}, {\"body_file\": \"" + large + "\"}]}");
    auto service = makeService();
    ReadyList ready;
    service->addListener(&ready);
    const os::String url = wide(peer.base() + "/avatar?user=5");
    std::vector<int32_t> ids;
    for (uint16_t size : {48, 72, 96})
        ids.push_back(service->download(url, size));
    EXPECT_EQ(ids, (std::vector<int32_t> {1, 2, 3}));
    ASSERT_TRUE(port.pumpUntil([&] { return ready.ids.size() == 3; }));
    EXPECT_EQ(ready.ids, (std::vector<uint32_t> {1, 2, 3}));
    // One key serves all three files: it comes from the URL alone, and the size in the name keeps
    // them apart.
    const uint32_t key = AvatarService::avatarKey(url);
    const std::string served[] = {small, middle, large};
    const uint16_t sizes[] = {48, 72, 96};
    for (int i = 0; i < 3; ++i) {
        const std::string file = folder + "/" + hexName(key, sizes[i]);
        EXPECT_EQ(readAll(file), readAll(served[i])) << file;
        EXPECT_EQ(std::system(("cmp -s '" + file + "' '" + served[i] + "'").c_str()), 0);
    }
    // The service keeps the URL's own query and appends the size and format to it.
    EXPECT_EQ(peer.query("[l['raw_query'] for l in log]"),
              "['user=5&size=48&format=png', 'user=5&size=72&format=png', 'user=5&size=96&format=png']");
    // Present now: -1 and nothing asked.
    EXPECT_EQ(service->download(url, 72), -1);
    EXPECT_EQ(peer.log().size(), 3u);
    // ready is declared after service and so destroyed first; the service must not keep a pointer
    // to it.
    service->removeListener(&ready);
}

TEST_F(AvatarDownloadTest, FailedAnswersLeaveNoFileAndAreAskedAgain)
{
    ASSERT_TRUE(peer.isRunning());
    const std::string png = picture(48, "red");
    std::string big(5 * 1024 * 1024, '\0');
    // Begins with a real PNG and goes on with 5 MB of zeros, so a check of the first bytes alone
    // would accept it.
    std::ofstream(peer.dir() + "/big.bin", std::ios::binary) << readAll(png) << big;
    // Covers a missing file, a body that is no picture, an oversized body with and without its
    // length given, and redirects to other schemes. The second answer of /gone is for the repeat
    // at the end.
    peer.setRoutes("{\"/gone\": [{\"status\": 404}, {\"body_file\": \"" + png + "\"}],"
                   " \"/text\": [{\"body_text\": \"<html>not a picture</html>\"}],"
                   " \"/big\": [{\"body_file\": \"" + peer.dir() + "/big.bin\"}],"
                   " \"/bigchunks\": [{\"body_file\": \"" + peer.dir() + "/big.bin\", \"no_length\": true}],"
                   " \"/tofile\": [{\"status\": 302, \"location\": \"file:///etc/passwd\"}],"
                   " \"/toftp\": [{\"status\": 302, \"location\": \"ftp://127.0.0.1/x.png\"}]}");
    auto service = makeService();
    // Grows by one per download because the redraw counter is not reset in between.
    int expected = 0;
    for (const char* path : {"/gone", "/text", "/big", "/bigchunks", "/tofile", "/toftp"}) {
        SCOPED_TRACE(path);
        // A positive id only says the request was accepted; the failure comes later. 0 means
        // refused at once and -1 that the file is already there.
        EXPECT_GT(service->download(wide(peer.base() + path + "?a=1"), 48), 0);
        ASSERT_TRUE(waitRedraws(++expected));
    }
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        files.push_back(entry.path().filename().string());
    EXPECT_TRUE(files.empty());
    // A failed download removes its partial file, unlike a cancelled one.
    EXPECT_FALSE(std::filesystem::exists(root.data("GPS/avatar.unfinished")));
    // Not fetched at all: other schemes.
    EXPECT_EQ(service->download(u"file:///etc/passwd?x", 48), 0);
    EXPECT_EQ(service->download(u"ftp://127.0.0.1/a?x", 48), 0);
    // The 404 is asked again and arrives.
    const os::String url = wide(peer.base() + "/gone?a=1");
    EXPECT_GT(service->download(url, 48), 0);
    ASSERT_TRUE(waitRedraws(++expected));
    EXPECT_TRUE(std::filesystem::exists(folder + "/" + hexName(AvatarService::avatarKey(url), 48)));
}

TEST_F(AvatarDownloadTest, CancelAllDuringASlowBodyLeavesOnlyTheUnfinishedFile)
{
    ASSERT_TRUE(peer.isRunning());
    const std::string png = picture(48, "red");
    peer.setRoutes("{\"/slow\": [{\"body_file\": \"" + png + "\", \"slow\": 0.2}], \"/fast\": [{\"body_file\": \"" +
                   png + "\"}]}");
    auto service = makeService();
    ReadyList ready;
    service->addListener(&ready);
    EXPECT_GT(service->download(wide(peer.base() + "/slow?a=1"), 48), 0);
    // Waits until the peer has logged the request, so that the cancel meets a transfer under way
    // and not one still queued.
    while (peer.log().empty())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    service->cancelAll();
    // Checked without waiting, so the download must have stopped when cancelAll() returns. The
    // partial file lies beside the avatar folder, which is why that folder can be empty.
    EXPECT_TRUE(std::filesystem::exists(root.data("GPS/avatar.unfinished")));
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    // A later request starts the downloader again.
    const os::String url = wide(peer.base() + "/fast?a=1");
    const int32_t id = service->download(url, 48);
    ASSERT_TRUE(port.pumpUntil([&] { return !ready.ids.empty(); }));
    // Only the second id was announced; the cancelled download gave no notice.
    EXPECT_EQ(ready.ids, (std::vector<uint32_t> {uint32_t(id)}));
    EXPECT_EQ(readAll(folder + "/" + hexName(AvatarService::avatarKey(url), 48)), readAll(png));
    service->removeListener(&ready);
}

}

namespace avatardownloadtest {

// The built-in skin with its "np_avatar_no_online.png" replaced by a 72-pixel square made
// by ImageMagick (zip puts it over the package's own).
TEST_F(AvatarDownloadTest, TheSizeClassesFollowTheSkinsAvatarPicture)
{
    const std::string work = peer.dir() + "/skin";
    // Works on a copy, so the built-in skin stays unchanged for other tests.
    std::filesystem::copy_file(KESTRUN_BUILT_IN_SKIN, root.native("Kestrun.qs2"));
    // The day and the night copy, stored uncompressed as the package keeps its pictures.
    std::string command = "cd '" + work + "'";
    std::string entries;
    // The commands are only collected here and run together below, by which time the loop has
    // created the directories. This folder hides the fixture's member of the same name.
    for (const char* folder : {"480x800x254", "480x800x254/night"}) {
        std::filesystem::create_directories(work + "/" + folder);
        const std::string entry = std::string(folder) + "/np_avatar_no_online.png";
        command += " && convert -size 72x72 xc:gray PNG32:" + entry;
        entries += " " + entry;
    }
    // zip runs inside the work directory, so the relative entry names equal those in the package
    // and replace them.
    command += " && zip -q -0 '" + root.native("Kestrun.qs2") + "'" + entries;
    ASSERT_EQ(std::system(command.c_str()), 0);
    SkinPackage package(&cache);
    // The screen key matches the 480x800x254 folder that received the new picture.
    ASSERT_EQ(package.load(os::Path(wide("\\Kestrun.qs2")), ScreenKey {480, 800, 254}, false), SkinPackage::loaded);
    std::unique_ptr<AvatarService> service = makeService();
    // With a 72-pixel picture, classes 0, 1 and 2 give two thirds, the full size and four thirds
    // of it: 48, 72 and 96. The other two classes tried, 3 and 255, give the picture's own size.
    const uint16_t expected[] = {48, 72, 96, 72, 72};
    const uint8_t classes[] = {0, 1, 2, 3, 255};
    for (size_t i = 0; i < std::size(classes); ++i)
        EXPECT_EQ(service->avatarSize(classes[i]), expected[i]) << int(classes[i]);
    // The file names carry the pixel size.
    EXPECT_EQ(utf8(service->avatarPath(0x1a2b, service->avatarSize(2)).text()).substr(
                  utf8(service->avatarPath(0x1a2b, 96).text()).rfind('\\') + 1),
              "1a2b_96.png");
    // The service goes before the current style is released, so it never outlives the skin it
    // takes its sizes from.
    service.reset();
    SkinStyle::releaseCurrent();
}

}
