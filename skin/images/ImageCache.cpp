/*
 * Serves pictures by key: get looks in the store, and on a miss renders by the key's kind, applies
 * the effect and inserts the result. Lookup, insertion and eviction hold the Lock, but rendering
 * does not, because a renderer may call back into the cache for the pictures it is made of. The
 * handler registered by the constructor lets the memory manager evict from another thread, so the
 * policy must exist before the handler is added and outlive its removal.
 */
#include "skin/images/ImageCache.h"

#include "os/core/LowMemoryHandler.h"
#include "os/core/MemoryManager.h"
#include "os/sys/Screen.h"
#include "skin/SkinPackage.h"

#include <algorithm>
#include <new>

// The cache's share of the store: the handler's mutex held and its busy count raised, so
// that the memory manager skips the cache instead of waiting for it.
class ImageCache::Lock {
public:
    explicit Lock(os::LowMemoryHandler* handler)
        : m_handler(handler)
    {
        // The mutex is taken first and given back last, so this class changes the busy count only
        // while holding it.
        m_handler->mutex().lock();
        m_handler->enterBusy();
    }
    ~Lock()
    {
        m_handler->leaveBusy();
        m_handler->mutex().unlock();
    }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

private:
    os::LowMemoryHandler* m_handler;
};

class ImageCache::MemoryHandler : public os::LowMemoryHandler {
public:
    explicit MemoryHandler(ImageCache* cache)
        : m_cache(cache)
    {
    }
    void release(size_t bytes) override { m_cache->onLowMemory(bytes); }

private:
    ImageCache* m_cache;
};

ImageCache::ImageCache()
    : m_policy(new ImageCachePolicy(byteBudget(), maxEntries, 0))
    , m_ninePatchRenderer(*this)
    , m_framedBoxRenderer(&m_noise)
    , m_gradientRenderer(&m_noise)
    , m_roundRenderer(&m_noise)
    , m_stretchedOverlayRenderer(*this)
{
    // Comes last: from here on another thread may call onLowMemory, which needs the finished
    // policy.
    m_lowMemoryHandle = os::MemoryManager::instance().addHandler(new MemoryHandler(this));
}

ImageCache::~ImageCache()
{
    // Comes first, so that no low-memory call meets a policy that is being destroyed.
    os::MemoryManager::instance().removeHandler(m_lowMemoryHandle);
    if (m_package)
        m_package->forgetImageCache();
    m_policy.reset();
    m_ninePatchRenderer.clearRecords();
}

void ImageCache::setPackage(SkinPackage* package)
{
    m_package = package;
    m_namedRenderer.setSource(package);
}

ImageRef ImageCache::get(const ImageKey& key)
{
    if (ImageRef found = find(key))
        return found;
    if (uint32_t(key.effect) > uint32_t(ImageKey::Effect::Faded)) {
        // An unknown effect is served, and stored, as the key without effect.
        ImageKey plain = key;
        // The second get starts with a lookup of its own, so repeated requests find the plain
        // entry instead of rendering again.
        plain.effect = ImageKey::Effect::None;
        return get(plain);
    }
    ImageRef picture = render(key);
    if (!picture)
        return {};
    // Done before the insertion, so that a later hit needs no more work and no picture already
    // handed out changes.
    applyEffect(key.effect, picture);
    if (!picture)
        return {};
    Lock lock(m_lowMemoryHandle);
    m_policy->insert(key, picture);
    return picture;
}

ImageRef ImageCache::find(const ImageKey& key)
{
    Lock lock(m_lowMemoryHandle);
    ImageRef* found = m_policy->find(key);
    // The copy is made while the lock is still held: its added reference protects the picture
    // before another thread can evict it.
    return found ? *found : ImageRef();
}

