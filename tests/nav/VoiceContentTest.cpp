// The voice the build makes (the default pack's samples, the German pack's script and
// samples): what the scripts say against a reading of the rules of its own in Python,
// every sample through the sample player against sox's decoding, and damaged packs spoken
// with what there is.
#include "nav/FolderVoiceRules.h"
#include "nav/ManeuverAnnouncement.h"
#include "nav/SamplePlayer.h"
#include "nav/VoiceEvents.h"
#include "nav/VoiceScript.h"
#include "os/TempDeviceRoot.h"
#include "os/sys/SoundDevice.h"
#include "support/CapturingSoundHost.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace voicecontenttest {

namespace fs = std::filesystem;

// Both folders come from macros that the build has to define as string literals.
const std::string englishFolder = KESTRUN_VOICE_FOLDER;
const std::string germanFolder = KESTRUN_GERMAN_VOICE;

// Characters outside ASCII become '?', so two names that differ only in such characters would look
// the same here.
std::string narrow(const std::u16string& text)
{
    std::string out;
    for (char16_t c : text)
        out += c < 0x80 ? char(c) : '?';
    return out;
}

// Widens byte by byte. Without the cast to unsigned, a byte such as 0xE4 would turn into 0xFFE4
// where char is signed.
os::String wide(const std::string& text)
{
    std::u16string out;
    for (char c : text)
        out += char16_t(static_cast<unsigned char>(c));
    return os::String(out.c_str());
}

// The sample names in speaking order, with one space between them; a message the script is silent
// on gives an empty string. The reference's lines are compared with exactly this form.
std::string saidBy(const VoiceScript& script, const VoiceMessage& message)
{
    std::string out;
    for (const std::u16string& name : script.names(message))
        out += (out.empty() ? "" : " ") + narrow(name);
    return out;
}

// A file that cannot be opened gives an empty vector and no error, so callers see the failure
// through the size or contents.
std::vector<uint8_t> readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Writes the first count bytes, which is how the tests cut files short; count must not exceed the
// vector's size. The stream is a temporary, so the file is closed and complete when the statement
// ends.
void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes, size_t count)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(count));
}

int run(const std::string& command) { return std::system(command.c_str()); }

// The 16-bit little-endian samples sox decodes from the file.
std::vector<uint8_t> soxPcm(const std::string& wav, const std::string& scratch)
{
    // The raw output type has no header, so the bytes read back are samples alone. The paths stand
    // in single quotes and must not contain one themselves. Each call overwrites the scratch file.
    EXPECT_EQ(run("sox '" + wav + "' -t raw -e signed-integer -b 16 -L '" + scratch + "' 2>/dev/null"), 0) << wav;
    return readBytes(scratch);
}

// Where the data chunk's samples begin in a WAVE file sox wrote.
size_t dataOffset(const std::vector<uint8_t>& file)
{
    // The search starts behind the 12 bytes of the RIFF header. The samples follow the 4-byte tag
    // and a 4-byte length: a tag at offset 36 gives 44. Without a tag the result is the file's
    // size, which leaves no samples.
    for (size_t i = 12; i + 8 <= file.size(); ++i)
        if (std::memcmp(file.data() + i, "data", 4) == 0)
            return i + 8;
    return file.size();
}

VoiceMessage message(uint32_t msg, uint32_t type, int32_t exitNum, uint8_t toRamp, uint32_t then, uint32_t wtype,
                     int32_t dist, int32_t speed)
{
    VoiceMessage m;
    m.msg = msg;
    m.type = type;
    m.exitNum = exitNum;
    m.toRamp = toRamp;
    m.then = then;
    m.wtype = wtype;
    m.dist = dist;
    m.speed = speed;
    return m;
}

// Every manoeuvre with every stage, link state, exit and ramp; the follow prompt and a
// turn over every distance band from below zero to past the last; every warning over
// every speed band.
std::vector<VoiceMessage> probes()
{
    std::vector<VoiceMessage> out;
    const uint32_t stages[] = {1, 2, 4, 8};
    // Ten manoeuvres, four stages, four link states, seven exits and two ramp values make 2240
    // messages. The values 1024 and 2048 are left to the loops below, which vary distance and
    // speed for them.
    for (uint32_t msg = 1; msg <= 512; msg <<= 1)
        for (uint32_t type : stages)
            for (uint32_t then : {0u, 1u, 2u, 4u})
                for (int32_t exitNum = 0; exitNum <= 6; ++exitNum)
                    for (uint8_t ramp : {0, 1})
                        out.push_back(message(msg, type, exitNum, ramp, then, 0, 230, -1));
    std::vector<int32_t> distances;
    // Each whole distance is tried up to 1999, so a band limit that is off by one in this range
    // shows up.
    for (int32_t d = -20; d < 2000; ++d)
        distances.push_back(d);
    // Further out the distances are sampled. The step of 97 has no factor in common with 10, so
    // the last digits keep changing instead of staying on round numbers.
    for (int32_t d = 2000; d <= 620000; d += 97)
        distances.push_back(d);
    // The 2020 close and 6372 far distances each give two messages, 16784 in all.
    for (int32_t d : distances) {
        out.push_back(message(1024, 2, 0, 0, 0, 0, d, -1));
        out.push_back(message(1, 4, 0, 0, 0, 0, d, -1));
    }
    // Four stages, nine warnings and 202 speeds from -1 to 200 add 7272, for a total of 26296
    // probes.
    for (uint32_t type : stages)
        for (uint32_t wtype = 1; wtype <= 256; wtype <<= 1)
            for (int32_t speed = -1; speed <= 200; ++speed)
                out.push_back(message(2048, type, 0, 0, 0, wtype, 400, speed));
    return out;
}

