#include "FuzzSupport.h"

#include "gps/RouteDemoSource.h"
#include "os/io/Path.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>

namespace {

// Ends the drive after a bounded number of steps, each a second long, and tells the target.
class BoundedClock final : public PlaybackClock {
public:
    bool wait(os::Event& stop, uint32_t milliseconds) override
    {
        if (stop.wait(0))
            return true;
        m_now += milliseconds;
        if (++m_waits < stepLimit)
            return false;
        finish();
        return true;
    }
    void restart() override { m_start = m_now; }
    uint32_t elapsed() override { return uint32_t(m_now - m_start); }

    void finish()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_done = true;
        m_changed.notify_all();
    }
    void waitDone()
    {
        std::unique_lock<std::mutex> guard(m_lock);
        m_changed.wait(guard, [&] { return m_done; });
    }

private:
    static constexpr uint32_t stepLimit = 300;
    uint64_t m_now = 0;
    uint64_t m_start = 0;
    uint32_t m_waits = 0;
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_done = false;
};

}  // namespace

// The input as the route demo's scratch file: every whole record reads back and encodes to
// its own bytes, and a drive over the file (after the one point fed) ends with a message or
// within its steps, never with a crash or a position that is not a number.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const os::Path folder = os::Path(fuzz::writeDeviceFile("RouteDemoFolder.txt", data, 0)).parentPath();
    {
        const os::Path path(fuzz::writeDeviceFile("RouteDemoInput", data, size));
        RouteDemoFile file(path);
        if (file.count() != size / RouteDemoRecord::size)
            fuzz::fail("the count is not the whole records");
        for (uint32_t i = 0; i < file.count(); ++i) {
            RouteDemoRecord record;
            if (!file.read(i, record))
                fuzz::fail("a whole record does not read");
            uint8_t bytes[RouteDemoRecord::size];
            record.encode(bytes);
            if (std::memcmp(bytes, data + size_t(i) * RouteDemoRecord::size, RouteDemoRecord::size) != 0)
                fuzz::fail("a record does not encode to its bytes");
        }
    }

    BoundedClock clock;
    RouteDemoSource source(RouteDemoSource::Hooks{[] { return RouteDemoSource::Options{}; }, [] { return true; },
                               [&clock](int32_t) { clock.finish(); }, [folder] { return folder; }},
        &clock);
    source.addPoint(1000, 2000, 0, 50, 0, 1, 0);
    if (!source.file())
        return 0;
    // The scratch name is "RouteDemo" and a number: plain ASCII.
    const os::String name = source.file()->path().fileName();
    std::string narrow;
    for (uint32_t i = 0; i < name.length(); ++i)
        narrow += char(name.c_str()[i]);
    fuzz::writeDeviceFile(narrow.c_str(), data, size);
    source.start(nullptr);
    if (source.isPlaying())
        clock.waitDone();
    source.stopPlayback();
    return 0;
}