ImageRef ImageCache::render(const ImageKey& key)
{
    switch (key.kind) {
    case ImageKey::Kind::Named:
        return m_namedRenderer.render(key);
    case ImageKey::Kind::RoundedBox:
        return m_roundedBoxRenderer.render(key);
    case ImageKey::Kind::Stretched:
        // Reached only when the store has no picture for the key, so cache hits do not tell the
        // observer.
        if (m_stretchedObserver)
            m_stretchedObserver(key.body.stretched.source.id, m_stretchedObserverContext);
        return m_ninePatchRenderer.render(key);
    case ImageKey::Kind::FramedBox:
        return m_framedBoxRenderer.render(key);
    case ImageKey::Kind::Round:
        return m_roundRenderer.render(key);
    case ImageKey::Kind::Junction:
        return m_junctionRenderer.render(key);
    case ImageKey::Kind::Gradient:
        return m_gradientRenderer.render(key);
    case ImageKey::Kind::Avatar:
        return m_avatarRenderer.render(key);
    case ImageKey::Kind::StretchedOverlay:
        return m_stretchedOverlayRenderer.render(key);
    default:
        return {};
    }
}

bool ImageCache::stretchedBox(SkinBox& box, const ImageKey& key)
{
    if (m_stretchedObserver && key.kind == ImageKey::Kind::Stretched)
        m_stretchedObserver(key.body.stretched.source.id, m_stretchedObserverContext);
    return m_ninePatchRenderer.layoutFor(box, key);
}

void ImageCache::clear()
{
    {
        Lock lock(m_lowMemoryHandle);
        // Pictures still held through an ImageRef outlive this; only the store's references go.
        m_policy->clear();
    }
    m_ninePatchRenderer.clearRecords();
    m_policy->setBudget(byteBudget());
    {
        Lock lock(m_lowMemoryHandle);
        // The new budget has to be set before this comparison. With 3,000,000 bytes stored and a
        // budget of 2,500,000, eviction is asked for 500,000.
        if (m_policy->bytes() > m_policy->budget())
            m_policy->evict(uint32_t(std::min<uint64_t>(m_policy->bytes() - m_policy->budget(), UINT32_MAX)));
    }
    ++m_clearCount;
}

uint32_t ImageCache::onLowMemory(size_t bytes)
{
    // The mutex is recursive: the memory manager calls with it held already.
    Lock lock(m_lowMemoryHandle);
    // Capped rather than cut to 32 bits: a request of 2^32 bytes would otherwise become 0 and free
    // nothing.
    return m_policy->evict(uint32_t(std::min<size_t>(bytes, UINT32_MAX)));
}

uint32_t ImageCache::byteBudget()
{
    int32_t width = 0, height = 0;
    os::Screen::metrics(&width, &height, nullptr);
    // Negative metrics count as 0. A screen of 800 x 480 gives 7,680,000; one of 320 x 240 gives
    // 1,536,000, which is raised to the minimum.
    uint64_t budget = 20 * uint64_t(std::max(width, 0)) * uint64_t(std::max(height, 0));
    return uint32_t(std::clamp<uint64_t>(budget, 2500000, UINT32_MAX));
}

uint32_t ImageCache::entryCount()
{
    Lock lock(m_lowMemoryHandle);
    return m_policy->count();
}

uint64_t ImageCache::bytes()
{
    Lock lock(m_lowMemoryHandle);
    return m_policy->bytes();
}

void ImageCache::applyEffect(ImageKey::Effect effect, ImageRef& picture)
{
    switch (effect) {
    case ImageKey::Effect::Boost:
        picture->canvas.boostContrast();
        break;
    case ImageKey::Effect::Grey:
        picture->canvas.makeGrey();
        break;
    case ImageKey::Effect::Faded: {
        const os::Canvas& source = picture->canvas;
        // The effect needs a second picture, as the source is drawn over a filled background and
        // cannot be its own target.
        ImageRef faded = ImageRef::adopt(new (std::nothrow) CachedImage(source.width(), source.height()));
        if (faded && faded->canvas.isValid()) {
            faded->canvas.fillRect(os::Rect{0, 0, source.width(), source.height()}, 0xFF0080FFu);
            // At 127 of 255 about half of the background shows through, and where the source is
            // transparent all of it does.
            source.bitmap().drawAllTo(faded->canvas, 127, true);
            // This may destroy the old picture, so source must not be used after it.
            picture = faded;
        } else {
            // The empty reference makes get return null and store nothing, so the unfaded picture
            // is never cached under the Faded key.
            picture.release();
        }
        break;
    }
    default:
        break;
    }
}
