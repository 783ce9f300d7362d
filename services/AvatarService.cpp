/*
 * Fetches pictures over HTTP into a folder on one background thread and tells listeners when each
 * has arrived. download() does not wait for the network: it finds the file present, or queues an
 * entry and starts the thread if needed. The thread takes entries through takeNext(), writes each
 * body to a working file, moves it to its final name and reports through onDownloadFinished().
 * Callers and thread share the queue under m_queueLock.
 */
#include "services/AvatarService.h"

#include "services/clients/CountingSocketConnector.h"
#include "services/friends/FriendsNotices.h"

#include "gfx/Canvas.h"
#include "os/core/Exception.h"
#include "os/io/Crc32.h"
#include "os/io/FileOutputStream.h"
#include "os/io/FileSystem.h"
#include "os/net/HttpClient.h"
#include "os/net/HttpRequest.h"
#include "os/net/HttpResponse.h"
#include "os/net/Url.h"
#include "os/sys/WorkerThread.h"
#include "skin/images/ImageCache.h"
#include "skin/images/ImageNameRegistry.h"

#include <cstring>
#include <vector>

namespace {

constexpr uint32_t avatarIdleWaitMs = 1000;
constexpr uint32_t avatarCopyBlock = 4096;
const uint8_t avatarPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Only web addresses are fetched: the friends server's URLs are not trusted to name files.
bool isWebAddress(const os::String& url)
{
    auto startsWith = [&](const char16_t* prefix) {
        const uint32_t n = uint32_t(std::char_traits<char16_t>::length(prefix));
        if (url.length() < n)
            return false;
        for (uint32_t i = 0; i < n; ++i) {
            char16_t c = url.c_str()[i];
            if (c >= u'A' && c <= u'Z')
                c = char16_t(c - u'A' + u'a');
            if (c != prefix[i])
                return false;
        }
        return true;
    };
    return startsWith(u"http://") || startsWith(u"https://");
}

}  // namespace

// Fetches the queued pictures one after the other until it is stopped.
class AvatarDownloader : public os::WorkerThread {
public:
    explicit AvatarDownloader(AvatarService& service)
        : m_service(service)
    {
    }
    // The thread is stopped here, while this object is still whole, because run() uses m_service.
    ~AvatarDownloader() override { stop(); }
    bool isRunning() const { return isActive(); }

protected:
    void run() override
    {
        clients::TrafficConnector connector(false, m_service.m_connections.counter, m_service.m_connections.prompt);
        os::HttpClient client(&connector, &stopEvent());
        while (!isStopRequested()) {
            AvatarDownload download;
            if (!m_service.takeNext(download)) {
                // Waiting on the stop event lets a stop end the pause early. A new queue entry
                // does not set it, so an idle thread may take up to a second to notice one.
                stopEvent().wait(avatarIdleWaitMs);
                continue;
            }
            const uint32_t result = fetch(client, download);
            m_service.onDownloadFinished(download, result);
            if (result == AvatarService::stopped)
                return;
            // The failed entry has already left the queue and is not tried again; the pause only
            // delays the next one.
            if (result == AvatarService::failed)
                stopEvent().wait(avatarIdleWaitMs);
        }
    }

private:
    uint32_t fetch(os::HttpClient& client, const AvatarDownload& download)
    {
        const os::Path unfinished = m_service.unfinishedPath();
        bool complete = false;
        try {
            os::HttpRequest request{os::Url(download.url), 1};
            os::HttpResponse* response = client.get(request);
            if (!response || response->statusCode() != 200)
                return AvatarService::failed;
            // The announced length is only a first check; the loop below counts the bytes that
            // really arrive.
            if (response->contentLength() > AvatarService::maxPictureBytes)
                return AvatarService::failed;
            uint64_t written = 0;
            bool tooLong = false;
            uint8_t head[8] = {};
            {
                os::FileOutputStream out(unfinished.text(), true);
                std::vector<uint8_t> block(avatarCopyBlock);
                while (!response->isEOF() && !isStopRequested()) {
                    const uint32_t n = response->read(block.data(), avatarCopyBlock);
                    if (n == 0)
                        break;
                    if (written + n > AvatarService::maxPictureBytes) {
                        tooLong = true;
                        break;
                    }
                    // The signature may come in pieces: after a first read of 5 bytes, the next
                    // one fills at most the 3 still missing, from head + 5 on.
                    if (written < 8)
                        std::memcpy(head + written, block.data(), std::min<uint64_t>(8 - written, n));
                    os::writeAll(out, block.data(), n);
                    written += n;
                }
                response->close();
                out.close();
            }
            if (isStopRequested())
                return AvatarService::stopped;
            complete = !tooLong && written >= 8 && std::memcmp(head, avatarPngSignature, 8) == 0;
        } catch (const os::Exception&) {
            // An error during a stop counts as stopped, so run() ends instead of pausing and going
            // on.
            if (isStopRequested())
                return AvatarService::stopped;
            complete = false;
        }
        // Only a whole PNG file takes the picture's name.
        if (!complete || !os::FileSystem::move(unfinished, download.target)) {
            os::FileSystem::remove(unfinished, false);
            return AvatarService::failed;
        }
        return AvatarService::downloaded;
    }

