// The sound path from a GPS state change to the host's capture: the application's sound
// pieces (voice rules of a voice-pack folder, the voice queue and its sound thread, the
// sample player on the sound device) and the host's real sound service with its WAV
// writer, as `kestrun --sound FILE` runs it, joined through the host services and the
// program's sound events. The sample is spoken by espeak-ng; python3's wave module reads
// both files.
#include "FakeHost.h"
#include "app/HostServices.h"
#include "app/com/SoundEvents.h"
#include "gps/GpsFix.h"
#include "host/SoundService.h"
#include "host/SoundSink.h"
#include "host/WavWriter.h"
#include "nav/FolderVoiceRules.h"
#include "nav/GpsStateVoice.h"
#include "nav/VoiceEvents.h"
#include "os/TempDeviceRoot.h"
#include "os/sys/SoundDevice.h"
#include "support/Tools.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace soundpathtest {

using namespace std::chrono_literals;

#ifdef KESTRUN_SANITIZED
constexpr auto deadline = 60s;
#else
constexpr auto deadline = 20s;
#endif

std::string readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The frames and the format ("rate channels width") of a WAVE file, as python3 reads it.
bool waveFrames(const std::string& wav, const std::string& scratch, std::string& frames, std::string& format)
{
    const std::string command = "/usr/bin/python3 -c \"import wave,sys; w=wave.open(sys.argv[1]); "
                                "open(sys.argv[2],'wb').write(w.readframes(w.getnframes())); "
                                "open(sys.argv[2]+'.format','w').write('%d %d %d' % (w.getframerate(), "
                                "w.getnchannels(), w.getsampwidth()))\" " +
        quote(wav) + " " + quote(scratch);
    if (run(command) != 0)
        return false;
    frames = readBytes(scratch);
    format = readBytes(scratch + ".format");
    return true;
}

os::String devicePath(const std::string& relative)
{
    std::u16string s = u"\\";
    for (char c : relative)
        s += char16_t(c == '/' ? '\\' : c);
    return os::String(s.c_str());
}

TEST(SoundPathEndToEndTest, AFoundPositionIsAnnouncedAndTheHostCapturesTheSamplesFrames)
{
    if (!onPath("espeak-ng"))
        GTEST_SKIP() << "espeak-ng is not installed (scripts/setup installs it)";
    TempDeviceRoot root;
    const std::string sample = root.native("Voices/en/GPSConnected.wav");
    root.makeFolder(root.native("Voices/en"));
    ASSERT_EQ(run("espeak-ng -w " + quote(sample) + " 'GPS on'"), 0);
    std::string expected, expectedFormat;
    ASSERT_TRUE(waveFrames(sample, root.native("expected.raw"), expected, expectedFormat));
    ASSERT_FALSE(expected.empty());

    FakeHost fake;
    HostServices::instance().setHost(fake.object());
    const std::string capture = root.native("capture.wav");
    // A clock that stands still: the capture holds the sound alone, without the time line's
    // silence before it.
    host::WavWriter wav([] { return uint64_t(0); });
    std::string error;
    ASSERT_TRUE(wav.open(capture, error)) << error;
    auto* events = new SoundEvents;
    auto* service = new host::SoundService(events, std::make_unique<host::SilentSoundSink>(), &wav);
    events->Release();
    HostServices::instance().soundOutput().attach(service);
    {
        os::SoundDevice device;
        FolderVoiceRules rules(device);
        ASSERT_TRUE(rules.selectPack(devicePath("Voices"), os::String(u"en")));
        DeviceSampleOutput output(device);
        VoiceQueue* woken = nullptr;
        VoiceQueue queue(rules, output, [&woken] {
            if (woken)
                woken->wakeSoundThread();
        });
        woken = &queue;
        queue.startThread();
        GpsStateVoice voice(queue, [] { return true; }, [] { return int64_t(1000); });
        voice.positionChanged(GpsFix(GpsFix::PositionValid));
        // The WAV writer completes its header after every buffer: wait for the whole sample.
        const auto until = std::chrono::steady_clock::now() + deadline;
        std::error_code ignored;
        while (std::filesystem::file_size(capture, ignored) < 44 + expected.size() &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(10ms);
        queue.stopThread();
    }
    HostServices::instance().soundOutput().attach(nullptr);
    service->Release();
    wav.close();
    HostServices::instance().setHost(nullptr);

    std::string captured, capturedFormat;
    ASSERT_TRUE(waveFrames(capture, root.native("captured.raw"), captured, capturedFormat));
    EXPECT_EQ(capturedFormat, expectedFormat);
    ASSERT_EQ(captured.size(), expected.size());
    EXPECT_TRUE(captured == expected) << "the captured PCM differs from the sample's frames";
}

}  // namespace soundpathtest
