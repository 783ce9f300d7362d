#include "services/AvatarService.h"

#include "gfx/Canvas.h"
#include "skin/images/ImageCache.h"
#include "skin/images/ImageNameRegistry.h"

AvatarService::AvatarService(ImageCache& cache, const os::Path& folder)
    : m_cache(cache)
    , m_folder(folder)
{
    setAvatarFiles(this);
}

AvatarService::~AvatarService()
{
    if (avatarFiles() == this)
        setAvatarFiles(nullptr);
}

uint16_t AvatarService::pictureSize(uint8_t sizeClass)
{
    ImageRef reference = m_cache.get(ImageNameRegistry::instance().key(NamedImage::np_avatar_no_online));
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

os::String AvatarService::picturePath(uint32_t userId, uint16_t pixelSize)
{
    const os::String name = os::String::format(u"%x_%hu.png", userId, pixelSize);
    return os::Path::join(m_folder, name).text();
}
