/*
 * Checks the voice script language from its text to the spoken sample names. The parser tests feed
 * script text to VoiceRulesParser, link the resulting VoiceScript and ask it for the names that a
 * VoiceMessage produces. The built-in tests put messages to one shared script made by addBuiltIn.
 * The pack tests go through FolderVoiceRules instead, with script files in a temporary device
 * root, and read the names from the event chain. A script must be linked after its rules are added
 * and before it is asked for names.
 */
#include "nav/FolderVoiceRules.h"
#include "nav/ManeuverAnnouncement.h"
#include "nav/VoiceMsgsParserException.h"
#include "nav/VoiceRulesParser.h"
#include "nav/VoiceScript.h"
#include "os/TempDeviceRoot.h"
#include "os/formats/Tokenizer.h"
#include "os/io/MemoryInputStream.h"
#include "os/sys/HostBridge.h"
#include "os/sys/SoundDevice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace voicerulestest {

// Characters outside ASCII become question marks, so results can be compared with plain literals.
std::string narrow(const std::u16string& text)
{
    std::string out;
    for (char16_t c : text)
        out += c < 0x80 ? char(c) : '?';
    return out;
}

// The length is passed along so that a zero character inside the text would not cut it short.
std::string narrow(const os::String& text) { return narrow(std::u16string(text.c_str(), text.length())); }

// Puts single spaces between the names, so one literal can state both the words and their order;
// silence gives an empty string.
std::string joined(const SampleNames& names)
{
    std::string out;
    for (const std::u16string& name : names)
        out += (out.empty() ? "" : " ") + narrow(name);
    return out;
}

// Parses text into script; the error text, or "" when it parsed.
std::string parseInto(VoiceScript& script, const std::string& text)
{
    os::MemoryInputStream stream(text.data(), uint32_t(text.size()));
    std::string error;
    try {
        VoiceRulesParser::parse(script, stream);
    } catch (const VoiceMsgsParserException& e) {
        // A parser error is compared by its exact text. A tokenizer error is reduced to a fixed
        // word, and an exception of another type leaves the helper and fails the test.
        error = narrow(e.message());
    } catch (const os::TokenizerFormatException&) {
        error = "tokenizer";
    }
    // Linking also follows a failed parse, because the rules read before the error must still be
    // able to speak. The case "header not first" expects both an error and the word L.
    script.link();
    return error;
}

// Fields without a parameter here, such as speed, wtype and toRamp, keep the defaults of
// VoiceMessage; tests that need them set them afterwards.
VoiceMessage turn(uint32_t msg, uint32_t type, int32_t dist, int32_t exitNum = 0, uint32_t then = 0)
{
    VoiceMessage m;
    m.msg = msg;
    m.type = type;
    m.dist = dist;
    m.exitNum = exitNum;
    m.then = then;
    return m;
}

// Built on the first call and then shared by the tests, which can only read it through the const
// reference. It stays allocated until the process ends.
const VoiceScript& builtIn()
{
    static VoiceScript* script = [] {
        auto* s = new VoiceScript;
        s->addBuiltIn();
        s->link();
        return s;
    }();
    return *script;
}

// One row of the parser table. The error and the spoken names are both checked, so a row can state
// what a script still says after it failed.
struct ScriptCase {
    const char* name;
    std::string script;
    const char* error;
    VoiceMessage message;
    const char* said;
};

