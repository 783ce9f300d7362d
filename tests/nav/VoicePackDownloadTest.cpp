/*
 * Runs voice pack downloads against local servers and checks what is left on disk afterwards. A
 * list file gives the catalogue, a scan of the voices folders gives the installed packs, and
 * merging the two gives the entries that can be downloaded. A job reports its end as a message to
 * the application link, which the tests collect and wait for; its payload is 0 on success. The
 * catalogue reports the fetch of its own list the same way, over HTTP or TLS. The last tests call
 * the unpacker directly with odd archives and entry names.
 */
#include "nav/VoicePackCatalogue.h"
#include "nav/VoicePackDownload.h"
#include "nav/VoicePackList.h"

#include "os/TempDeviceRoot.h"
#include "os/TlsTestPeers.h"
#include "os/core/Exception.h"
#include "os/io/CachedFileInputStream.h"
#include "os/net/TlsCertificates.h"
#include "os/sys/ApplicationLink.h"
#include "os/sys/Event.h"
#include "support/PeerProcess.h"
#include "support/RefusingPort.h"
#include "support/TimeScale.h"
#include "support/Tools.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <netinet/in.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>
#include <string>
#include <vector>

namespace voicepackdownloadtest {

namespace fs = std::filesystem;

std::string narrow(const os::String& text)
{
    std::string out;
    for (uint32_t i = 0; i < text.length(); ++i)
        out += char(text.c_str()[i]);
    return out;
}

// The step through uint8_t keeps a char above 0x7F at its byte value; where char is signed, it
// would otherwise widen to 0xFFxx.
os::String wide(const std::string& text)
{
    std::u16string s;
    for (char c : text)
        s += char16_t(uint8_t(c));
    return os::String(s.c_str());
}

os::String devicePath(const std::string& relative)
{
    std::u16string s = u"\\";
    for (char c : relative)
        s += char16_t(c == '/' ? '\\' : c);
    return os::String(s.c_str());
}

// The application thread as the requests see it: the posted messages, in order.
class MessageLog : public os::ApplicationLink {
public:
    // Installs itself for its lifetime, so it has to be alive before a download starts and until
    // the last message has come.
    MessageLog() { os::ApplicationLink::install(this); }
    ~MessageLog() override { os::ApplicationLink::withdraw(this); }

    void postMessage(int32_t id, uintptr_t payload) override
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_messages.push_back({id, payload});
        m_changed.notify_all();
    }
    int32_t beginProgress(const os::String&, const os::String&, uint8_t*) override { return -1; }
    void setProgress(int32_t, int32_t, uint8_t*) override {}
    void setProgressText(int32_t, const os::String&) override {}
    void endProgress(int32_t) override {}

    // Waits for the next message of the id and returns its payload; -100 when none came.
    intptr_t waitFor(int32_t id)
    {
        std::unique_lock<std::mutex> hold(m_lock);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60 * test_support::timeScale());
        while (true) {
            // The search starts after the last message returned, so each one is handed out once
            // and a second wait for the same id needs a new message. Messages of other ids passed
            // on the way are skipped for later waits too.
            for (size_t i = m_seen; i < m_messages.size(); ++i)
                if (m_messages[i].first == id) {
                    m_seen = i + 1;
                    return intptr_t(m_messages[i].second);
                }
            if (m_changed.wait_until(hold, deadline) == std::cv_status::timeout)
                return -100;
        }
    }
    // Looks through the whole log and ignores m_seen, so a message that waitFor has passed still
    // counts, and so does one from an earlier case.
    bool posted(int32_t id)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        for (const auto& message : m_messages)
            if (message.first == id)
                return true;
        return false;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::pair<int32_t, uintptr_t>> m_messages;
    size_t m_seen = 0;
};

// The test content server on loopback, serving one folder.
class ContentServer {
public:
    explicit ContentServer(const std::string& folder)
    {
        m_peer = test_support::startPeerProcess({std::string(KESTRUN_SOURCE_DIR) + "/tests/nav/voice_pack_server.py", folder},
                                                test_support::scaledMs(20000));
    }
    ~ContentServer()
    {
        // Without a started child there is nothing to end, and kill with pid 0 or -1 would signal
        // the whole process group or more. waitpid then reaps the child so that no zombie stays.
        if (m_peer.pid > 0) {
            ::kill(m_peer.pid, SIGTERM);
            ::waitpid(m_peer.pid, nullptr, 0);
        }
    }
    uint16_t port() const { return m_peer.port; }
    std::string url(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(m_peer.port) + path;
    }

private:
    test_support::PeerProcess m_peer;
};

