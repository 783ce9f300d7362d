/*
 * Drives the host's services directly through their COM-style interfaces and checks what they
 * return, report and write. Recorders take the place of the program: a service calls them,
 * possibly from its own thread, each call becomes a line of text, and the test waits for a number
 * of lines before comparing them all. Sound also ends up in a WAV file whose bytes are read back.
 * Services and recorders are reference counted and released by hand, a service before the recorder
 * it reports to.
 */
#include "host/BasicServices.h"
#include "host/ContactsService.h"
#include "host/HostRoot.h"
#include "host/LocationService.h"
#include "host/SoundService.h"
#include "host/SoundSink.h"
#include "host/Utf.h"
#include "host/WavWriter.h"
#include "TempDir.h"
#include "support/Eventually.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Records what a host service reports back to the program.
template <typename Interface>
class Recorder : public host::HostObject<Interface> {
public:
    // The line is added under the lock, and the waiter is woken after the lock is given up, so it
    // does not wake only to block on it again.
    void record(std::string line)
    {
        {
            std::lock_guard guard(m_lock);
            m_lines.push_back(std::move(line));
        }
        m_changed.notify_all();
    }
    // Returns a copy, so the caller can compare it while a service goes on recording.
    std::vector<std::string> lines()
    {
        std::lock_guard guard(m_lock);
        return m_lines;
    }
    // Waits on the number of lines, not on the signal alone, so lines recorded before the call
    // count too. False when the time runs out first.
    bool waitFor(size_t count, std::chrono::milliseconds timeout = test_support::waitLimit)
    {
        std::unique_lock guard(m_lock);
        return m_changed.wait_for(guard, timeout, [&] { return m_lines.size() >= count; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::string> m_lines;
};

class SoundRecorder : public Recorder<ISoundEvents> {
public:
    HRESULT playStopped(uintptr_t listener) override
    {
        record("stopped " + std::to_string(listener));
        return S_OK;
    }
};

class GpsRecorder : public Recorder<IGPSEvents> {
public:
    HRESULT positionChanged(uintptr_t listener, float, float, float, float, float latitude, float, float, int32_t,
                            int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, float) override
    {
        record(std::to_string(listener) + " position " + std::to_string(int(latitude)));
        return S_OK;
    }
    HRESULT statusChanged(uintptr_t listener, int32_t status) override
    {
        record(std::to_string(listener) + " status " + std::to_string(status));
        return S_OK;
    }
};

class ContactRecorder : public Recorder<IAddressBookContactProcessor> {
public:
    HRESULT processContactInfo(uintptr_t processor, BSTR first, BSTR middle, BSTR last, BSTR company, BSTR phone,
                               int32_t type) override
    {
        // Marks a null string apart from an empty one, so the tests can tell which of the two a
        // service passed.
        auto text = [](BSTR s) { return s ? host::bstrToUtf8(s) : std::string("(null)"); };
        record(std::to_string(processor) + " " + text(first) + "|" + text(middle) + "|" + text(last) + "|" +
               text(company) + "|" + text(phone) + "|" + std::to_string(type));
        return S_OK;
    }
    HRESULT processFinished(uintptr_t caller, int32_t count) override
    {
        record(std::to_string(caller) + " finished " + std::to_string(count));
        return S_OK;
    }
};

// Counts what it plays and takes no time.
class CountingSink : public host::SoundSink {
public:
    void play(const std::vector<int16_t>& samples, uint32_t, uint32_t, const std::atomic<bool>&) override
    {
        m_samples += samples.size();
    }
    // Atomic because play may run on another thread than the test that reads the sum. It counts
    // single samples, not frames.
    std::atomic<size_t> m_samples{0};
};

TEST(SoundServiceTest, EachBufferIsReportedToTheListenerInTurnAndWritten)
{
    TempDir dir;
    // A clock that stands still: the buffers follow each other without silence between.
    host::WavWriter wav([] { return uint64_t(0); });
    std::string error;
    ASSERT_TRUE(wav.open(dir / "out.wav", error)) << error;
    auto* events = new SoundRecorder;
    // The service owns the sink through the unique_ptr. This plain pointer is only for reading the
    // count and must not be used after the service is released.
    auto* sink = new CountingSink;
    auto* sound = new host::SoundService(events, std::unique_ptr<host::SoundSink>(sink), &wav);

    uint16_t level = 0;
    ASSERT_EQ(sound->volume(&level), S_OK);
    EXPECT_EQ(level, 0xFFFF);
    // Sizes passed to play are in bytes: 4 bytes are two of these samples. The array holds 10
    // bytes, so the 9 byte call below stays inside it.
    const int16_t samples[] = {1000, -1000, 2000, -2000, 7};
    // Before a listener is set the buffer plays but nobody is told: the listener comes once
    // it has played.
    ASSERT_EQ(sound->play(samples, 4, 8000, 1), S_OK);
    ASSERT_TRUE(test_support::eventually([&] { return sound->playedCount() >= 1; }));
    ASSERT_EQ(sound->setCompletionListener(42), S_OK);
    // A partial last frame is dropped: 9 bytes in stereo make two frames.
    ASSERT_EQ(sound->play(samples, 9, 8000, 2), S_OK);
    // Waiting here keeps the stereo buffer finished before the volume changes, so the new level
    // can only touch the last buffer.
    ASSERT_TRUE(events->waitFor(1));
    uint16_t half = 0x8000;
    ASSERT_EQ(sound->setVolume(&half), S_OK);
    ASSERT_EQ(sound->play(samples, 4, 8000, 1), S_OK);
    ASSERT_TRUE(events->waitFor(2));
    EXPECT_EQ(events->lines(), (std::vector<std::string>{"stopped 42", "stopped 42"}));
    // Two samples from the first buffer, four from two stereo frames, two from the last. The sink
    // gets the stereo buffer although the file refuses it.
    EXPECT_EQ(sink->m_samples, 2u + 4u + 2u);
    BOOL playing = 1;
    ASSERT_EQ(sound->isPlaying(&playing), S_OK);
    EXPECT_EQ(playing, 0);

    struct Bad {
        const void* samples;
        uint32_t bytes, rate, channels;
    };
    // In turn: no samples, less than one whole 16-bit sample, a rate of zero, no channels, and too
    // many channels.
    for (const Bad& bad : {Bad{nullptr, 4, 8000, 1}, Bad{samples, 1, 8000, 1}, Bad{samples, 4, 0, 1},
                           Bad{samples, 4, 8000, 0}, Bad{samples, 4, 8000, 9}})
        EXPECT_EQ(sound->play(bad.samples, bad.bytes, bad.rate, bad.channels), host::E_INVALIDARG);
    EXPECT_EQ(sound->volume(nullptr), E_POINTER);
    sound->Release();
    events->Release();

    // The first buffer fixed the format; the stereo one is refused, the quiet one written.
    std::string file = readWholeFile(dir / "out.wav");
    // The writer is still open here, so the header has to be right after each buffer and not just
    // after close. The data is two mono buffers of two samples, 2 * 2 * 2 = 8 bytes, behind a 44
    // byte header.
    ASSERT_EQ(file.size(), 44u + 8u);
    EXPECT_EQ(file.substr(0, 4), "RIFF");
    EXPECT_EQ(uint8_t(file[40]), 8);
    EXPECT_EQ(uint8_t(file[24]) | uint8_t(file[25]) << 8, 8000);
    // Data starts at byte 44 and the first buffer takes 4 bytes, so the quiet one starts at 48.
    // Its first sample is 1000 * 32768 / 65535, cut to 500.
    int16_t firstQuiet = int16_t(uint8_t(file[48]) | uint8_t(file[49]) << 8);
    EXPECT_EQ(firstQuiet, 1000 * 0x8000 / 0xFFFF);
}

// The file keeps the run's time line: silence from the opening to the first buffer and for
// each pause after a buffer ended; a buffer that comes while the last one plays, or within
// the scheduling threshold after it, follows it at once.
TEST(WavWriterTest, SilenceFillsThePausesBetweenBuffers)
{
    TempDir dir;
    uint64_t now = 1000000;
    // The clock counts microseconds and reads now by reference, so each step of now below moves
    // the writer's time.
    host::WavWriter wav([&now] { return now; });
    std::string error;
    ASSERT_TRUE(wav.open(dir / "line.wav", error)) << error;
    // 8 kHz: a frame is 125 us; a is 4000 frames (0.5 s), b 4 frames.
    const std::vector<int16_t> a(4000, 100);
    const int16_t b[] = {-5, -6, -7, -8};
    const auto append = [&](const int16_t* samples, size_t count) {
        ASSERT_TRUE(wav.append(samples, uint32_t(count * 2), 8000, 1, error)) << error;
    };
    std::vector<int16_t> expected;
    now += 1000000;  // 1 s after the opening: 8000 frames of silence
    append(a.data(), a.size());
    expected.insert(expected.end(), 8000, 0);
    expected.insert(expected.end(), a.begin(), a.end());
    now += 100000;  // queued while a plays: right after it
    append(b, 4);
    expected.insert(expected.end(), b, b + 4);
    // 400000 reaches the end of a, 500 is the playing time of the four frames of b, and 90000 is
    // the pause.
    now += 400000 + 500 + 90000;  // 90 ms after b ended: within the threshold
    append(b, 4);
    expected.insert(expected.end(), b, b + 4);
    // 300000 us / 125 us = 2400 frames. The 90 ms skipped before are not made up here; the pause
    // counts from the end of the b that was just appended.
    now += 500 + 300000;  // 300 ms after that b ended: 2400 frames
    append(b, 4);
    expected.insert(expected.end(), 2400, 0);
    expected.insert(expected.end(), b, b + 4);
    wav.close();

    const std::string file = readWholeFile(dir / "line.wav");
    std::vector<int16_t> frames;
    for (size_t i = 44; i + 1 < file.size(); i += 2)
        frames.push_back(int16_t(uint8_t(file[i]) | uint8_t(file[i + 1]) << 8));
    EXPECT_EQ(frames, expected);
    // WAV numbers are little-endian. The top byte is widened to unsigned before the shift, since a
    // set high bit would not fit in an int.
    const uint32_t dataSize =
        uint8_t(file[40]) | uint8_t(file[41]) << 8 | uint8_t(file[42]) << 16 | uint32_t(uint8_t(file[43])) << 24;
    EXPECT_EQ(dataSize, expected.size() * 2);
}

TEST(SoundServiceTest, SilentPlaybackTakesTheBuffersTime)
{
    auto* events = new SoundRecorder;
    auto* sound = new host::SoundService(events, std::make_unique<host::SilentSoundSink>(), nullptr);
    sound->setCompletionListener(1);
    std::vector<int16_t> samples(8000 * 2 / 5);  // 200 ms of 8 kHz stereo
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(sound->play(samples.data(), uint32_t(samples.size() * 2), 8000, 2), S_OK);
    BOOL playing = 0;
    sound->isPlaying(&playing);
    EXPECT_EQ(playing, 1);
    ASSERT_TRUE(events->waitFor(1));
    // The start was taken before play, so the whole 200 ms should have passed; 10 ms are left as
    // tolerance.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 190ms);
    sound->Release();
    events->Release();
}

TEST(LocationServiceTest, ReplaysTheTrackBetweenStartAndStop)
{
    std::vector<host::GpsFix> track(3);
    for (int i = 0; i < 3; ++i) {
        track[i].latitude = 10 + i;
        track[i].hasTime = true;
        track[i].utcMillis = i * 1000;
    }
    auto* events = new GpsRecorder;
    // Fixes lie 1000 ms apart, so at speed 50 they come about 20 ms apart. Each latitude differs
    // in its whole degrees, which is the part the recorder keeps.
    auto* location = new host::LocationService(events, track, 50);
    ASSERT_EQ(location->setListener(7), S_OK);
    ASSERT_EQ(location->start(), S_OK);
    ASSERT_EQ(location->start(), S_OK);  // already running: no second replay
    ASSERT_TRUE(events->waitFor(6));
    EXPECT_EQ(events->lines(), (std::vector<std::string>{"7 status 2", "7 status 1", "7 position 10", "7 position 11",
                                                         "7 position 12", "7 status 0"}));
    // The replay has already run to its end, and stopping it still succeeds.
    ASSERT_EQ(location->stop(), S_OK);

    // A slow replay stops at once.
    auto* slow = new host::LocationService(events, track, 0.001);
    slow->setListener(8);
    slow->start();
    auto start = std::chrono::steady_clock::now();
    slow->stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    slow->Release();
    location->Release();
    events->Release();
}

TEST(ContactsServiceTest, DeliversEveryContactThenTheCountInsideTheCall)
{
    auto* events = new ContactRecorder;
    std::vector<host::Contact> contacts(2);
    contacts[0].firstName = "Ann";
    contacts[0].lastName = "Lee";
    contacts[0].phone = "+1";
    contacts[0].hasPhone = true;
    contacts[0].phoneType = 2;
    contacts[1].company = "Acme";
    auto* service = new host::ContactsService(events, contacts);
    // The first number comes back with processFinished, the second with each contact. No wait
    // follows, because everything must be recorded before enumerate returns.
    ASSERT_EQ(service->enumerate(100, 200), S_OK);
    // Unset fields arrive as null strings. The second contact sets no phone type, so its 3 is the
    // default.
    EXPECT_EQ(events->lines(), (std::vector<std::string>{"200 Ann|(null)|Lee|(null)|+1|2",
                                                         "200 (null)|(null)|(null)|Acme|(null)|3", "100 finished 2"}));
    service->Release();
    events->Release();
}

TEST(HostRootTest, GivesReferencedServicesAndNullForMissingOnes)
{
    auto* sink = new host::TextSinkService;
    auto* network = new host::NetworkService;
    host::HostRoot::Services services;
    services.textSink = sink;
    services.network = network;
    auto* root = new host::HostRoot(services);
    // The root holds its own references, so the test can give up the ones it got from new.
    sink->Release();
    network->Release();

    IUnknown* service = nullptr;
    ASSERT_EQ(root->textSink(&service), S_OK);
    IHostTextSink* textSink = nullptr;
    ASSERT_EQ(service->QueryInterface(IHostTextSink::iid, reinterpret_cast<void**>(&textSink)), S_OK);
    // Starts non-null, so the check below proves that a failed query clears the pointer.
    void* other = reinterpret_cast<void*>(1);
    EXPECT_EQ(service->QueryInterface(IHostNetwork::iid, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(textSink->Release(), 2u);  // the root's and service's
    service->Release();

    // A service that was not given is a success with null. The variable still holds the old
    // pointer, so the null has to come from this call.
    ASSERT_EQ(root->screen(&service), S_OK);
    EXPECT_EQ(service, nullptr);
    EXPECT_EQ(root->locale(nullptr), E_POINTER);
    void* rootInterface = nullptr;
    ASSERT_EQ(root->QueryInterface(IHostRoot::iid, &rootInterface), S_OK);
    EXPECT_EQ(rootInterface, static_cast<IHostRoot*>(root));
    // One release for the reference QueryInterface added, one for that from new.
    root->Release();
    root->Release();
}

TEST(LocaleServiceTest, CultureFromLang)
{
    struct Case {
        const char* lang;
        const char* culture;
    };
    // The encoding after a dot and the modifier after @ are dropped. C and POSIX name no culture
    // and give en_US, as do an empty and an unset value.
    const Case cases[] = {{"ru_RU.UTF-8", "ru_RU"}, {"de_DE@euro", "de_DE"}, {"en_GB", "en_GB"},
                          {"C", "en_US"},           {"POSIX", "en_US"},     {"", "en_US"},
                          {nullptr, "en_US"},       {"C.UTF-8", "en_US"}};
    for (const Case& c : cases)
        EXPECT_EQ(host::cultureOfLang(c.lang), c.culture) << (c.lang ? c.lang : "(unset)");
}

TEST(BasicServicesTest, OutParametersAreChecked)
{
    auto* network = new host::NetworkService;
    // Starts as neither 0 nor 1, so the 0 below must have been written by the call.
    BOOL cellular = 5;
    EXPECT_EQ(network->isCellular(&cellular), S_OK);
    EXPECT_EQ(cellular, 0);
    EXPECT_EQ(network->isConnected(nullptr), E_POINTER);
    network->Release();

    TempDir dir;
    auto* storage = new host::StorageService(dir.path());
    uint64_t bytes = 0;
    EXPECT_EQ(storage->freeSpace(&bytes), S_OK);
    EXPECT_GT(bytes, 0u);
    storage->Release();
    auto* missing = new host::StorageService(dir / "missing");
    EXPECT_EQ(missing->freeSpace(&bytes), E_FAIL);
    missing->Release();

    auto* identity = new host::DeviceInfoService;
    BSTR text = nullptr;
    ASSERT_EQ(identity->identity(&text), S_OK);
    // rfind from position 0 can match only at the start, which makes this a prefix test. The
    // string belongs to the caller, who frees it.
    EXPECT_EQ(host::bstrToUtf8(text).rfind("Linux-", 0), 0u);
    SysFreeString(text);
    identity->Release();
}

}
