/*
 * Feeds one byte string to the detectors of five format lists, then lets the route import list
 * pick a reader and reads a route with it. A format without a detector is skipped, a missing
 * reader is accepted, and an os::Exception counts as an ordinary refusal, so bad content by itself
 * does not end the run.
 */
#include "FuzzSupport.h"

#include "exchange/ExchangeFormatRegistry.h"
#include "nav/ActiveRouteFile.h"
#include "os/core/Exception.h"
#include "os/io/InputStream.h"
#include "os/io/MemoryInputStream.h"

#include <cstddef>
#include <cstdint>

// Every detector of the five lists on the same bytes: each must leave the stream at its
// start, and the recognised track files must read without fault.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using exchange::ExchangeFormatRegistry;
    os::OwnedPtr<FileTypeList> lists[] = {ExchangeFormatRegistry::trackFormats(),
        ExchangeFormatRegistry::routeImportFormats(), ExchangeFormatRegistry::routeExportFormats(nullptr),
        ExchangeFormatRegistry::waypointImportFormats(), ExchangeFormatRegistry::waypointExportFormats()};
    for (const os::OwnedPtr<FileTypeList>& list : lists) {
        for (uint32_t i = 0; i < list->count(); ++i) {
            FileTypeDetector* detector = list->at(i)->detector();
            if (!detector)
                continue;
            // A new stream per detector means one that moves the position cannot affect the next
            // one's probe.
            os::MemoryInputStream stream(data, uint32_t(size));
            detector->probe(&stream);
            if (stream.position() != 0)
                fuzz::fail("a detector left the stream away from its start");
        }
    }
    try {
        os::OwnedPtr<exchange::TrackReader> reader = ExchangeFormatRegistry::createReader(*lists[1],
            os::OwnedPtr<os::InputStream>(new os::MemoryInputStream(data, uint32_t(size))));
        if (reader) {
            RouteFileEntry entry;
            reader->readAsRoute(entry, nullptr);
        }
    } catch (const os::Exception&) {
    }
    return 0;
}