std::set<std::string> filesIn(const std::string& folder)
{
    std::set<std::string> names;
    std::error_code ignored;
    if (fs::is_directory(folder, ignored))
        for (const auto& entry : fs::directory_iterator(folder))
            names.insert(entry.path().filename().string());
    return names;
}

class VoicePackDownloadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(onPath("zip")) << "Info-ZIP is needed";
        root.makeFolder(serverFolder());
        root.makeFolder(root.native("Voices"));
        ASSERT_NE(server.port(), 0) << "the content server did not start";
    }

    std::string serverFolder() const { return root.native("server"); }
    std::string voices(const std::string& name = "") const
    {
        return root.native("Voices") + (name.empty() ? "" : "/" + name);
    }

    // A pack zip made by Info-ZIP from a folder with a subfolder: returns its size.
    uintmax_t makePackZip(const std::string& zipName)
    {
        const std::string source = root.native("pack-source");
        root.writeFile(source + "/vmconfig.cfg", "header { version=\"4\"; }");
        root.writeFile(source + "/samples/Left.spx", std::string(5000, 'L'));
        root.writeFile(source + "/samples/deep/Right.spx", std::string(3000, 'R'));
        const std::string zipPath = serverFolder() + "/" + zipName;
        // Zipping from inside the source folder makes the entry names relative to it, such as
        // samples/deep/Right.spx; the subfolders are there to show that installing drops them.
        EXPECT_EQ(run("cd " + quote(source) + " && zip -q -r " + quote(zipPath) + " ."), 0);
        return fs::file_size(zipPath);
    }

    // The catalogue, list file and installed-pack list for one pack "0419~Anna".
    void offer(const std::string& url, uintmax_t size)
    {
        // The order matters: the list file must exist before load, and merge needs both the scan
        // and the loaded catalogue. Anna is offered as version 4.
        root.writeFile(root.native("vplist.txt"),
                       "0419~Anna\t" + url + "\tspx\t" + std::to_string(size) + "\t4\n");
        catalogue.load(devicePath("vplist.txt"));
        list.scan({devicePath("Voices")}, os::String());
        list.merge(catalogue);
    }

    int32_t annaIndex() const
    {
        VoicePackKey key;
        key.language = 0x419;
        key.name = os::String(u"Anna");
        key.format = VoicePackKey::spxFormat;
        return list.indexOfKey(key);
    }

    // Starts the download of Anna and waits for its end; the handle stays for inspection.
    intptr_t download(os::OwnedPtr<VoicePackDownloadHandle>& handle)
    {
        // EXPECT is used because ASSERT cannot leave a function that returns a value. A result of
        // -100 covers both a job that never started and a message that never came.
        const int32_t index = annaIndex();
        EXPECT_GE(index, 0);
        handle = list.download(uint32_t(index), -41, catalogue, nullptr);
        EXPECT_TRUE(handle);
        return handle ? log.waitFor(-41) : -100;
    }

    // The order of members matters: the server needs root for its folder path, and log is
    // destroyed after catalogue and list, so it outlives the objects whose jobs post to it. The
    // server is given its path before SetUp makes the folder.
    TempDeviceRoot root;
    MessageLog log;
    ContentServer server {root.native("server")};
    VoicePackCatalogue catalogue;
    VoicePackList list;
};

TEST_F(VoicePackDownloadTest, APackInstallsFlatAndReplacesTheOldFolder)
{
    const uintmax_t size = makePackZip("anna.zip");
    root.writeFile(voices("0419~Anna/Old.spx"), "old");
    offer(server.url("/anna.zip"), size);
    ASSERT_GE(annaIndex(), 0);
    EXPECT_TRUE(list.at(uint32_t(annaIndex())).installed);

    os::OwnedPtr<VoicePackDownloadHandle> handle;
    EXPECT_EQ(download(handle), 0);
    EXPECT_FALSE(handle->hasError()) << narrow(handle->errorText());
    uint32_t state = 0, done = 0, total = 0;
    handle->progress(state, done, total);
    // A finished job still reports its last phase with done equal to total, so the test learns of
    // the end from the message and not from the state.
    EXPECT_EQ(state, uint32_t(VoicePackDownload::installing));
    EXPECT_EQ(done, total);
    handle->stop();

    // Files from samples and samples/deep land beside vmconfig.cfg, and Old.spx is gone, so the
    // folder was replaced and not added to. The check of the voices folder below shows that no zip
    // or scratch folder stays beside it.
    EXPECT_EQ(filesIn(voices("0419~Anna")), (std::set<std::string> {"vmconfig.cfg", "Left.spx", "Right.spx"}));
    EXPECT_EQ(root.readFile(voices("0419~Anna/Left.spx")), std::string(5000, 'L'));
    EXPECT_EQ(filesIn(voices()), std::set<std::string> {"0419~Anna"});

    list.markInstalled(uint32_t(annaIndex()));
    EXPECT_EQ(list.at(uint32_t(annaIndex())).version, 4u);
}