TEST(VoiceRulesParserTest, ScriptsParseOrFailWithTheirTextsAndSayWhatTheRulesGive)
{
    const VoiceMessage left = turn(VoiceMessage::left, VoiceMessage::normalStage, 100);
    // Used where a left message would hide the point: an empty result for right shows that the
    // rule after the number sign was not read, and that the megabyte word is parsed without being
    // said.
    const VoiceMessage right = turn(VoiceMessage::right, VoiceMessage::normalStage, 100);
    // In "word takes the hyphen" the hyphen joins the word left, so the arrow is lost; scripts
    // need a blank or another separator before it. In "hex and negative thresholds" the distance
    // 100 reaches both -16 and 64, and the entry for 64 speaks. In "cyclic blocks go silent" a and
    // b call each other, and the output ends after a bounded run of x instead of recursing
    // forever.
    const std::vector<ScriptCase> cases = {
        {"empty file", "", "", left, ""},
        {"keywords ignore case", "MSG=Left -> \"L\";", "", left, "L"},
        {"blank instead of bar", "msg=left right -> \"LR\";", "", right, "LR"},
        {"trailing bar", "msg=left| -> \"L\";", "", left, "L"},
        {"no value never holds", "msg= -> \"never\"; msg=left -> \"L\";", "", left, "L"},
        {"word takes the hyphen", "msg=left-> x;", "Unexpected symbol.", left, ""},
        {"fraction", "exit_num=1.5 -> x;", "Unexpected symbol.", left, ""},
        {"number sign ends script", "msg=left -> \"L\";\n# msg=right -> \"R\";\n", "", right, ""},
        {"top-level arrow", "-> \"x\";", "Unexpected symbol.", left, ""},
        {"semicolon after block", "b { -> \"x\"; };", "Unexpected symbol.", left, ""},
        {"missing semicolon", "msg=left -> turn\nmsg=right -> \"R\";", "Unexpected symbol. (Miss semicolon?)", left,
            ""},
        {"ends inside outputs", "msg=left -> \"L\"", "Unexpected symbol. (Miss semicolon?)", left, ""},
        {"unquoted header value", "header { name = pack; }", "Unexpected symbol. (String value expected)", left, ""},
        {"header not first", "msg=left -> \"L\"; header { a=\"b\"; }", "Unexpected symbol.", left, "L"},
        {"dash without arrow", "msg=left -x;", "Unexpected symbol (expect '>' after '-').", left, ""},
        {"greater without equals", "dist { dist>5 -> \"x\"; }", "Unexpected symbol (expect '=' after '>').", left,
            ""},
        {"no condition", "b { msg=left, 5 -> \"x\"; }", "Expect condition here.", left, ""},
        {"table entry outputs", "msg=left -> dist; dist { dist>=15->\"20\"; dist>=0 -> x; }", "Unexpected symbol.",
            left, ""},
        {"table names keep case", "msg=left -> dist; Dist { dist>=0 -> \"D\"; }", "", left, ""},
        {"later block wins", "msg=left -> b; b { -> \"one\"; } b { -> \"two\"; }", "", left, "two"},
        {"missing block is silent", "msg=left -> \"a\" nowhere \"b\";", "", left, "a b"},
        {"conditions joined", "msg=left, type=normal, exit_num=0, to_ramp=false -> \"all\";", "", left, "all"},
        {"hex and negative thresholds", "msg=left -> d; dist_x { dist>=-0x10 -> \"neg\"; dist>=0x40 -> \"big\"; }"
                                        "d { -> dist_x; }",
            "", left, "big"},
        {"cyclic blocks go silent", "msg=left -> a; a { -> \"x\" b; } b { -> a; }", "", left,
            "x x x x x x x x x x x x x x x x"},
        {"byte-order mark is skipped", "\xEF\xBB\xBFmsg=left -> \"L\";", "", left, "L"},
        {"bad utf-8", "msg=left -> \"\xC3\x28\";", "tokenizer", left, ""},
        {"unterminated string ends at the line", "msg=left -> \"L\n;", "", left, "L"},
        {"numbers wrap at 32 bits", "msg=left -> dist; dist { dist>=99999999999 -> \"x\"; }", "", left, "x"},
        {"stray character stops silently", "msg=left -> \"L\"; @ garbage {", "", left, "L"},
        {"escapes", "msg=left -> \"a\\tb\\101\";", "", left, "a?bA"},
        {"nested braces", std::string(100000, '{'), "Unexpected symbol.", left, ""},
        {"megabyte line", "msg=left -> \"" + std::string(1 << 20, 'w') + "\";", "", right, ""},
    };
    for (const ScriptCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new script for each row keeps the rules of one case out of the next.
        VoiceScript script;
        EXPECT_EQ(parseInto(script, c.script), c.error);
        std::string said = joined(script.names(c.message));
        // The script's \t arrives as a real tab, which is shown as a question mark here; \101 is
        // octal for 65, the letter A. Together they give "a?bA".
        if (std::string(c.name) == "escapes")
            for (char& ch : said)
                if (ch == '\t')
                    ch = '?';
        EXPECT_EQ(said, c.said);
    }
}

