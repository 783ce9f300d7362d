/*
 * Opens search indexes through one shared opener: setOpener swaps it and open calls it, turning
 * its MapFormatException or EOFException into null.
 */
#include "map/search/SearchIndex.h"

#include "map/MapFormatException.h"
#include "os/io/IOExceptions.h"

namespace {

std::atomic<SearchIndex::Opener> searchIndexOpener{nullptr};

}

SearchIndex* SearchIndex::open(os::StreamSource& source, uint64_t offset, uint32_t flags)
{
    // Acquire pairs with the release in setOpener: what was written before installing is visible
    // here.
    const Opener opener = searchIndexOpener.load(std::memory_order_acquire);
    if (!opener)
        return nullptr;
    try {
        return opener(source, offset, flags);
    } catch (const MapFormatException&) {
        return nullptr;
    } catch (const os::EOFException&) {
        return nullptr;
    }
}

SearchIndex::Opener SearchIndex::setOpener(Opener opener)
{
    return searchIndexOpener.exchange(opener, std::memory_order_acq_rel);
}
