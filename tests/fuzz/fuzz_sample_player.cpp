// Bytes as a voice sample file: opened, measured and played by the sample player into a
// host that keeps every buffer; nothing may crash or hang, and a WAVE file plays no more than it holds.
#include "FuzzSupport.h"

#include "nav/SamplePlayer.h"
#include "os/sys/HostBridge.h"
#include "os/sys/SoundDevice.h"

#include <cstddef>
#include <cstdint>

namespace {

class CountingHost : public os::HostBridge {
public:
    HRESULT playSound(const void*, uint32_t bytes, uint32_t, uint32_t) override
    {
        played += bytes;
        return S_OK;
    }
    uint64_t played = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CountingHost host;
    static os::SoundDevice device;
    os::HostBridge::install(&host);
    const os::String path = fuzz::writeDeviceFile("sample.bin", data, size);
    host.played = 0;
    {
        SamplePlayer player(path, device);
        const int32_t ms = player.duration();
        if (ms < -1)
            fuzz::fail("a duration is -1 or more");
    }
    {
        SamplePlayer player(path, device);
        const bool wav = size >= 12 && data[0] == 'R' && data[1] == 'I' && data[2] == 'F' && data[3] == 'F';
        player.play();
        // WAVE samples are copied from the file.
        if (wav && host.played > size)
            fuzz::fail("a WAVE file plays no more than its bytes");
    }
    os::HostBridge::install(nullptr);
    return 0;
}
