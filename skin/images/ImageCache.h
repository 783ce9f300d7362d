#pragma once

#include "gfx/bitmap/Random.h"
#include "os/core/OwnedPtr.h"
#include "skin/box/NinePatchRenderer.h"
#include "skin/box/RoundedBox.h"
#include "skin/images/CachePolicy.h"
#include "skin/images/CachedImage.h"
#include "skin/images/GeneratedPictures.h"
#include "skin/images/GradientPictures.h"
#include "skin/images/ImageKey.h"
#include "skin/images/NamedImageRenderer.h"

#include <cstddef>
#include <cstdint>

namespace os {
class LowMemoryHandler;
}

class SkinPackage;
struct SkinBox;

// The cache of rendered pictures: every picture drawn is asked for by its key, rendered
// on the first request, given its effect and kept within 200 entries and a byte budget
// of the screen size. When memory runs low on any thread, the cache gives back the least
// recently used pictures nobody holds. Everything but that runs on the application
// thread; the steps that touch the store run under the low-memory handler's mutex with
// its busy count raised.
class ImageCache {
public:
    static constexpr uint32_t maxEntries = 200;
    // Largest side of a generated picture (the host's largest screen side).
    static constexpr int32_t largestSide = 8192;

    ImageCache();
    ~ImageCache();
    ImageCache(const ImageCache&) = delete;
    ImageCache& operator=(const ImageCache&) = delete;

    // The package named pictures come from; it tells the cache when it goes away.
    void setPackage(SkinPackage* package);
    SkinPackage* package() const { return m_package; }

    // The key's picture with its effect, holding a reference for the caller; null when
    // the key yields none (nothing is stored then).
    ImageRef get(const ImageKey& key);
    // The cached picture of the key, or null.
    ImageRef find(const ImageKey& key);
    // A new picture from the renderer of the key's kind, or null.
    ImageRef render(const ImageKey& key);
    // The layout record of a Stretched key; always true.
    bool stretchedBox(SkinBox& box, const ImageKey& key);
    // Drops every picture and layout record and takes the budget of the screen anew.
    void clear();
    // Evicts at least bytes bytes of pictures nobody holds; the bytes freed.
    uint32_t onLowMemory(size_t bytes);
    // 20 bytes per screen pixel, at least 2,500,000, at most 2^32 - 1.
    static uint32_t byteBudget();

    // Test hook: told the source picture id of every Stretched key that reaches render or
    // stretchedBox, so that a test can fail on a picture without marker border drawn
    // stretched. Null turns it off.
    using StretchedSourceObserver = void (*)(uint32_t sourceId, void* context);
    void setStretchedSourceObserver(StretchedSourceObserver observer, void* context)
    {
        m_stretchedObserver = observer;
        m_stretchedObserverContext = context;
    }

    // How often clear ran.
    uint32_t clearCount() const { return m_clearCount; }
    uint32_t entryCount();
    uint64_t bytes();
    uint32_t budget() const { return m_policy->budget(); }
    uint32_t layoutRecordCount() const { return m_ninePatchRenderer.recordCount(); }

private:
    class Lock;
    class MemoryHandler;
    // Applies the effect to a freshly rendered picture; it may be replaced or dropped.
    static void applyEffect(ImageKey::Effect effect, ImageRef& picture);

    os::OwnedPtr<ImageCachePolicy> m_policy;
    // The noise of the dithered pictures, from seed 1 for every cache: a picture depends on
    // its key and on the pictures this cache rendered before it, nothing else.
    os::NoiseRandom m_noise;
    NamedImageRenderer m_namedRenderer;
    RoundedBoxRenderer m_roundedBoxRenderer;
    NinePatchRenderer m_ninePatchRenderer;
    FramedBoxRenderer m_framedBoxRenderer;
    GradientRenderer m_gradientRenderer;
    RoundRenderer m_roundRenderer;
    JunctionRenderer m_junctionRenderer;
    AvatarRenderer m_avatarRenderer;
    StretchedOverlayRenderer m_stretchedOverlayRenderer;
    os::LowMemoryHandler* m_lowMemoryHandle = nullptr;
    SkinPackage* m_package = nullptr;
    uint32_t m_clearCount = 0;
    StretchedSourceObserver m_stretchedObserver = nullptr;
    void* m_stretchedObserverContext = nullptr;
};
