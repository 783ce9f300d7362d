/*
 * Damaged input must leave the exchange readers able to finish. The test takes seed files from one
 * corpus folder per format, derives shortened and altered copies in memory, and gives each copy to
 * a fresh instance of that format's readers. Track readers go through three passes with a step
 * limit, waypoint readers through a single readAll. A FormatException is an accepted way for those
 * walks to end.
 */
#include "ExchangeTestSupport.h"
#include "exchange/gdb/GdbFiles.h"
#include "exchange/gpx/GpxFiles.h"
#include "exchange/mapsource/MapSourceFiles.h"
#include "exchange/ozi/OziFiles.h"
#include "nav/ActiveRouteFile.h"
#include "os/core/Exception.h"

#include <functional>

namespace damagedexchangefilestest {

using namespace exchangetest;

using TrackMaker = std::function<exchange::TrackReader*(os::OwnedPtr<os::InputStream>)>;
using WaypointMaker = std::function<exchange::WaypointReader*(os::OwnedPtr<os::InputStream>)>;

// Walks a reader as its users do; every walk must end within as many steps as the file
// has bytes. False when one did not.
bool walkTracks(exchange::TrackReader& reader, size_t size)
{
    // The extra 16 leaves room for very short input: an empty copy may still yield up to 16 names
    // before the walk counts as endless.
    const size_t bound = size + 16;
    try {
        reader.rewind();
        os::String name;
        size_t items = 0;
        while (reader.takeItemName(name)) {
            if (++items > bound)
                return false;
        }
        reader.rewind();
        // The name count from the first pass limits this one, so it ends even if isExhausted()
        // never turns true.
        for (size_t i = 0; i < items && !reader.isExhausted(); ++i) {
            RouteFileEntry entry;
            if (reader.isRoute())
                reader.readRoute(entry, nullptr);
            else
                reader.readAsRoute(entry, nullptr);
        }
        reader.rewind();
        for (size_t steps = 0;; ++steps) {
            GpsFix fix;
            if (!reader.readPoint(fix))
                break;
            if (steps > bound)
                return false;
        }
    } catch (const os::FormatException&) {
    }
    // A FormatException also lands here and skips the passes after it, so true means only that the
    // walk ended.
    return true;
}

void walkWaypoints(exchange::WaypointReader& reader)
{
    // Declared outside the try so that waypoints added before an exception are still checked and
    // deleted below.
    os::Vector<Waypoint*> list;
    try {
        reader.readAll(list);
    } catch (const os::FormatException&) {
    }
    for (uint32_t i = 0; i < list.size(); ++i) {
        EXPECT_LT(list[i]->type(), Waypoint::typeCount);
        delete list[i];
    }
}

// The fuzz seeds of every reader (files of gpsbabel and of our writers), cut at every
// byte and with single bytes changed: every reader ends, without a crash or a loop.
TEST(DamagedExchangeFilesTest, CutAndChangedFilesEndEveryReader)
{
    struct Format {
        const char* corpus;
        std::vector<TrackMaker> tracks;
        std::vector<WaypointMaker> waypoints;
    };
    const std::vector<Format> formats = {
        {"fuzz_gpx_reader", {[](auto s) { return new exchange::GpxTrackReader(std::move(s)); }},
            {[](auto s) { return new exchange::GpxWaypointReader(std::move(s)); }}},
        {"fuzz_ozi_readers",
            {[](auto s) { return new exchange::OziTrackReader(std::move(s)); },
                [](auto s) { return new exchange::OziRouteReader(std::move(s)); },
                [](auto s) { return new exchange::OziCeRouteReader(std::move(s)); }},
            {[](auto s) { return new exchange::OziWaypointReader(std::move(s)); }}},
        {"fuzz_mapsource_reader", {[](auto s) { return new exchange::MapSourceTrackReader(std::move(s)); }},
            {[](auto s) { return new exchange::MapSourceWaypointReader(std::move(s)); }}},
        {"fuzz_gdb_reader", {[](auto s) { return new exchange::GdbTrackReader(std::move(s)); }},
            {[](auto s) { return new exchange::GdbWaypointReader(std::move(s)); }}},
    };
    for (const Format& format : formats) {
        const std::string folder = std::string(KESTRUN_SOURCE_DIR) + "/tests/fuzz/corpus/" + format.corpus;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            const std::string whole = readAll(entry.path().string());
            SCOPED_TRACE(entry.path().filename().string());
            std::vector<std::string> variants;
            // The step grows with the file: up to 399 bytes every length is tried, while 1000
            // bytes give a step of 3 and 334 cuts, from 0 to 999. An empty seed gives no copies at
            // all.
            for (size_t cut = 0; cut < whole.size(); cut += 1 + whole.size() / 400)
                variants.push_back(whole.substr(0, cut));
            // 1000 bytes give a step of 6, so 167 positions with three values each, or 501 copies
            // of unchanged length.
            for (size_t at = 0; at < whole.size(); at += 1 + whole.size() / 200) {
                for (char value : {'\0', '\xff', ','}) {
                    std::string changed = whole;
                    changed[at] = value;
                    variants.push_back(changed);
                }
            }
            for (const std::string& bytes : variants) {
                // The index identifies the reader in a failure message; for ozi, 2 is
                // OziCeRouteReader.
                for (size_t k = 0; k < format.tracks.size(); ++k) {
                    const TrackMaker& make = format.tracks[k];
                    // The try also covers construction, as a track reader may reject its input
                    // there.
                    try {
                        std::unique_ptr<exchange::TrackReader> reader(make(memoryStream(bytes)));
                        EXPECT_TRUE(walkTracks(*reader, bytes.size())) << "reader " << k << ", " << bytes.size()
                                                                       << " bytes";
                    } catch (const os::FormatException&) {
                    }
                }
                for (const WaypointMaker& make : format.waypoints) {
                    // Construction is outside any try here, so a waypoint reader must not throw
                    // before readAll.
                    std::unique_ptr<exchange::WaypointReader> reader(make(memoryStream(bytes)));
                    walkWaypoints(*reader);
                }
            }
        }
    }
}

}  // namespace damagedexchangefilestest