    AvatarService& m_service;
};

AvatarService::AvatarService(ImageCache& cache, const os::Path& folder, AvatarConnections connections)
    : m_cache(cache)
    , m_folder(folder)
    , m_connections(std::move(connections))
{
    // Without a port there is no hub, and adding, removing and notifying listeners do nothing.
    if (m_connections.port)
        m_hub.reset(new friends::FriendsListenerList<AvatarListener>(*m_connections.port));
    m_downloader.reset(new AvatarDownloader(*this));
    setAvatarFiles(this);
}

AvatarService::~AvatarService()
{
    // Another service may have installed itself since, and its registration must stay.
    if (avatarFiles() == this)
        setAvatarFiles(nullptr);
    // The downloader goes first, because its thread can still call onDownloadFinished(), which
    // uses m_hub.
    m_downloader.reset();
    m_hub.reset();
}

uint32_t AvatarService::avatarKey(const os::String& text)
{
    std::vector<uint8_t> bytes;
    bytes.reserve(size_t(text.length()) * 2);
    for (uint32_t i = 0; i < text.length(); ++i) {
        bytes.push_back(uint8_t(text.c_str()[i]));
        bytes.push_back(uint8_t(text.c_str()[i] >> 8));
    }
    return os::Crc32::compute(bytes.data(), bytes.size());
}

uint16_t AvatarService::pictureSize(uint8_t sizeClass)
{
    ImageRef reference = m_cache.get(ImageNameRegistry::instance().key(NamedImage::np_avatar_no_online));
    // A missing picture counts as width 0, which makes every size 0. The divisions round down: a
    // width of 50 gives 33 for class 0 and 66 for class 2.
    const int32_t w = reference ? reference->canvas.width() : 0;
    switch (sizeClass) {
    case 0:
        return uint16_t(2 * w / 3);
    case 2:
        return uint16_t(4 * w / 3);
    default:
        return uint16_t(w);
    }
}

os::String AvatarService::picturePath(uint32_t key, uint16_t pixelSize)
{
    const os::String name = os::String::format(u"%x_%hu.png", key, pixelSize);
    return os::Path::join(m_folder, name).text();
}

os::Path AvatarService::unfinishedPath() const
{
    // One fixed name is enough, because the single downloader thread finishes with one picture
    // before it takes the next.
    return os::Path::join(m_folder.parentPath(), u"avatar.unfinished");
}

int32_t AvatarService::download(const os::String& url, uint16_t size, uint32_t key)
{
    const os::Path target = avatarPath(key, size);
    // The file is looked for before the URL is judged, so a stored picture gives -1 whatever the
    // URL. The queue is not searched: a second request before the picture arrives gets its own id
    // and entry.
    if (os::FileSystem::exists(target))
        return -1;
    if (!isWebAddress(url))
        return 0;
    os::FileSystem::createDirectory(m_folder, true);
    uint32_t id;
    {
        std::lock_guard<std::mutex> guard(m_requestLock);
        id = ++m_counter;
    }
    {
        std::lock_guard<std::mutex> guard(m_queueLock);
        os::String full = url;
        // The parameters are joined with "&", so the URL is expected to have a query already.
        full.append(os::String::format(u"&size=%u&format=png", uint32_t(size)));
        m_queue.push_back(AvatarDownload{id, full, target});
    }
    // The entry is queued before the thread starts, so its first look finds it. This also restarts
    // a thread that cancelAll() stopped.
    if (!m_downloader->isRunning())
        m_downloader->start();
    return int32_t(id);
}

void AvatarService::cancelAll()
{
    // The stop must come before the lock is taken: it waits for the thread, which may itself need
    // m_queueLock in takeNext().
    m_downloader->stop();
    std::lock_guard<std::mutex> guard(m_queueLock);
    m_queue.clear();
}

bool AvatarService::takeNext(AvatarDownload& download)
{
    std::lock_guard<std::mutex> guard(m_queueLock);
    if (m_queue.empty())
        return false;
    download = std::move(m_queue.front());
    m_queue.pop_front();
    return true;
}

void AvatarService::addListener(AvatarListener* listener)
{
    if (m_hub)
        m_hub->addListener(listener);
}

void AvatarService::removeListener(AvatarListener* listener)
{
    if (m_hub)
        m_hub->removeListener(listener);
}

void AvatarService::onDownloadFinished(const AvatarDownload& download, uint32_t result)
{
    if (result == downloaded && m_hub) {
        // This runs on the downloader thread while listeners are called on the application thread,
        // so the call carries a copy of the id and no reference to the download.
        const uint32_t id = download.requestId;
        m_hub->notify([id](AvatarListener& listener) { listener.onAvatarReady(id); });
    }
    // A redraw is asked for after failed and stopped downloads too.
    if (m_connections.requestRedraw)
        m_connections.requestRedraw();
}