TEST_F(VoicePackDownloadTest, AnUpdateRemovesTheOldFolderOfAnotherRootButNeverFollowsALink)
{
    const uintmax_t size = makePackZip("anna.zip");
    const std::string url = server.url("/anna.zip");
    root.writeFile(root.native("vplist.txt"), "0419~Anna\t" + url + "\tspx\t" + std::to_string(size) + "\t4\n");
    catalogue.load(devicePath("vplist.txt"));

    // Installed in the second root's voices folder: the new folder goes to the first.
    root.makeFolder(root.native("Voices"));
    root.writeFile(root.native("Other/Voices/0419~Anna/Old.spx"), "old");
    list.scan({devicePath("Voices"), devicePath("Other/Voices")}, os::String());
    list.merge(catalogue);
    ASSERT_EQ(list.at(uint32_t(annaIndex())).folder, devicePath("Other/Voices/0419~Anna"));
    os::OwnedPtr<VoicePackDownloadHandle> handle;
    EXPECT_EQ(download(handle), 0);
    handle->stop();
    EXPECT_FALSE(fs::exists(root.native("Other/Voices/0419~Anna")));
    EXPECT_EQ(filesIn(voices("0419~Anna")), (std::set<std::string> {"vmconfig.cfg", "Left.spx", "Right.spx"}));

    // The pack folder is a link to a folder elsewhere: the link goes, what it points to stays.
    fs::remove_all(voices("0419~Anna"));
    root.writeFile(root.native("Elsewhere/Keep.spx"), "keep");
    // Keep.spx tells two mistakes apart: it would vanish if removal went through the link, and new
    // files would show up beside it if unpacking did.
    fs::create_directory_symlink(root.native("Elsewhere"), voices("0419~Anna"));
    list.scan({devicePath("Voices")}, os::String());
    list.merge(catalogue);
    ASSERT_GE(annaIndex(), 0);
    EXPECT_EQ(download(handle), 0) << narrow(handle->errorText());
    handle->stop();
    EXPECT_FALSE(fs::is_symlink(voices("0419~Anna")));
    EXPECT_EQ(filesIn(voices("0419~Anna")), (std::set<std::string> {"vmconfig.cfg", "Left.spx", "Right.spx"}));
    EXPECT_EQ(filesIn(root.native("Elsewhere")), std::set<std::string> {"Keep.spx"});
}