class VoiceContentTest : public ::testing::Test {
protected:
    // The bridge is global and the host a fixture member, so TearDown() has to withdraw it before
    // the fixture is destroyed.
    void SetUp() override { os::HostBridge::install(&host); }
    void TearDown() override { os::HostBridge::install(nullptr); }

    // Turns a name below the device root into a path for the standard library, sox and Python. The
    // code under test reaches the same file by its device path: native("Voices/german") is
    // \Voices\german there.
    std::string native(const std::string& name) const { return root.native(name); }

    // What the reference says for every probe, read from the script file (and the
    // fallback on top of it when it fails).
    std::vector<std::string> referenceSays(const std::string& script, const std::vector<VoiceMessage>& messages,
                                           const std::string& fallback = "")
    {
        // One probe per line. The answers are matched to the probes by position alone, so the
        // order must be kept and the script has to answer each line with exactly one.
        std::ofstream list(native("messages.txt"));
        for (const VoiceMessage& m : messages)
            list << m.msg << ' ' << m.type << ' ' << m.exitNum << ' ' << int(m.toRamp) << ' ' << m.then << ' '
                 << m.wtype << ' ' << m.dist << ' ' << m.speed << '\n';
        // Closed by hand: the stream would otherwise live until the end of the method, and Python
        // could read a file with its last lines still in the buffer.
        list.close();
        const std::string command = "/usr/bin/python3 " KESTRUN_SOURCE_DIR "/tests/nav/voice_rules_reference.py '" +
            script + "' '" + native("messages.txt") + "' '" + native("said.txt") + "'" +
            (fallback.empty() ? "" : " '" + fallback + "'");
        EXPECT_EQ(run(command), 0) << command;
        std::vector<std::string> out;
        std::ifstream said(native("said.txt"));
        // Empty lines are kept, because they stand for silent probes; dropping one would shift all
        // the answers after it.
        for (std::string line; std::getline(said, line);)
            out.push_back(line);
        return out;
    }

    TempDeviceRoot root;
    CapturingSoundHost host;
    os::SoundDevice device;
};

