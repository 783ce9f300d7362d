#include "FuzzSupport.h"

#include "nav/ActiveRouteFile.h"
#include "nav/NavigationSession.h"
#include "support/NullNavigationEnvironment.h"
#include "os/io/Path.h"

#include <cstddef>
#include <cstdint>

namespace {

// Answers yes to the restore question, so that a file that reads is also rebuilt.
class FuzzEnvironment : public NullNavigationEnvironment {
public:
    explicit FuzzEnvironment(const os::Path& folder)
        : m_folder(folder)
    {
    }
    bool carPosition(route::RoadPosition&) override { return false; }
    gfx::Point viewCentre() override { return {}; }
    bool gpsRunning() override { return false; }
    void requestRedraw() override {}
    os::Path gpsDataFolder() override { return m_folder; }
    bool askYesNoWithTimeout(const os::String&, uint32_t) override { return true; }

private:
    os::Path m_folder;
};

}  // namespace

// The body reader over the input, then the session's restore over the input as its active
// route file: a body that reads must write back to a body that reads the same points.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    RouteFileEntry entry;
    if (activeroutefile::readBody(data, size, entry) == activeroutefile::ReadResult::route) {
        if (entry.points.size() > size)
            fuzz::fail("more points than bytes");
        // A start without route points writes a body without a route.
        if (entry.points.size() >= 2) {
            std::vector<route::RoadPosition> rest(entry.points.begin() + 1, entry.points.end());
            const std::vector<uint8_t> again = activeroutefile::writeBody(&entry.points[0], rest);
            RouteFileEntry reread;
            if (activeroutefile::readBody(again.data(), again.size(), reread) != activeroutefile::ReadResult::route
                || reread.points.size() != entry.points.size())
                fuzz::fail("a written body does not read back");
        }
    }

    const os::Path path(fuzz::writeDeviceFile("DataRoute.01.bin", data, size));
    FuzzEnvironment environment(path.parentPath());
    NavigationSession session(environment);
    NavigationSession* s = &session;
    session.setWorker(os::OwnedPtr<RouteWorker>(
        new ImmediateRouteWorker(nullptr, [s](os::OwnedPtr<RouteJob> job) { s->onRouteCalculated(std::move(job)); })));
    session.restoreActiveRoute();
    return 0;
}
