#pragma once

#include "os/core/OwnedPtr.h"
#include "os/core/String.h"
#include "os/io/Path.h"
#include "skin/images/GeneratedPictures.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

class ImageCache;
class InternetUsePrompt;
class TrafficCounter;

namespace session {
class NoticePort;
}

namespace friends {
template <typename Listener>
class FriendsListenerList;
}

// Hears on the application thread that a requested avatar picture has arrived.
class AvatarListener {
public:
    virtual ~AvatarListener() = default;
    virtual void onAvatarReady(uint32_t requestId) = 0;
};

// One queued picture: the full URL (size and format added) and the file it becomes.
struct AvatarDownload {
    uint32_t requestId = 0;
    os::String url;
    os::Path target;
};

// What the downloads go through: the notices' port (null: nobody is told), the traffic
// counter and the internet-use question (both may be null), and the map's redraw.
struct AvatarConnections {
    session::NoticePort* port = nullptr;
    TrafficCounter* counter = nullptr;
    InternetUsePrompt* prompt = nullptr;
    std::function<void()> requestRedraw;
};

class AvatarDownloader;

// Friends' pictures as PNG files in the avatars folder, one per picture and size, fetched
// one at a time by a downloader thread when missing. A listener hears of each picture
// that arrives. Installs itself as the pictures' AvatarFiles while it lives.
class AvatarService : public AvatarFiles {
public:
    enum Result : uint32_t { downloaded = 0, failed = 1, stopped = 2 };
    // Bodies above this are refused: no avatar picture is that large.
    static constexpr uint64_t maxPictureBytes = largestAvatarFileBytes;

    // The working file "avatar.unfinished" lies in the avatars folder's parent.
    AvatarService(ImageCache& cache, const os::Path& folder, AvatarConnections connections = {});
    ~AvatarService() override;
    AvatarService(const AvatarService&) = delete;
    AvatarService& operator=(const AvatarService&) = delete;

    // The CRC-32 of the text's UTF-16 code units, low byte first.
    static uint32_t avatarKey(const os::String& text);
    // With W the width of "np_avatar_no_online.png": 2W/3 for class 0, 4W/3 for class 2,
    // W for any other class.
    uint16_t pictureSize(uint8_t sizeClass) override;
    uint16_t avatarSize(uint8_t sizeClass) { return pictureSize(sizeClass); }
    // "%x_%hu.png" of the key and the side in the avatars folder.
    os::String picturePath(uint32_t key, uint16_t pixelSize) override;
    os::Path avatarPath(uint32_t key, uint16_t pixelSize) { return os::Path(picturePath(key, pixelSize)); }

    int32_t requestAvatar(const os::String& url, uint8_t sizeClass) { return download(url, avatarSize(sizeClass)); }
    // -1 when the picture is on the device, else the id of the queued download. Only
    // http and https URLs are fetched; any other gives 0 and queues nothing.
    int32_t download(const os::String& url, uint16_t size) { return download(url, size, avatarKey(url)); }
    // The same, saved under the given key (the friends pages name pictures by user id).
    int32_t download(const os::String& url, uint16_t size, uint32_t key);
    // Stops the downloader (waiting for it) and empties the queue. Application thread.
    void cancelAll();
    void addListener(AvatarListener* listener);
    void removeListener(AvatarListener* listener);

    const os::Path& folder() const { return m_folder; }
    os::Path unfinishedPath() const;

private:
    friend class AvatarDownloader;
    void onDownloadFinished(const AvatarDownload& download, uint32_t result);
    bool takeNext(AvatarDownload& download);

    ImageCache& m_cache;
    os::Path m_folder;
    AvatarConnections m_connections;
    os::OwnedPtr<friends::FriendsListenerList<AvatarListener>> m_hub;
    std::mutex m_requestLock;
    uint32_t m_counter = 0;
    std::mutex m_queueLock;
    std::deque<AvatarDownload> m_queue;
    os::OwnedPtr<AvatarDownloader> m_downloader;
};