TEST_F(VoiceContentTest, ScriptsSayWhatAnIndependentReadingOfTheRulesSays)
{
    ASSERT_TRUE(fs::is_regular_file(germanFolder + "/vmconfig.cfg")) << germanFolder;
    const std::vector<uint8_t> german = readBytes(germanFolder + "/vmconfig.cfg");
    {
        std::ofstream(native("builtin.cfg")) << VoiceScript::builtInText();
    }
    // This folder stays without a script, so loading it has to end up with the built-in rules. The
    // reference reads the same rules from builtin.cfg.
    fs::create_directories(native("Voices/builtin"));
    fs::create_directories(native("Voices/german"));
    writeBytes(native("Voices/german/vmconfig.cfg"), german, german.size());
    // Cut inside a rule: a syntax error half-way, the built-in rules after what it gave.
    fs::create_directories(native("Voices/half"));
    writeBytes(native("Voices/half/vmconfig.cfg"), german, german.size() / 2);
    // Blocks that refer to each other without end, beside a rule that still speaks.
    fs::create_directories(native("Voices/cycle"));
    // A left turn enters the loop between the two blocks, and a right turn stays clear of it. The
    // loader and the reference must both come to an end on this and agree on what was said until
    // then.
    std::ofstream(native("Voices/cycle/vmconfig.cfg"))
        << "msg=left -> \"Left\" again; msg=right -> \"Right\";\n again { -> \"again\" round; }\n round { -> again; }\n";
    struct Case {
        const char* pack;
        std::string script;
        std::string fallback;
    } cases[] = {
        {"builtin", native("builtin.cfg"), ""},
        {"german", native("Voices/german/vmconfig.cfg"), ""},
        {"half", native("Voices/half/vmconfig.cfg"), native("builtin.cfg")},
        {"cycle", native("Voices/cycle/vmconfig.cfg"), ""},
    };
    const std::vector<VoiceMessage> messages = probes();
    std::set<std::string> englishNames, germanNames;
    for (const Case& c : cases) {
        const std::vector<std::string> expected = referenceSays(c.script, messages, c.fallback);
        ASSERT_EQ(expected.size(), messages.size()) << c.pack;
        const auto script = VoiceScript::loadForFolder(wide(std::string("\\Voices\\") + c.pack));
        size_t wrong = 0, spoken = 0;
        // Stops after five differences, since one broken rule could otherwise report thousands of
        // the probes.
        for (size_t i = 0; i < messages.size() && wrong < 5; ++i) {
            const std::string said = saidBy(*script, messages[i]);
            const VoiceMessage& m = messages[i];
            if (said != expected[i]) {
                ++wrong;
                ADD_FAILURE() << c.pack << ": msg " << m.msg << " type " << m.type << " exit " << m.exitNum
                              << " ramp " << int(m.toRamp) << " then " << m.then << " wtype " << m.wtype << " dist "
                              << m.dist << " speed " << m.speed << ": \"" << said << "\", the reference \""
                              << expected[i] << "\"";
            }
            spoken += !said.empty();
            // Names are collected for the two packs that ship samples. For the others the pointer
            // stays null, which ends the loop below at once; "again", for example, has no
            // recording to look for.
            std::set<std::string>* names = std::strcmp(c.pack, "builtin") == 0 ? &englishNames
                : std::strcmp(c.pack, "german") == 0                          ? &germanNames
                                                                              : nullptr;
            std::istringstream words(said);
            for (std::string word; names && words >> word;)
                names->insert(word);
        }
        // Most probes are things the packs' scripts say (silent stages and unnamed
        // manoeuvres aside).
        if (std::strcmp(c.pack, "cycle") != 0) {
            // With 26296 probes, more than 13148 must be spoken. This keeps a script and a
            // reference that are both silent from passing as equal.
            EXPECT_GT(spoken, messages.size() / 2) << c.pack;
        }
    }
    // The packs hold every sample their scripts can ask for, and those the program asks
    // for by name.
    const char* fixed[] = {"GPSMissing", "GPSPoor", "GPSConnected", "RouteOut", "RouteCalculated", "RouteViaPoint",
                           "RouteEnd", "Proximity", "SMS", "Friends", "warning_signal"};
    // The scripts need not mention these, so they are added to both sets by hand before the files
    // are looked up.
    for (const char* name : fixed) {
        englishNames.insert(name);
        germanNames.insert(name);
    }
    for (const std::string& name : englishNames)
        EXPECT_TRUE(fs::is_regular_file(englishFolder + "/" + name + ".wav")) << name;
    for (const std::string& name : germanNames)
        EXPECT_TRUE(fs::is_regular_file(germanFolder + "/" + name + ".wav")) << name;
}

TEST_F(VoiceContentTest, EveryGeneratedSamplePlaysTheSamplesSoxDecodes)
{
    size_t count = 0;
    for (const std::string& folder : {englishFolder, germanFolder}) {
        ASSERT_TRUE(fs::is_directory(folder)) << folder;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
            if (entry.path().extension() != ".wav")
                continue;
            const std::string name = entry.path().filename().string();
            // The player opens paths below the device root, so each sample is copied there under
            // one name that the next overwrites.
            fs::copy_file(entry.path(), native("sample.wav"), fs::copy_options::overwrite_existing);
            // The capture must hold this sample alone for the comparison with sox.
            host.clear();
            SamplePlayer player(wide("\\sample.wav"), device);
            ASSERT_TRUE(player.play()) << folder << "/" << name;
            EXPECT_EQ(player.waveFormat().channels, 1u) << name;
            EXPECT_EQ(player.waveFormat().bitsPerSample, 16u) << name;
            EXPECT_EQ(host.lastRate, 22050u) << name;
            // sox reads the original and the player its copy. The minimum checked next is 2205
            // samples of two bytes, a tenth of a second at 22050 Hz.
            const std::vector<uint8_t> expected = soxPcm(entry.path().string(), native("sox.raw"));
            // Speech, not a header alone.
            EXPECT_GT(expected.size(), 2205u * 2) << name;
            EXPECT_TRUE(host.pcm == expected) << folder << "/" << name << ": " << host.pcm.size() << " bytes, sox "
                                              << expected.size();
            ++count;
        }
    }
    // Folders without a single .wav would otherwise pass, as the loop body would never get to a
    // check.
    EXPECT_GT(count, 0u);
}

