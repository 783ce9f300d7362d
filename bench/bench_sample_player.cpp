// A Speex voice sample through the sample player into a host that only counts the bytes,
// against a plain libogg + libspeex speex_decode_int loop over the same file in memory.
// Both report the real-time factor (seconds of audio a CPU second) as a counter. The file
// (20 s of narrowband mono from sox and speexenc) is made once into /tmp.
#include "nav/SamplePlayer.h"
#include "os/io/DeviceRoot.h"
#include "os/sys/HostBridge.h"
#include "os/sys/SoundDevice.h"

#include <benchmark/benchmark.h>
#include <ogg/ogg.h>
#include <speex/speex.h>
#include <speex/speex_header.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Two benchmarks decode one cached voice file, the first through SamplePlayer, the second with a
// hand-written loop that takes Ogg pages apart into packets and packets into Speex frames. Each
// calls makeSample first and gives up with an error if the file could not be made. The player's
// sound goes to whatever host is installed at that moment, so the counting host goes in before the
// first play and comes out before it leaves scope.
constexpr double audioSeconds = 20.0;
const char* const folder = "/tmp/kestrun_bench_speex";

class CountingHost : public os::HostBridge {
public:
    HRESULT playSound(const void*, uint32_t bytes, uint32_t, uint32_t) override
    {
        played += bytes;
        return S_OK;
    }
    uint64_t played = 0;
};

bool makeSample()
{
    // The static keeps the result for the whole run. The second benchmark reuses the file, and a
    // failure is remembered too, not tried again.
    static const bool made = [] {
        const std::string f(folder);
        // The tone's length of 20 must agree with audioSeconds, since the real-time counters are
        // worked out from that constant and not from the file. The 8000 Hz rate matches the
        // narrowband mode asked for with -n.
        const std::string command = "mkdir -p " + f + " && sox -n -r 8000 -c 1 -b 16 " + f +
            "/in.wav synth 20 sine 300-900 gain -6 >/dev/null 2>&1 && speexenc -n " + f + "/in.wav " + f +
            "/voice.spx >/dev/null 2>&1";
        return std::system(command.c_str()) == 0 && os::setDeviceRoot(f);
    }();
    return made;
}

void samplePlayerOurs(benchmark::State& state)
{
    if (!makeSample()) {
        state.SkipWithError("sox and speexenc are needed");
        return;
    }
    CountingHost host;
    os::HostBridge::install(&host);
    os::SoundDevice device;
    for (auto _ : state) {
        SamplePlayer player(u"\\voice.spx", device);
        if (!player.play())
            state.SkipWithError("the sample does not play");
    }
    os::HostBridge::install(nullptr);
    // The rate divides by CPU seconds: 100 passes in 0.5 s give 20 * 100 / 0.5 = 4,000 times real
    // time.
    state.counters["realtime"] = benchmark::Counter(audioSeconds * double(state.iterations()), benchmark::Counter::kIsRate);
}

void samplePlayerLibspeex(benchmark::State& state)
{
    if (!makeSample()) {
        state.SkipWithError("sox and speexenc are needed");
        return;
    }
    std::ifstream in(std::string(folder) + "/voice.spx", std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<spx_int16_t> pcm(4096);
    uint64_t samples = 0;
    for (auto _ : state) {
        ogg_sync_state sync;
        ogg_stream_state stream;
        ogg_sync_init(&sync);
        // libogg owns this buffer. The whole file goes in at once, so the page loop needs no
        // refill and ends when no full page is left.
        char* buffer = ogg_sync_buffer(&sync, long(bytes.size()));
        std::memcpy(buffer, bytes.data(), bytes.size());
        ogg_sync_wrote(&sync, long(bytes.size()));
        ogg_page page;
        ogg_packet packet;
        bool started = false;
        void* decoder = nullptr;
        SpeexBits bits;
        speex_bits_init(&bits);
        int frames = 1;
        while (ogg_sync_pageout(&sync, &page) == 1) {
            // The stream needs the serial number, which is first known from a page. The flag also
            // tells the cleanup whether there is a stream to clear.
            if (!started) {
                ogg_stream_init(&stream, ogg_page_serialno(&page));
                started = true;
            }
            ogg_stream_pagein(&stream, &page);
            while (ogg_stream_packetout(&stream, &packet) == 1) {
                if (packet.packetno == 0) {
                    SpeexHeader* h = speex_packet_to_header(reinterpret_cast<char*>(packet.packet), int(packet.bytes));
                    decoder = speex_decoder_init(speex_lib_get_mode(h->mode));
                    frames = h->frames_per_packet;
                    speex_header_free(h);
                } else if (packet.packetno > 1 && decoder) {
                    speex_bits_read_from(&bits, reinterpret_cast<char*>(packet.packet), int(packet.bytes));
                    // One packet can hold several frames, read in turn from the same bits. A
                    // narrowband frame is 160 samples, 20 ms at 8 kHz.
                    for (int i = 0; i < frames; ++i)
                        if (speex_decode_int(decoder, &bits, pcm.data()) == 0)
                            samples += 160;
                }
            }
        }
        benchmark::DoNotOptimize(pcm.data());
        if (decoder)
            speex_decoder_destroy(decoder);
        speex_bits_destroy(&bits);
        if (started)
            ogg_stream_clear(&stream);
        ogg_sync_clear(&sync);
    }
    benchmark::DoNotOptimize(samples);
    state.counters["realtime"] = benchmark::Counter(audioSeconds * double(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(samplePlayerOurs)->Name("SpeexSample/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(samplePlayerLibspeex)->Name("SpeexSample/libspeex")->Unit(benchmark::kMillisecond);