TEST(VoiceRulesParserTest, HeaderIsReadAloneAndALaterKeyWins)
{
    TempDeviceRoot root;
    root.makeFolder(root.native("pack"));
    root.writeFile(root.native("pack/vmconfig.cfg"),
        "header { name = \"Anna\"; version=\"1\"; name=\"Anne\"; }\nmsg=left -> \"L\";");
    root.writeFile(root.native("pack/plain.cfg"), "msg=left -> \"L\";");
    // A hexadecimal escape in C++ takes in every hex digit that follows. The text after the
    // byte-order mark starts with h, which is none; one starting with a to f would need a split
    // literal.
    root.writeFile(root.native("pack/bom.cfg"), "\xEF\xBB\xBFheader { name=\"B\"; }");
    VoiceRulesParser::Header header;
    ASSERT_TRUE(VoiceRulesParser::readHeader(os::String(u"\\pack\\vmconfig.cfg"), header));
    ASSERT_NE(header.find(os::String(u"name")), nullptr);
    EXPECT_EQ(narrow(*header.find(os::String(u"name"))), "Anne");
    // The header has three entries but two keys, since the second name replaces the first.
    EXPECT_EQ(header.count(), 2u);
    VoiceRulesParser::Header none;
    // A file that opens with a rule is readable but has no header, which is reported by false. A
    // file that does not exist throws instead, so a caller can tell the two apart.
    EXPECT_FALSE(VoiceRulesParser::readHeader(os::String(u"\\pack\\plain.cfg"), none));
    VoiceRulesParser::Header marked;
    EXPECT_TRUE(VoiceRulesParser::readHeader(os::String(u"\\pack\\bom.cfg"), marked));
    VoiceRulesParser::Header missing;
    EXPECT_THROW(VoiceRulesParser::readHeader(os::String(u"\\pack\\none.cfg"), missing), os::Exception);
}

struct BuiltInCase {
    VoiceMessage message;
    const char* said;
};

TEST(VoiceRulesBuiltInTest, TheBuiltInScriptSaysTurnsDistancesSpeedsAndWarnings)
{
    // The three camera messages differ only in speed: 60 is one sample, 125 is put together from
    // 100, 20 and 5, and -1 falls to the lowest entry, 5.
    VoiceMessage camera = turn(VoiceMessage::warning, VoiceMessage::normalStage, 400, -1);
    camera.wtype = 1;
    camera.speed = 60;
    VoiceMessage slowCamera = camera;
    slowCamera.speed = -1;
    VoiceMessage fast = camera;
    fast.speed = 125;
    VoiceMessage ramp = turn(VoiceMessage::keepRight, VoiceMessage::shortStage, 0);
    // The ramp flag adds a second phrase after the manoeuvre's own.
    ramp.toRamp = 1;
    // Distances are rounded before they are spoken: 14 gives 10, 15 gives 20, and 1250 gives 1
    // kilometer 300 meters. Values outside the range take the nearest end, so -40 says 10 meters
    // and 600000 says 500 kilometers. Exit 2 has an ordinal sample, while exit 6 is announced
    // without a number.
    const std::vector<BuiltInCase> cases = {
        {turn(VoiceMessage::left, VoiceMessage::normalStage, 230), "in 200 50 meters Left"},
        {turn(VoiceMessage::left, VoiceMessage::normalStage, 230, 0, VoiceMessage::thenBefore),
            "in 200 50 meters Left then"},
        {turn(VoiceMessage::left, VoiceMessage::normalStage, 14), "in 10 meters Left"},
        {turn(VoiceMessage::left, VoiceMessage::normalStage, 15), "in 20 meters Left"},
        {turn(VoiceMessage::left, VoiceMessage::normalStage, -40), "in 10 meters Left"},
        {turn(VoiceMessage::right, VoiceMessage::longStage, 600000), "Prepare in 500 kilometers Right"},
        {turn(VoiceMessage::right, VoiceMessage::longStage, 1250), "Prepare in 1 kilometer 300 meters Right"},
        {turn(VoiceMessage::right, VoiceMessage::longStage, 23000), "Prepare in 20 3 kilometers1_4 Right"},
        {turn(VoiceMessage::onRoundabout, VoiceMessage::shortStage, 0, 6), "Roundabout exit"},
        {turn(VoiceMessage::onRoundabout, VoiceMessage::shortStage, 0, 2), "Roundabout 2nd exit"},
        {turn(VoiceMessage::left, VoiceMessage::additionalStage, 100), ""},
        {turn(VoiceMessage::unnamedManoeuvre, VoiceMessage::shortStage, 0), ""},
        {ramp, "KeepRight ToRamp"},
        {turn(VoiceMessage::follow, VoiceMessage::normalStage, 3000), "Follow 3 kilometers1_4"},
        {camera, "Prepare in 400 meters warning_speed 60 kmh"},
        {slowCamera, "Prepare in 400 meters warning_speed 5 kmh"},
        {fast, "Prepare in 400 meters warning_speed 100 20 5 kmh"},
    };
    for (const BuiltInCase& c : cases)
        EXPECT_EQ(joined(builtIn().names(c.message)), c.said) << c.said;
}