TEST_F(VoicePackDownloadTest, FailedDownloadsKeepTheOldPackAndLeaveNoFiles)
{
    const uintmax_t size = makePackZip("anna.zip");
    // A damaged archive of the announced size: its directory is cut off.
    const std::string zip = serverFolder() + "/anna.zip";
    // The last bytes of a zip hold its end record, at least 22 bytes long, by which a reader finds
    // the directory. Zeroing 30 bytes keeps the length, so the announced size still fits and the
    // failure comes from unpacking.
    std::string bytes = root.readFile(zip);
    root.writeFile(serverFolder() + "/cut.zip", bytes.substr(0, bytes.size() - 30) + std::string(30, '\0'));

    struct Case {
        const char* name;
        std::string url;
        // The size written to the list file. Announcing one byte less than the real size is enough
        // to make a good archive fail as too large.
        uintmax_t announced;
        // The payload of the end message: here 2 when the connection is refused, 3 when the reply,
        // the transfer or the unpacking fails.
        intptr_t result;
        const char* error;  // null: any non-empty text
    };
    const test_support::RefusingPort refusing;
    const std::vector<Case> cases = {
        {"404", server.url("/missing/anna.zip"), size, 3, "No Such Pack"},
        {"refused", "http://127.0.0.1:" + std::to_string(refusing.port()) + "/anna.zip", size, 2, nullptr},
        {"cut mid-body", server.url("/reset/anna.zip"), size, 3, nullptr},
        {"more than announced", server.url("/anna.zip"), size - 1, 3, "Voice pack is larger than announced"},
        {"damaged archive", server.url("/cut.zip"), size, 3, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written again before each case, so the checks at the end show that this very failure
        // kept the old pack.
        root.writeFile(voices("0419~Anna/Old.spx"), "old");
        offer(c.url, c.announced);
        os::OwnedPtr<VoicePackDownloadHandle> handle;
        EXPECT_EQ(download(handle), c.result);
        ASSERT_TRUE(handle);
        EXPECT_TRUE(handle->hasError());
        if (c.error) {
            EXPECT_EQ(narrow(handle->errorText()), c.error);
        }
        handle->stop();
        EXPECT_EQ(filesIn(voices()), std::set<std::string> {"0419~Anna"});
        EXPECT_EQ(filesIn(voices("0419~Anna")), std::set<std::string> {"Old.spx"});
    }
}

TEST_F(VoicePackDownloadTest, AStopMidDownloadLeavesNoZipAndNoError)
{
    // Not a zip at all, which does not matter: the job is stopped before it could be unpacked.
    root.writeFile(serverFolder() + "/big.zip", std::string(200000, 'z'));
    root.writeFile(voices("0419~Anna/Old.spx"), "old");
    offer(server.url("/stall/big.zip"), 200000);
    // Not started through download(), which would wait for an end message that this test has to
    // cause itself by stopping.
    os::OwnedPtr<VoicePackDownloadHandle> handle = list.download(uint32_t(annaIndex()), -41, catalogue, nullptr);
    ASSERT_TRUE(handle);
    // The first piece has arrived when the progress counts it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60 * test_support::timeScale());
    uint32_t state = 0, done = 0, total = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        handle->progress(state, done, total);
        if (state == VoicePackDownload::downloading && done > 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(total, 200000u);
    ASSERT_GT(done, 0u);
    handle->stop();
    // A stopped job also posts its end message, with 3 as for a failure, so a waiter is not left
    // hanging.
    EXPECT_EQ(log.waitFor(-41), 3);
    EXPECT_EQ(filesIn(voices()), std::set<std::string> {"0419~Anna"});
    EXPECT_EQ(filesIn(voices("0419~Anna")), std::set<std::string> {"Old.spx"});
}

TEST_F(VoicePackDownloadTest, NoJobWithoutACataloguePackOrWithABadUrl)
{
    root.writeFile(voices("0407~Jan/Left.spx"));
    // The list offers only Anna, so Jan exists as a folder with no catalogue entry to fetch from.
    offer(server.url("/anna.zip"), 10);
    const int32_t jan = list.indexOfFolder(devicePath("Voices/0407~Jan"));
    ASSERT_GE(jan, 0);
    EXPECT_FALSE(list.download(uint32_t(jan), -41, catalogue, nullptr));
    // One past the last index gives no handle instead of a bad access.
    EXPECT_FALSE(list.download(list.count(), -41, catalogue, nullptr));
}

TEST_F(VoicePackDownloadTest, TheCatalogueFetchReplacesTheListOrKeepsIt)
{
    const std::string good = "0419~Anna\thttp://example.org/anna.zip\tspx\t10\t1\n"
                             "0407~Jan\thttp://example.org/jan.zip\tspx\t10\t1\n";
    root.writeFile(serverFolder() + "/voices/v2/vplist.txt", good);
    root.writeFile(serverFolder() + "/bad.txt", "0419~Anna\thttp://example.org/anna.zip\tspx\t10\n");
    root.writeFile(root.native("vplist.txt"), "0419~Old\thttp://example.org/old.zip\tspx\t10\t1\n");

    struct Case {
        const char* name;
        std::string path;
        // The payload of the end message, which covers the transfer and not the text: the
        // malformed list ends with 0 and is still not taken over.
        intptr_t result;
        const char* error;
        bool changed;
    };
    const std::vector<Case> cases = {
        {"404", "/missing/vplist.txt", 3, "No Such Pack", false},
        {"beyond 1 MiB", "/flood", 3, "The voice pack list is too long", false},
        {"malformed", "/bad.txt", 0, "", false},
        {"a fresh list", "/voices/v2/vplist.txt", 0, "", true},
    };
    const std::string before = root.readFile(root.native("vplist.txt"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VoicePackCatalogue fetched;
        // The list already on disk is taken in here, so one old entry is there before the fetch
        // and can be seen to survive a failed one.
        fetched.setSource(devicePath("vplist.txt"), os::Url(wide(server.url(c.path))), nullptr, -42);
        ASSERT_EQ(fetched.count(), c.changed ? 1u : 1u);
        ASSERT_TRUE(fetched.startDownload());
        const intptr_t result = log.waitFor(-42);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(narrow(fetched.downloadError()), c.error);
        // The test stands in for the application thread by passing the message on; only after this
        // call is the count expected to change.
        fetched.onMessage(-42, uintptr_t(result));
        // posted searches the whole log, so the one case that changes the list has to stay last; a
        // later case expecting no change would find its message.
        EXPECT_EQ(log.posted(VoicePackCatalogue::listChangedMessage), c.changed);
        EXPECT_EQ(fetched.count(), c.changed ? 2u : 1u);
        if (!c.changed && c.result != 0) {
            EXPECT_EQ(root.readFile(root.native("vplist.txt")), before);
        }
        EXPECT_FALSE(fs::exists(root.native("vplist.txt.tmp")));
        // The next case must again start from the single old entry, so the file is written back
        // after a transfer that succeeded with a bad list.
        if (std::string(c.name) == "malformed")
            root.writeFile(root.native("vplist.txt"), before);
    }
    EXPECT_EQ(root.readFile(root.native("vplist.txt")), good);
}

TEST(VoicePackCatalogueTlsTest, AnHttpsListIsFetchedOverTlsWithCertificateChecks)
{
    const tlstest::Certificates& certificates = tlstest::Certificates::instance();
    if (!certificates.made())
        GTEST_SKIP() << "openssl could not make the test certificates";
    TempDeviceRoot root;
    MessageLog log;
    // The default CA file is shared by the process: it is saved here and set back at the end for
    // later tests.
    const std::string saved = os::TlsCaChain::defaultFile();
    os::TlsCaChain::setDefaultFile(certificates.path("ca.crt").c_str());
    const std::string list = "0419~Anna\thttps://localhost/anna.zip\tspx\t10\t1\n";
    const std::string folder = root.native("https");
    // The -HTTP mode of openssl sends the file as the complete response, so the status line and
    // headers have to be part of it.
    root.writeFile(folder + "/voices/v2/vplist.txt",
                   "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(list.size()) + "\r\n\r\n" + list);
    struct Case {
        const char* certificate;
        intptr_t result;
        uint32_t entries;
    };
    // Neither a certificate for another host nor a self-signed one may yield a list: both end with
    // 2, as a refused connection does, with no entry and no file.
    const Case cases[] = {{"good.crt", 0, 1}, {"wronghost.crt", 2, 0}, {"selfsigned.crt", 2, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.certificate);
        tlstest::OpensslServer server(
            {"-cert", certificates.path(c.certificate), "-key", certificates.path("server.key"), "-HTTP"}, folder);
        ASSERT_TRUE(server.ready()) << server.log();
        std::error_code ignored;
        // Without this, the list saved by the first case would still be on disk for the next ones
        // and spoil their checks for no entry and no file.
        fs::remove(root.native("vplist.txt"), ignored);
        VoicePackCatalogue catalogue;
        const std::string url = "https://localhost:" + std::to_string(server.port()) + "/voices/v2/vplist.txt";
        catalogue.setSource(devicePath("vplist.txt"), os::Url(wide(url)), nullptr, -43);
        ASSERT_TRUE(catalogue.startDownload());
        const intptr_t result = log.waitFor(-43);
        EXPECT_EQ(result, c.result) << narrow(catalogue.downloadError());
        catalogue.onMessage(-43, uintptr_t(result));
        EXPECT_EQ(catalogue.count(), c.entries);
        EXPECT_EQ(fs::exists(root.native("vplist.txt")), c.result == 0);
    }
    os::TlsCaChain::setDefaultFile(saved.c_str());
}

TEST(VoicePackUnpackTest, OddArchivesAreRefusedBeforeAnythingIsWritten)
{
    TempDeviceRoot root;
    const std::string zips = root.native("zips");
    root.makeFolder(zips);
    ASSERT_EQ(run("python3 " + quote(std::string(KESTRUN_SOURCE_DIR) + "/tests/nav/make_voice_zips.py") + " " +
                  quote(zips)),
              0);
    // Info-ZIP's encryption: no entry of it is extracted.
    root.writeFile(zips + "/Secret.spx", std::string(3000, 's'));
    ASSERT_EQ(run("cd " + quote(zips) + " && zip -q -P secret encrypted.zip Secret.spx"), 0);
    struct Case {
        const char* zip;
        // The files in the pack folder afterwards; empty: refused, the folder untouched.
        std::set<std::string> files;
        const char* error;
    };
    // The longest name whose scratch file ("<name>.tmp") still fits a file name.
    const std::string longest = std::string(247, 'a') + ".spx";
    // A name of 251 characters plus ".tmp" makes 255, the usual limit for a file name; 252 would
    // need 256. Names that differ only in case end as one file, and nested entries lose their
    // folders.
    const std::vector<Case> cases = {
        {"dotdot.zip", {}, "Voice pack unzip failed"},
        {"dotdot_folder.zip", {}, "Voice pack unzip failed"},
        {"dot.zip", {}, "Voice pack unzip failed"},
        {"empty_last.zip", {}, "Voice pack unzip failed"},
        {"control.zip", {}, "Voice pack unzip failed"},
        {"newline.zip", {}, "Voice pack unzip failed"},
        {"long_251.zip", {"Good.spx", longest}, ""},
        {"long_252.zip", {}, "Voice pack unzip failed"},
        {"case_twins.zip", {"Good.spx", "Left.spx"}, ""},
        {"nested.zip", {"Good.spx", "Right.spx"}, ""},
        {"one_too_many.zip", {}, "Voice pack has too many files"},
        {"many.zip", {}, "Voice pack has too many files"},
        {"bomb.zip", {}, "Voice pack is too large"},
        {"encrypted.zip", {}, "Voice pack unzip failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zip);
        const std::string pack = root.native("pack");
        std::error_code ignored;
        // Cleared and made again for each archive, so files from a previous one cannot pass for
        // output of this one.
        fs::remove_all(pack, ignored);
        root.makeFolder(pack);
        os::CachedFileInputStream archive(devicePath(std::string("zips/") + c.zip));
        std::string error;
        uint32_t lastDone = 0, lastTotal = 0;
        try {
            EXPECT_TRUE(VoicePackUnpacker::unpack(archive, os::Path(devicePath("pack")), nullptr,
                                                  [&](uint32_t done, uint32_t total) {
                                                      lastDone = done;
                                                      lastTotal = total;
                                                  }));
        } catch (const os::Exception& e) {
            error = narrow(e.message());
        }
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(filesIn(pack), c.files);
        if (error.empty()) {
            EXPECT_EQ(lastDone, lastTotal);
        }
        if (std::string(c.zip) == "case_twins.zip") {
            // Of two entries whose names differ only in case, the later one's content wins.
            EXPECT_EQ(root.readFile(pack + "/Left.spx"), "second");
        }
        // The pack folder sits directly in the root, so a Good.spx that climbed one level would
        // show up here.
        EXPECT_EQ(filesIn(root.root()).count("Good.spx"), 0u);
    }
}

TEST(VoicePackUnpackTest, LeafNames)
{
    struct Case {
        const char16_t* entry;
        const char16_t* leaf;  // null: refused
    };
    // Both kinds of slash separate, and the last part decides: "a/../.." is refused because its
    // leaf is "..", while an accented letter passes. The control character 0x7F and a lone
    // surrogate, half of a UTF-16 pair, are refused.
    const Case cases[] = {
        {u"Left.spx", u"Left.spx"},
        {u"a/b/Left.spx", u"Left.spx"},
        {u"a\\b\\Left.spx", u"Left.spx"},
        {u"", nullptr},
        {u".", nullptr},
        {u"..", nullptr},
        {u"a/../..", nullptr},
        {u"Left\x7f.spx", nullptr},
        {u"Le\u00e9ft.spx", u"Le\u00e9ft.spx"},
        {u"\xd800.spx", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(narrow(os::String(c.entry)));
        os::String leaf;
        EXPECT_EQ(VoicePackUnpacker::leafName(os::String(c.entry), leaf), c.leaf != nullptr);
        if (c.leaf) {
            EXPECT_EQ(leaf, os::String(c.leaf));
        }
    }
}

}  // namespace voicepackdownloadtest
