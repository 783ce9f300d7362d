/*
 * Holds the one installed sink in an atomic pointer; release on install and acquire on read let
 * other threads see a fully built sink.
 */
#include "map/img/MapMessageSink.h"

#include <atomic>

namespace {

std::atomic<MapMessageSink*> installedMapSink{nullptr};

}

MapMessageSink* MapMessageSink::current()
{
    return installedMapSink.load(std::memory_order_acquire);
}

void MapMessageSink::install(MapMessageSink* sink)
{
    installedMapSink.store(sink, std::memory_order_release);
}

void postMapMessage(const os::String& text)
{
    if (MapMessageSink* sink = MapMessageSink::current())
        sink->post(text);
}
