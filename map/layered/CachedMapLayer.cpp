/*
 * Puts bounded caches in front of the layer's record reads. A cached read takes the handler's lock
 * through Busy, looks in its cache, and on a miss calls the MapLayer version and stores a copy of
 * the result. The low-memory handler is registered for the life of the object and calls flush to
 * empty the caches. Element details are stored without their names, which are looked up separately
 * on each hit.
 */
#include "map/layered/CachedMapLayer.h"

#include "map/layered/LayerFileHeader.h"
#include "map/layered/ProfileMapLayer.h"
#include "os/core/LowMemoryHandler.h"
#include "os/core/MemoryManager.h"

namespace {

// Names of a language share one cache: the language goes above the reference.
uint32_t nameKey(int32_t nameRef, uint16_t language)
{
    // Keys stay distinct while references are below 2^20 and languages below 4096. Reference 5 in
    // language 1033 gives 0x40900005.
    return uint32_t(nameRef) | (uint32_t(language) << 20);
}

}

// Holds the handler's mutex and busy count for one cached read.
class CachedMapLayer::Busy {
public:
    // Reads can nest, as when cached details fetch their names through the name cache, so the
    // mutex has to let the thread that holds it lock it again.
    explicit Busy(os::LowMemoryHandler* handler)
        : m_handler(handler)
    {
        m_handler->mutex().lock();
        m_handler->enterBusy();
    }
    // Undoes the constructor in reverse, so the busy count drops while the mutex is still held. As
    // a destructor it also runs when a read throws.
    ~Busy()
    {
        m_handler->leaveBusy();
        m_handler->mutex().unlock();
    }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

private:
    os::LowMemoryHandler* m_handler;
};

CachedMapLayer::CachedMapLayer(LayerFileHeader* header, LayerStreams* streams)
    : MapLayer(header, streams)
    , m_nodes(nodeCacheSize)
    , m_details(detailsCacheSize)
    , m_elements(elementCacheSize)
    , m_names(nameCacheSize)
    , m_points(geometryBuckets, geometryBudget)
    , m_points3D(geometryBuckets, geometry3DBudget)
{
    // Registered last, when the caches already exist, because flush may be called from here on.
    m_handler = os::MemoryManager::instance().addHandler(this, &CachedMapLayer::flush);
}

CachedMapLayer::~CachedMapLayer()
{
    // Must happen in the body: the caches are destroyed after it, and a flush arriving then would
    // touch dead members.
    os::MemoryManager::instance().removeHandler(m_handler);
}

void CachedMapLayer::flush(size_t)
{
    m_nodes.clear();
    m_details.clear();
    m_elements.clear();
    m_names.clear();
    m_points.clearArrays();
    m_points3D.clearArrays();
}

LayerNode* CachedMapLayer::readNode(uint32_t index, LayerNode& node)
{
    Busy busy(m_handler);
    if (const LayerNode* cached = m_nodes.get(index)) {
        // The caller gets a copy and no pointer into the cache, so a later put or flush cannot
        // pull the record away.
        node = *cached;
        return &node;
    }
    MapLayer::readNode(index, node);
    m_nodes.put(index, node);
    return &node;
}

LayerElement* CachedMapLayer::readElement(uint32_t index, LayerElement& element)
{
    Busy busy(m_handler);
    if (const LayerElement* cached = m_elements.get(index)) {
        element = *cached;
        return &element;
    }
    MapLayer::readElement(index, element);
    m_elements.put(index, element);
    return &element;
}

uint32_t CachedMapLayer::elementPoints(const LayerElement& element, os::Vector<gfx::Point>& out)
{
    // Compound elements go around the cache and are worked out anew on each call.
    if (element.compound)
        return MapLayer::elementPoints(element, out);
    Busy busy(m_handler);
    // An entry whose array pointer is null counts as a miss and is read again.
    if (const CachedPoints<gfx::Point>* cached = m_points.get(element.index); cached && cached->items) {
        out.resize(0);
        out.append(cached->items, cached->count);
        return out.size();
    }
    MapLayer::elementPoints(element, out);
    m_points.putArray(element.index, out.data(), out.size());
    return out.size();
}

// Follows the same path as elementPoints, but with a cache and budget of its own.
uint32_t CachedMapLayer::elementPoints3D(const LayerElement& element, os::Vector<gfx::MapPoint>& out)
{
    if (element.compound)
        return MapLayer::elementPoints3D(element, out);
    Busy busy(m_handler);
    if (const CachedPoints<gfx::MapPoint>* cached = m_points3D.get(element.index); cached && cached->items) {
        out.resize(0);
        out.append(cached->items, cached->count);
        return out.size();
    }
    MapLayer::elementPoints3D(element, out);
    m_points3D.putArray(element.index, out.data(), out.size());
    return out.size();
}

ElementDetails* CachedMapLayer::elementDetails(const LayerElement& element, ElementDetails& details)
{
    Busy busy(m_handler);
    if (const ElementDetails* cached = m_details.get(element.index)) {
        details = *cached;
        // The stored copy has empty names, so a reference of -1 leaves the name empty and the
        // others are looked up now.
        if (details.nameRef1 != -1)
            name(details.nameRef1, details.name1);
        if (details.nameRef2 != -1)
            name(details.nameRef2, details.name2);
        return &details;
    }
    MapLayer::elementDetails(element, details);
    // Only the copy loses its names; the caller's details keep those just read. Cached details
    // therefore never carry text in a language that is no longer current.
    ElementDetails stored = details;
    stored.name1 = os::String();
    stored.name2 = os::String();
    m_details.put(element.index, stored);
    return &details;
}

void CachedMapLayer::nameIn(int32_t nameRef, uint16_t language, os::String& text)
{
    if (nameRef == -1) {
        text = os::String();
        return;
    }
    // The current language is keyed as itself, so that a language change is not answered
    // from names cached before it.
    if (language == 0xFFFF) {
        // 0xFFFF asks for the current language. It is resolved before the key is built, and
        // without a current language the text is empty.
        const auto* current = fileHeader()->names.current();
        if (!current) {
            text = os::String();
            return;
        }
        language = current->language;
    }
    Busy busy(m_handler);
    const uint32_t key = nameKey(nameRef, language);
    if (const os::String* cached = m_names.get(key)) {
        text = *cached;
        return;
    }
    MapLayer::nameIn(nameRef, language, text);
    // Empty texts are not stored, so a name that is missing is read again at each request.
    if (!text.isEmpty())
        m_names.put(key, text);
}

LayeredRoadLayer::LayeredRoadLayer(LayerFileHeader* header, LayerStreams* streams)
    : RoutingMapLayer(header, streams)
{
}

void LayeredRoadLayer::releaseUse()
{
    // The count starts at 1 for the creator, who gives up that use here too. The layer may be gone
    // after the call and must not be touched by the releaser.
    if (--m_useCount == 0)
        delete this;
}
