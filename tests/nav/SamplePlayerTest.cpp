/*
 * Plays audio files from a temporary directory through SamplePlayer into a capturing sound host,
 * then compares the captured PCM with an independent reference. That reference is a formula for
 * the hand-made WAVE files, python3's wave module for the espeak-ng and sox files, and speexdec
 * for the Speex files. Each fixture installs its own host before the test body runs, and the
 * player reaches it through a SoundDevice. The host keeps its captured bytes from one play to the
 * next, so tests clear them before each comparison. Tests that need external encoders skip
 * themselves when those are not on the path.
 */
#include "nav/SamplePlayer.h"

#include "os/TempDeviceRoot.h"
#include "os/sys/HostBridge.h"
#include "os/sys/SoundDevice.h"
#include "support/CapturingSoundHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

namespace sampleplayertest {

using CapturingHost = CapturingSoundHost;

// The shell's "command -v" exits with 0 only when it can resolve the name, so the tool itself is
// never started.
bool onPath(const char* tool)
{
    return std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) == 0;
}

// Returns the raw status of std::system, where 0 means success. The arguments go through the shell
// unquoted, so a path holding spaces would be split.
int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

std::vector<uint8_t> readBytes(const std::string& path)
{
    // A file that cannot be opened yields an empty vector, not an error, so callers see the
    // failure only through the size or content they compare.
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The samples of the fixture script's data chunks.
std::vector<uint8_t> fixtureSamples(uint32_t count)
{
    std::vector<uint8_t> out;
    for (uint32_t i = 0; i < count; ++i) {
        // The mask keeps the low 16 bits and the subtraction moves them into the signed range. For
        // example, i = 0 gives -32768, stored as bytes 00 80, and i = 1 gives 7919 - 32768 =
        // -24849, stored as EF 9E. The low byte goes first, as in WAVE data.
        const uint16_t v = uint16_t(int32_t((i * 7919) & 0xFFFF) - 32768);
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    }
    return out;
}

// The frames of a WAVE file as python3's wave module reads them.
std::vector<uint8_t> waveFrames(const std::string& path, const std::string& scratch)
{
    const std::string command = "/usr/bin/python3 -c \"import wave,sys; w=wave.open(sys.argv[1]); "
                                "open(sys.argv[2],'wb').write(w.readframes(w.getnframes()))\" " +
        path + " " + scratch;
    // A failed command is recorded but does not stop the helper, which needs to return a value.
    // ASSERT macros work only in functions returning void.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return readBytes(scratch);
}

// Asks soxi for the length in seconds. The result stays at -1 when the pipe cannot be opened or no
// number is printed, which callers reject by requiring a value above 0.
double soxSeconds(const std::string& path)
{
    FILE* pipe = ::popen(("soxi -D " + path + " 2>/dev/null").c_str(), "r");
    double seconds = -1;
    if (pipe) {
        if (std::fscanf(pipe, "%lf", &seconds) != 1)
            seconds = -1;
        ::pclose(pipe);
    }
    return seconds;
}

// Members are destroyed in reverse order, so the device goes before the host it may play to, and
// the directory goes last. TearDown uninstalls the host while all three still exist, leaving no
// pointer to a dead host behind.
class SamplePlayerTest : public ::testing::Test {
protected:
    void SetUp() override { os::HostBridge::install(&host); }
    void TearDown() override { os::HostBridge::install(nullptr); }

    std::string file(const std::string& name) const { return root.native(name); }
    // Builds the player's name for a file in the root: a leading backslash, then the characters
    // widened one by one. That is correct for ASCII names only. file() gives the native path of
    // the same file for external tools.
    static os::String devicePath(const std::string& name)
    {
        std::u16string s = u"\\";
        for (char c : name)
            s += char16_t(c);
        return os::String(s.c_str());
    }
    // The optional argument names a Speex file in the root, passed to the script as its second
    // argument, so it has to be encoded before this call.
    void makeFixtures(const std::string& speex = "")
    {
        const std::string command = "/usr/bin/python3 " KESTRUN_SOURCE_DIR "/tests/nav/make_sample_fixtures.py " +
            root.root() + (speex.empty() ? "" : " " + file(speex));
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    TempDeviceRoot root;
    CapturingHost host;
    os::SoundDevice device;
};

TEST_F(SamplePlayerTest, HandMadeWaveFiles)
{
    makeFixtures();
    // Durations are whole milliseconds, rounded down: 1000 samples at 22050 Hz give 1000000 /
    // 22050 = 45. Files that must not play expect -1 and zero samples, so fixtureSamples returns
    // an empty vector and the comparison also proves that nothing reached the host.
    struct Case {
        const char* name;
        bool plays;
        int32_t duration;
        uint32_t samples;
    } cases[] = {
        {"plain_1000.wav", true, 1000 * 1000 / 22050, 1000},
        {"fmt18_1000.wav", true, 1000 * 1000 / 22050, 1000},
        {"fmt40_1000.wav", true, 1000 * 1000 / 22050, 1000},
        {"odd_1000.wav", true, 1000 * 1000 / 22050, 1000},
        {"past_1000.wav", true, 1000 * 1000 / 22050, 1000},
        {"second_44100.wav", true, 1000, 44100},
        {"rate0_8000.wav", true, 1000, 8000},
        {"channels0.wav", false, -1, 0},
        {"samplerate0.wav", false, -1, 0},
        {"nodata.wav", false, -1, 0},
        {"empty.wav", false, -1, 0},
        {"four.wav", false, -1, 0},
        {"notwave.wav", false, -1, 0},
        {"chunkpastend.wav", false, -1, 0},
        {"missing.wav", false, -1, 0},
    };
    for (const Case& c : cases) {
        host.pcm.clear();
        // Duration is read from an instance that never plays, and playing is done by one that was
        // never asked for its duration, so neither call can depend on the other having run first.
        SamplePlayer measured(devicePath(c.name), device);
        EXPECT_EQ(measured.duration(), c.duration) << c.name;
        SamplePlayer player(devicePath(c.name), device);
        EXPECT_EQ(player.play(), c.plays) << c.name;
        EXPECT_EQ(host.pcm, fixtureSamples(c.samples)) << c.name;
    }
    // 88,244 bytes in all.
    EXPECT_EQ(readBytes(file("second_44100.wav")).size(), 88244u);
}

TEST_F(SamplePlayerTest, WaveFilesOfEspeakAndSoxPlayTheirFramesAndLastWhatSoxiSays)
{
    if (!onPath("sox") || !onPath("soxi") || !onPath("espeak-ng"))
        GTEST_SKIP() << "sox and espeak-ng are not installed (scripts/setup installs them)";
    ASSERT_EQ(run("espeak-ng -w " + file("spoken.wav") + " 'In two hundred metres, turn left.'"), 0);
    ASSERT_EQ(run("sox -n -r 16000 -c 2 -b 16 " + file("stereo.wav") + " synth 0.73 sine 440"), 0);
    ASSERT_EQ(run("sox -n -r 44100 -c 1 -b 16 " + file("long.wav") + " synth 2.5 sine 300 gain -3"), 0);
    ASSERT_EQ(run("sox -n -r 11025 -c 1 -b 8 " + file("eight.wav") + " synth 0.2 sine 300"), 0);
    for (const char* name : {"spoken.wav", "stereo.wav", "long.wav"}) {
        host.pcm.clear();
        const double seconds = soxSeconds(file(name));
        ASSERT_GT(seconds, 0) << name;
        SamplePlayer measured(devicePath(name), device);
        // The player reports whole milliseconds and soxi a fraction of a second, hence the
        // tolerance of one millisecond.
        EXPECT_NEAR(measured.duration(), seconds * 1000, 1.0) << name;
        SamplePlayer player(devicePath(name), device);
        ASSERT_TRUE(player.play()) << name;
        EXPECT_EQ(host.pcm, waveFrames(file(name), file("frames.raw"))) << name;
        // Compared with the player's own format because the table holds no rates, and the files
        // differ in theirs.
        EXPECT_EQ(host.lastRate, player.waveFormat().sampleRate) << name;
    }
    // 8-bit samples: the device takes 16 bits only.
    host.pcm.clear();
    SamplePlayer eight(devicePath("eight.wav"), device);
    EXPECT_FALSE(eight.play());
    EXPECT_TRUE(host.pcm.empty());
}

// The PCM of speexdec for the file, as raw 16-bit samples.
std::vector<int16_t> speexdecSamples(const std::string& spx, const std::string& wav, const std::string& scratch)
{
    // speexdec writes a WAVE file here, so its samples still have to be extracted from the
    // container by waveFrames.
    EXPECT_EQ(run("speexdec " + spx + " " + wav), 0);
    const std::vector<uint8_t> bytes = waveFrames(wav, scratch);
    std::vector<int16_t> out(bytes.size() / 2);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = int16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return out;
}

std::vector<int16_t> asSamples(const std::vector<uint8_t>& bytes)
{
    // Joins little-endian byte pairs: 00 80 becomes 0x8000, which the cast turns into -32768. A
    // trailing odd byte is dropped by the division.
    std::vector<int16_t> out(bytes.size() / 2);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = int16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return out;
}

// Where speexdec's output (trimmed at its start by the decoder's look-ahead and at its end
// by the last granule position) lies inside ours: the offset of an exact match, or -1.
long matchOffset(const std::vector<int16_t>& ours, const std::vector<int16_t>& theirs, long most)
{
    // Offsets count single samples, not bytes or frames. Once the shorter run no longer fits at k,
    // it fits at no larger k, so the search ends there, which also keeps std::equal inside ours.
    for (long k = 0; k <= most; ++k) {
        if (size_t(k) + theirs.size() > ours.size())
            break;
        if (std::equal(theirs.begin(), theirs.end(), ours.begin() + k))
            return k;
    }
    return -1;
}

TEST_F(SamplePlayerTest, SpeexFromSpeexencDecodesToSpeexdecsSamples)
{
    if (!onPath("sox") || !onPath("speexenc") || !onPath("speexdec"))
        GTEST_SKIP() << "sox and speex are not installed (scripts/setup installs them)";
    ASSERT_EQ(run("sox -n -r 8000 -c 1 -b 16 " + file("nb.wav") + " synth 1.3 sine 440 sine 1200 gain -6"), 0);
    ASSERT_EQ(run("sox -n -r 16000 -c 1 -b 16 " + file("wb.wav") + " synth 0.9 pluck 220 gain -6"), 0);
    ASSERT_EQ(run("sox -n -r 32000 -c 1 -b 16 " + file("uwb.wav") + " synth 0.8 sine 660 gain -6"), 0);
    ASSERT_EQ(run("sox -n -r 8000 -c 2 -b 16 " + file("st.wav") + " synth 0.9 sine 440 sine 330 gain -6"), 0);
    // The frame field is the sample count of one Speex frame per channel, 20 ms in each mode: 160
    // at 8000 Hz, 320 at 16000 Hz, 640 at 32000 Hz. Packing two frames into a packet, as in
    // nf2.spx, leaves it unchanged.
    struct Case {
        const char* name;
        std::string encode;
        uint32_t rate;
        uint32_t channels;
        uint32_t frame;
    } cases[] = {
        {"nb.spx", "speexenc -n " + file("nb.wav"), 8000, 1, 160},
        {"wb.spx", "speexenc -w " + file("wb.wav"), 16000, 1, 320},
        {"uwb.spx", "speexenc -u " + file("uwb.wav"), 32000, 1, 640},
        {"st.spx", "speexenc -n --stereo " + file("st.wav"), 8000, 2, 160},
        {"nf2.spx", "speexenc -n --nframes 2 " + file("nb.wav"), 8000, 1, 160},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(run(c.encode + " " + file(c.name)), 0) << c.encode;
        host.pcm.clear();
        host.sizes.clear();
        SamplePlayer player(devicePath(c.name), device);
        ASSERT_TRUE(player.play()) << c.name;
        EXPECT_EQ(host.lastRate, c.rate) << c.name;
        EXPECT_EQ(host.lastChannels, c.channels) << c.name;
        // Two bytes per sample: 320 for narrowband mono, 640 for wideband or narrowband stereo,
        // 1280 for ultra-wideband. The first buffer is checked only when another follows, since a
        // single one may be just the short remainder of the sound.
        const uint32_t frameBytes = c.frame * 2 * c.channels;
        ASSERT_FALSE(host.sizes.empty()) << c.name;
        // The smallest whole number of frames above 16,384 bytes, 16,640 for narrowband mono.
        if (host.sizes.size() > 1) {
            EXPECT_EQ(host.sizes[0], (16384 / frameBytes + 1) * frameBytes) << c.name;
        }
        const std::vector<int16_t> ours = asSamples(host.pcm);
        const std::vector<int16_t> theirs = speexdecSamples(file(c.name), file("decoded.wav"), file("frames.raw"));
        // An empty reference would match at offset 0, so it must hold more than one frame before
        // the search means anything. The size difference checked below is unsigned, so a reference
        // longer than ours wraps to a huge value and fails too.
        ASSERT_GT(theirs.size(), c.frame * c.channels) << c.name;
        const long at = matchOffset(ours, theirs, long(2 * c.frame * c.channels));
        EXPECT_GE(at, 0) << c.name << ": speexdec's samples are no run of ours (" << ours.size() << " against "
                         << theirs.size() << ")";
        // Trimmed by less than two frames at either end.
        EXPECT_LT(ours.size() - theirs.size(), size_t(4 * c.frame * c.channels)) << c.name;

        SamplePlayer measured(devicePath(c.name), device);
        // The captured count covers all channels, so it is divided by them first; 10,400 samples
        // per channel at 8000 Hz would be 1300 ms.
        EXPECT_NEAR(measured.duration(), double(ours.size() / c.channels) * 1000 / c.rate, 1.0) << c.name;
    }
}

TEST_F(SamplePlayerTest, DamagedAndForeignOggStreams)
{
    if (!onPath("sox") || !onPath("speexenc"))
        GTEST_SKIP() << "sox and speex are not installed (scripts/setup installs them)";
    // Six seconds: several pages of packets.
    ASSERT_EQ(run("sox -n -r 8000 -c 1 -b 16 " + file("nb.wav") + " synth 6.0 sine 440 gain -6"), 0);
    ASSERT_EQ(run("speexenc -n " + file("nb.wav") + " " + file("nb.spx")), 0);
    makeFixtures("nb.spx");
    const std::vector<uint8_t> whole = readBytes(file("nb.spx"));
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before a player reads it.
    std::ofstream(file("cut.spx"), std::ios::binary).write(reinterpret_cast<const char*>(whole.data()),
        std::streamsize(whole.size() / 2));
    std::ofstream chained(file("chained.spx"), std::ios::binary);
    chained.write(reinterpret_cast<const char*>(whole.data()), std::streamsize(whole.size()));
    chained.write(reinterpret_cast<const char*>(whole.data()), std::streamsize(whole.size()));
    // This stream is a named variable that lives until the test ends, so it is closed by hand to
    // get its buffered bytes onto the disk before playback.
    chained.close();
    SamplePlayer reference(devicePath("nb.spx"), device);
    ASSERT_TRUE(reference.play());
    // A copy, because host.pcm is cleared for the later cases while this remains their reference.
    const std::vector<uint8_t> full = host.pcm;
    ASSERT_FALSE(full.empty());

    struct Case {
        const char* name;
        bool plays;
    } cases[] = {
        {"mode3.spx", false},
        {"frames2e31.spx", false},
        // Truncated: plays what decodes, a part of the whole.
        {"cut.spx", true},
        // Chained: the first stream, then the end.
        {"chained.spx", true},
    };
    for (const Case& c : cases) {
        host.pcm.clear();
        SamplePlayer player(devicePath(c.name), device);
        EXPECT_EQ(player.play(), c.plays) << c.name;
        if (!c.plays) {
            EXPECT_TRUE(host.pcm.empty()) << c.name;
            SamplePlayer measured(devicePath(c.name), device);
            EXPECT_EQ(measured.duration(), -1) << c.name;
        }
    }
    // The loop above checked only whether these files play. Here the cut file must give a
    // non-empty, strictly shorter prefix of the full PCM.
    host.pcm.clear();
    SamplePlayer cut(devicePath("cut.spx"), device);
    ASSERT_TRUE(cut.play());
    EXPECT_GT(host.pcm.size(), 0u);
    EXPECT_LT(host.pcm.size(), full.size());
    EXPECT_TRUE(std::equal(host.pcm.begin(), host.pcm.end(), full.begin()));
    host.pcm.clear();
    SamplePlayer twice(devicePath("chained.spx"), device);
    ASSERT_TRUE(twice.play());
    // Playing both chained copies would give twice this size.
    EXPECT_EQ(host.pcm.size(), full.size());
    EXPECT_TRUE(host.pcm == full);

    // Only this last part depends on oggenc, so its absence does not skip the test. The file is a
    // valid Ogg container with a codec other than Speex, which open() must refuse and duration()
    // must report as -1.
    if (onPath("oggenc")) {
        ASSERT_EQ(run("oggenc -Q -o " + file("vorbis.ogg") + " " + file("nb.wav")), 0);
        SamplePlayer vorbis(devicePath("vorbis.ogg"), device);
        EXPECT_FALSE(vorbis.open());
        EXPECT_EQ(vorbis.duration(), -1);
    }
}

}  // namespace sampleplayertest
