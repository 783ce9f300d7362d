#pragma once

#include "os/core/String.h"
#include "os/io/Path.h"
#include "skin/images/GeneratedPictures.h"

#include <cstdint>

class ImageCache;

// The avatars service as far as the avatar pictures need it: where the downloaded avatar
// files lie and what side each size class has. Installs itself as the pictures' AvatarFiles
// while it lives.
class AvatarService : public AvatarFiles {
public:
    AvatarService(ImageCache& cache, const os::Path& folder);
    ~AvatarService() override;
    AvatarService(const AvatarService&) = delete;
    AvatarService& operator=(const AvatarService&) = delete;

    // With W the width of "np_avatar_no_online.png": 2W/3 for class 0, 4W/3 for class 2,
    // W for any other class.
    uint16_t pictureSize(uint8_t sizeClass) override;
    // "%x_%hu.png" of the user id and the side in the avatars folder.
    os::String picturePath(uint32_t userId, uint16_t pixelSize) override;

    const os::Path& folder() const { return m_folder; }

private:
    ImageCache& m_cache;
    os::Path m_folder;
};
