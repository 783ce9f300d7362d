#pragma once

#include "os/core/HashMap.h"
#include "os/core/OwnedPtr.h"
#include "os/core/String.h"

class VoiceRulesLexer;
class VoiceScript;
class VoiceRule;

namespace os {
class InputStream;
}

// Reads a voice-rules script: an optional header block of quoted values, then top-level
// rules, rule blocks and distance and speed tables. Syntax errors throw
// VoiceMsgsParserException; what was read before the error stays in the script.
class VoiceRulesParser {
public:
    using Header = os::HashMap<os::String, os::String>;

    // The whole script into rules; the header is read and dropped.
    static void parse(VoiceScript& rules, os::InputStream& stream);
    // Only the header of the file at path; false when the file does not begin with one.
    // A missing file throws the stream's exception.
    static bool readHeader(const os::String& path, Header& header);

private:
    explicit VoiceRulesParser(VoiceRulesLexer& lexer)
        : m_lexer(lexer)
    {
    }
    bool header(Header& out);
    void topLevel(VoiceScript& rules);
    os::OwnedPtr<VoiceRule> rule(bool mayStartWithArrow);
    void ruleBlock(VoiceScript& rules);
    void thresholdTable(VoiceScript& rules, bool distance);
    os::OwnedPtr<class VoiceCondition> condition();
    void expect(uint32_t symbol, const char16_t* text);
    // After a keyword: "=" and a symbol of that kind, which is then the current one.
    void assignedValue(uint32_t symbol);

    VoiceRulesLexer& m_lexer;
};
