#include "FuzzCheck.h"

#include "nav/VoiceMsgsParserException.h"
#include "nav/VoiceRulesParser.h"
#include "nav/VoiceScript.h"
#include "os/core/Exception.h"
#include "os/io/MemoryInputStream.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

// The first 32 bytes are read as a voice message, the rest as a script. The script parses
// or fails with the parser's or the tokenizer's error; then the message, the built-in
// rules on top and a few variations of the message are evaluated: every evaluation ends
// (cyclic blocks included) and says a bounded number of names.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    VoiceMessage message;
    if (size >= 32) {
        int32_t words[8];
        std::memcpy(words, data, sizeof words);
        message.msg = uint32_t(words[0]);
        message.type = uint32_t(words[1]);
        message.exitNum = words[2];
        message.toRamp = uint8_t(words[3]);
        message.then = uint32_t(words[4]);
        message.wtype = uint32_t(words[5]);
        message.dist = words[6];
        message.speed = words[7];
        data += 32;
        size -= 32;
    }
    VoiceScript script;
    try {
        os::MemoryInputStream stream(data, uint32_t(size));
        VoiceRulesParser::parse(script, stream);
    } catch (const os::Exception&) {
        script.addBuiltIn();
    }
    script.link();
    // A chain of 32 blocks of at most as many outputs as the input has bytes each.
    const size_t bound = (size + 16) * 64 + 4096;
    for (uint32_t variation = 0; variation < 4; ++variation) {
        VoiceMessage m = message;
        m.then = variation == 1 ? VoiceMessage::thenBefore : m.then;
        m.dist = variation == 2 ? -m.dist : m.dist;
        m.type = variation == 3 ? VoiceMessage::shortStage : m.type;
        if (script.names(m).size() > bound)
            fuzz::fail("more names than the script can say");
    }
    return 0;
}