TEST_F(VoiceContentTest, DamagedPacksSpeakWhatThereIsAndNeverHandOverPartOfAFrame)
{
    const std::string pack = native("Voices/damaged");
    fs::create_directories(pack);
    for (const char* name : {"in", "Left", "Right"})
        fs::copy_file(englishFolder + "/" + name + ".wav", pack + "/" + name + ".wav");
    // "200" is text under a WAVE name, "KeepRight" not Speex under a Speex name,
    // "meters" missing, "50" cut inside a sample.
    std::ofstream(pack + "/200.wav") << "not a sound at all, though named so";
    std::ofstream(pack + "/KeepRight.spx") << "OggS but nothing more";
    const std::vector<uint8_t> fifty = readBytes(englishFolder + "/50.wav");
    const size_t start = dataOffset(fifty);
    // Half of the data, rounded down to whole 16-bit samples, plus one stray byte. With 1000 data
    // bytes starting at 44 the cut is at 44 + 500 + 1 = 545.
    const size_t cut = start + (fifty.size() - start) / 2 / 2 * 2 + 1;
    writeBytes(pack + "/50.wav", fifty, cut);

    // What the pack can still give for the turn is "in", the first half of "50" and "Left", in
    // that order. The unusable "200" and the missing "meters" must add nothing and must not stop
    // the rest.
    const std::vector<uint8_t> in = soxPcm(englishFolder + "/in.wav", native("a.raw"));
    const std::vector<uint8_t> left = soxPcm(englishFolder + "/Left.wav", native("b.raw"));
    std::vector<uint8_t> expected = in;
    // The end at cut - 1 leaves out the stray byte, as the player has to do.
    expected.insert(expected.end(), fifty.begin() + long(start), fifty.begin() + long(cut - 1));
    expected.insert(expected.end(), left.begin(), left.end());

    FolderVoiceRules rules(device);
    ASSERT_TRUE(rules.selectFolder(wide("\\Voices\\damaged")));
    DeviceSampleOutput output(device);
    {
        // The queue uses the rules and the output by reference, so both are declared outside this
        // scope and outlive it. The test calls speakPass() itself, so the speaking happens on its
        // own thread.
        VoiceQueue queue(rules, output, nullptr);
        VoiceMessage turn = message(VoiceMessage::left, VoiceMessage::normalStage, 0, 0, 0, 0, 230, -1);
        queue.fire(new ManeuverAnnouncement(turn));
        queue.speakPass();
        // The sizes are compared on their own first, because a failing comparison of the contents
        // would not say how long they were.
        EXPECT_EQ(host.pcm.size(), expected.size());
        EXPECT_TRUE(host.pcm == expected);
        // Checks each block handed over, not just the sum: two odd blocks could add up to an even
        // total.
        for (uint32_t bytes : host.sizes)
            EXPECT_EQ(bytes % 2, 0u);
        // Nothing of the false Speex sample reaches the device.
        host.clear();
        queue.fire(new ManeuverAnnouncement(message(VoiceMessage::keepRight, VoiceMessage::shortStage, 0, 0, 0, 0, 0, -1)));
        queue.speakPass();
        EXPECT_TRUE(host.pcm.empty());
    }

    // Stereo cut two bytes into a frame: the device gets whole frames, the same as sox's.
    ASSERT_EQ(run("sox -n -r 16000 -c 2 -b 16 '" + native("stereo.wav") + "' synth 0.3 sine 440 sine 660"), 0);
    const std::vector<uint8_t> stereo = readBytes(native("stereo.wav"));
    const size_t stereoStart = dataOffset(stereo);
    // A frame is two samples of two bytes. At 16000 Hz, 0.3 seconds are 4800 frames, so a third is
    // 1600; the file is then cut after 6400 data bytes plus 2, in the middle of frame 1601.
    const size_t frames = (stereo.size() - stereoStart) / 4 / 3;
    writeBytes(native("cut.wav"), stereo, stereoStart + frames * 4 + 2);
    host.clear();
    SamplePlayer player(wide("\\cut.wav"), device);
    ASSERT_TRUE(player.play());
    // sox decodes the uncut file, and its first frames are the ones the player must deliver. The
    // length is asserted first so that the range taken from it exists.
    const std::vector<uint8_t> whole = soxPcm(native("stereo.wav"), native("c.raw"));
    ASSERT_GE(whole.size(), frames * 4);
    EXPECT_TRUE(host.pcm == std::vector<uint8_t>(whole.begin(), whole.begin() + long(frames * 4)))
        << host.pcm.size() << " bytes, " << frames * 4 << " wanted";
    // Each block has to hold whole stereo frames of four bytes; otherwise left and right could
    // change places from one block to the next.
    for (uint32_t bytes : host.sizes)
        EXPECT_EQ(bytes % 4, 0u);
}

}  // namespace voicecontenttest
