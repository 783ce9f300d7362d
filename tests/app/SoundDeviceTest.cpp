/*
 * Checks the sound device in both directions: what its calls send to the host's sound output, and
 * how the host's end-of-buffer report comes back to end a wait. Buffers travel through
 * HostServices to the attached output; the report returns through a SoundEvents object and is
 * matched to the device by a listener handle, so a foreign or outdated handle changes nothing.
 * HostServices is shared by all tests, so the fixture sets its host before each one and clears it
 * afterwards.
 */
#include "os/sys/SoundDevice.h"

#include "app/HostServices.h"
#include "app/com/SoundEvents.h"

#include "FakeHost.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// A sound output that keeps a copy of every buffer as 16-bit samples, as a real host must
// before play returns.
class CopyingSoundOutput : public FakeSoundOutput {
public:
    using FakeSoundOutput::FakeSoundOutput;
    HRESULT play(const void* samples, uint32_t byteLength, uint32_t sampleRate, uint32_t channels) override
    {
        const auto* bytes = static_cast<const uint8_t*>(samples);
        std::vector<int16_t> copy;
        // Joins two bytes with the low one first, so FF 7F becomes 32767. An odd byte at the end
        // is left out.
        for (uint32_t i = 0; i + 1 < byteLength; i += 2)
            copy.push_back(int16_t(bytes[i] | bytes[i + 1] << 8));
        {
            // Guards only the list of copies; the base class is called after the lock is released.
            std::lock_guard<std::mutex> lock(m_lock);
            buffers.push_back(copy);
        }
        return FakeSoundOutput::play(samples, byteLength, sampleRate, channels);
    }

    std::vector<std::vector<int16_t>> buffers;

private:
    std::mutex m_lock;
};

// The host's end-of-buffer report, through the program's COM class as the host sends it.
void reportPlayed(uintptr_t listener)
{
    // A COM object is freed by its reference count, so it ends with Release and not with delete.
    auto* events = new SoundEvents;
    events->playStopped(listener);
    events->Release();
}

class SoundDeviceTest : public ::testing::Test {
protected:
    void SetUp() override { HostServices::instance().setHost(host.object()); }
    void TearDown() override
    {
        // HostServices outlives the fixture, so both pointers are taken back here, before the
        // members they point to are destroyed.
        HostServices::instance().soundOutput().attach(nullptr);
        HostServices::instance().setHost(nullptr);
    }
    // Puts the copying output in place of the host's own.
    void useCopyingOutput() { HostServices::instance().soundOutput().attach(&copying); }

    // Stands before copying, which is constructed from it.
    FakeHost host;
    CopyingSoundOutput copying{host, "copyingSoundOutput"};
};

}

TEST_F(SoundDeviceTest, BuffersReachTheHostInOrderAsSixteenBitPcm)
{
    useCopyingOutput();
    os::SoundDevice device;
    ASSERT_EQ(device.setFormat(22050, 16, 2), 0);
    device.reserve(8);
    uint8_t* buffer = nullptr;
    uint32_t capacity = 0;
    device.buffer(buffer, capacity);
    ASSERT_NE(buffer, nullptr);
    ASSERT_EQ(capacity, 8u);

    // As the sample player does: fill the device's own buffer and play it, piece by piece.
    const int16_t samples[] = {0, 1, -1, 32767, -32768, 1000, -1000, 42, 7, -7};
    uint32_t total = sizeof samples;
    for (uint32_t done = 0; done < total;) {
        // Ten samples are 20 bytes and the buffer holds 8, so the pieces are 8, 8 and 4 bytes
        // long, which gives the three plays counted below.
        uint32_t piece = total - done < capacity ? total - done : capacity;
        std::memcpy(buffer, reinterpret_cast<const uint8_t*>(samples) + done, piece);
        EXPECT_EQ(device.play(buffer, piece), 0);
        done += piece;
    }
    ASSERT_EQ(copying.plays.size(), 3u);
    for (const auto& play : copying.plays) {
        EXPECT_EQ(play.sampleRate, 22050u);
        EXPECT_EQ(play.channels, 2u);
    }
    EXPECT_EQ(copying.buffers, (std::vector<std::vector<int16_t>>{{0, 1, -1, 32767}, {-32768, 1000, -1000, 42},
                                                                  {7, -7}}));
    EXPECT_NE(copying.listener, 0u);
    EXPECT_EQ(copying.listener, HostServices::instance().soundOutput().listenerHandle());
}

TEST_F(SoundDeviceTest, WaitEndsWithTheHostsReport)
{
    os::SoundDevice device;
    // Nothing played yet: no waiting.
    EXPECT_TRUE(device.wait());
    device.setFormat(8000, 16, 1);
    // Half a second of sound at 8000 samples a second. The zero wait after the play only asks for
    // the state, and the answer is still "not finished".
    int16_t samples[4000] = {};
    device.play(samples, sizeof samples);
    EXPECT_FALSE(device.wait(0));

    // Read before the thread starts, so the thread works on its own copy of the handle and never
    // touches the fixture.
    uintptr_t listener = host.soundOutput.listener;
    std::thread hostThread([listener] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        reportPlayed(listener);
    });
    EXPECT_TRUE(device.wait());
    hostThread.join();
    // Finished: later waits return at once until the next play.
    EXPECT_TRUE(device.wait(0));
    // A new play makes the device wait again; the report that ended the first one does not count
    // for it.
    device.play(samples, sizeof samples);
    EXPECT_FALSE(device.wait(0));
    reportPlayed(host.soundOutput.listener);
    EXPECT_TRUE(device.wait(0));
}