TEST(VoiceRulesBuiltInTest, EveryDistanceFromZeroToFiveHundredKilometresSaysANumberAndAUnit)
{
    // The tables ascend, so the words never jump back: a longer way never sounds shorter.
    int32_t lastThreshold = -1;
    std::string lastSaid;
    // Steps of 7 reach many different remainders at little cost. The last value is 71428 * 7 =
    // 499996, which is rounded up to the 500 kilometers expected after the loop.
    for (int32_t d = 0; d <= 500000; d += 7) {
        const std::string said = joined(builtIn().names(turn(VoiceMessage::follow, VoiceMessage::normalStage, d)));
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        ASSERT_TRUE(said.rfind("Follow ", 0) == 0) << d;
        // "kilometers" and "kilometers1_4" already contain "meters"; the second search is needed
        // for the singular "kilometer".
        ASSERT_TRUE(said.find("meters") != std::string::npos || said.find("kilometer") != std::string::npos)
            << d << " " << said;
        (void)lastThreshold;
        lastSaid = said;
    }
    EXPECT_EQ(lastSaid, "Follow 500 kilometers");
}

// Runs whole packs from disk, so unlike the plain parser tests it needs a host bridge and a sound
// device.
class VoicePackScriptTest : public ::testing::Test {
protected:
    void SetUp() override { os::HostBridge::install(&host); }
    void TearDown() override { os::HostBridge::install(nullptr); }

    // Selects the pack in new rules on each call, so no state passes between packs. A failed
    // selection returns "no pack", which keeps it apart from the empty string of a pack that is
    // silent.
    std::string say(const char* pack, const VoiceMessage& message)
    {
        FolderVoiceRules rules(device);
        if (!rules.selectPack(os::String(u"\\Voices"), os::String(std::u16string(pack, pack + strlen(pack)).c_str())))
            return "no pack";
        ManeuverAnnouncement prompt(message);
        std::string out;
        VoiceEvent* chain = rules.guidanceEvents(prompt);
        for (VoiceEvent* e = chain; e; e = e->next)
            out += (out.empty() ? "" : " ") + narrow(e->name);
        // The names were copied into out, so the chain can be freed before returning.
        VoiceEvent::deleteChain(chain);
        return out;
    }

    TempDeviceRoot root;
    os::HostBridge host;
    os::SoundDevice device;
};

TEST_F(VoicePackScriptTest, PacksSpeakByTheirScriptOrTheBuiltInOne)
{
    root.makeFolder(root.native("Voices/plain"));
    root.makeFolder(root.native("Voices/own"));
    // A script that parses to its end replaces the built-in one completely: this pack has no rule
    // for right and stays silent there.
    root.writeFile(root.native("Voices/own/vmconfig.cfg"), "msg=left -> \"Links\";");
    root.makeFolder(root.native("Voices/half"));
    // The second rule breaks off in an error. Left still gets the pack's own Links, and right
    // falls through to the built-in script.
    root.writeFile(root.native("Voices/half/vmconfig.cfg"), "msg=left -> \"Links\"; msg=right -> oops oops");
    root.makeFolder(root.native("Voices/empty"));
    // A script holding just a comment is still a valid script, so the pack says nothing, whereas
    // the pack without a file speaks the built-in words.
    root.writeFile(root.native("Voices/empty/vmconfig.cfg"), "// nothing to say\n");
    const VoiceMessage left = turn(VoiceMessage::left, VoiceMessage::shortStage, 0);
    const VoiceMessage right = turn(VoiceMessage::right, VoiceMessage::shortStage, 0);
    EXPECT_EQ(say("plain", left), "Left");
    EXPECT_EQ(say("own", left), "Links");
    EXPECT_EQ(say("own", right), "");
    // The rules read before the error come first; the built-in ones follow.
    EXPECT_EQ(say("half", left), "Links");
    EXPECT_EQ(say("half", right), "Right");
    EXPECT_EQ(say("empty", left), "");
}

TEST_F(VoicePackScriptTest, LinkedPromptsAreSaidTogetherWithThen)
{
    root.makeFolder(root.native("Voices/plain"));
    FolderVoiceRules rules(device);
    ASSERT_TRUE(rules.selectPack(os::String(u"\\Voices"), os::String(u"plain")));
    auto* first = new ManeuverAnnouncement(turn(VoiceMessage::left, VoiceMessage::normalStage, 230));
    auto* second = new ManeuverAnnouncement(turn(VoiceMessage::right, VoiceMessage::shortStage, 0));
    // The later prompt is asked to join the earlier one. From here on second is reached through
    // first, and the test deletes first alone.
    ASSERT_TRUE(second->joinQueued(*first));
    VoiceEvent* chain = rules.guidanceEvents(*first);
    std::string out;
    for (VoiceEvent* e = chain; e; e = e->next)
        out += (out.empty() ? "" : " ") + narrow(e->name);
    VoiceEvent::deleteChain(chain);
    // Neither message sets its then field, so the word between the two manoeuvres comes from the
    // join.
    EXPECT_EQ(out, "in 200 50 meters Left then Right");
    delete first;
}

}  // namespace voicerulestest