TEST_F(SoundDeviceTest, WaitGivesUpWhenNoReportComes)
{
    os::SoundDevice device;
    device.setFormat(44100, 16, 1);
    // At 44100 samples a second these last about 1.5 ms, so the automatic limit further down is
    // nearly all margin.
    int16_t samples[64] = {};
    device.play(samples, sizeof samples);
    EXPECT_FALSE(device.wait(30));
    // The automatic limit: the playing time of 64 samples and the margin.
    EXPECT_FALSE(device.wait());
    // A report for a handle the device never had changes nothing.
    reportPlayed(host.soundOutput.listener + 1000);
    EXPECT_FALSE(device.wait(0));
}

TEST_F(SoundDeviceTest, PlaysTheHostDoesNotTakeDoNotBlockTheWait)
{
    int16_t samples[16] = {};
    struct Case {
        const char* what;
        std::vector<HostService> offered;
        HRESULT hostResult;
    };
    const Case cases[] = {
        {"no sound service", {HostService::Screen}, S_OK},
        {"host refuses the buffer", FakeHost::allServices(), E_FAIL},
    };
    for (const Case& c : cases) {
        // Replaces the host from SetUp for this round, as each case needs its own set of services
        // or its own result.
        FakeHost other(c.offered);
        other.soundOutput.result = c.hostResult;
        HostServices::instance().setHost(other.object());
        os::SoundDevice device;
        device.setFormat(22050, 16, 1);
        // Play answers 0 even when the buffer went nowhere. As no report can follow, the device
        // must not count such a buffer as playing, or the wait would run to its limit.
        EXPECT_EQ(device.play(samples, sizeof samples), 0) << c.what;
        EXPECT_TRUE(device.wait(0)) << c.what;
        // Taken back before other goes out of scope.
        HostServices::instance().setHost(nullptr);
    }
}

TEST_F(SoundDeviceTest, FormatBufferAndVolume)
{
    os::SoundDevice device;
    EXPECT_EQ(device.setFormat(16000, 16, 1), 0);
    // A refused format leaves the former one in force: hasFormat still answers for 16000, 16, 1
    // afterwards.
    EXPECT_EQ(device.setFormat(22050, 8, 1), -1);
    EXPECT_TRUE(device.hasFormat(16000, 16, 1));
    EXPECT_FALSE(device.hasFormat(22050, 8, 1));
    EXPECT_FALSE(device.hasFormat(16000, 16, 2));

    device.reserve(8192);
    uint8_t* buffer = nullptr;
    uint32_t capacity = 0;
    device.buffer(buffer, capacity);
    // A smaller reservation keeps the larger block, so a pointer fetched earlier stays valid and
    // the capacity remains 8192.
    device.reserve(4096);
    uint8_t* same = nullptr;
    device.buffer(same, capacity);
    EXPECT_EQ(same, buffer);
    EXPECT_EQ(capacity, 8192u);

    host.soundOutput.currentVolume = 0x4321;
    device.saveVolume();
    device.setVolume(0);
    EXPECT_EQ(host.soundOutput.currentVolume, 0u);
    EXPECT_EQ(device.volume(), 0u);
    device.restoreVolume();
    EXPECT_EQ(host.soundOutput.currentVolume, 0x4321);

    host.soundOutput.playing = 1;
    EXPECT_TRUE(device.isPlaying());
    // With no host the device answers by itself: volume 0xFFFF and not playing, although the fake
    // output still says it plays.
    HostServices::instance().setHost(nullptr);
    EXPECT_EQ(device.volume(), 0xFFFF);
    EXPECT_FALSE(device.isPlaying());
}

TEST_F(SoundDeviceTest, ReportAfterTheDeviceIsGoneIsIgnored)
{
    uintptr_t listener = 0;
    {
        os::SoundDevice device;
        device.setFormat(22050, 16, 1);
        int16_t samples[8] = {};
        device.play(samples, sizeof samples);
        listener = host.soundOutput.listener;
        ASSERT_NE(listener, 0u);
    }
    // The device withdrew its handle when it was destroyed, so the late report below finds nobody
    // to tell.
    EXPECT_EQ(HostServices::instance().soundOutput().listenerHandle(), 0u);
    reportPlayed(listener);
}

TEST_F(SoundDeviceTest, InstanceIsCreatedOnceAndDestroyed)
{
    os::SoundDevice& first = os::SoundDevice::instance();
    EXPECT_EQ(&os::SoundDevice::instance(), &first);
    EXPECT_TRUE(first.wait(0));
    // Leaves no shared device behind for the tests that follow.
    os::SoundDevice::destroyInstance();
}
