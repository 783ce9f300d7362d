#pragma once

#include "os/core/OwnedPtr.h"
#include "os/core/String.h"

#include <cstdint>

namespace os {
class InputStream;
class Tokenizer;
}

// Turns the text of a voice-rules script ("vmconfig.cfg") into symbols for the parser:
// numbers, strings, booleans, the punctuation, the keywords with their value words, names
// of tables and other words. A leading byte-order mark is skipped.
class VoiceRulesLexer {
public:
    enum Symbol : uint32_t {
        numberSymbol,
        stringSymbol,
        booleanSymbol,
        assignSymbol,
        atLeastSymbol,
        semicolonSymbol,
        commaSymbol,
        barSymbol,
        openSymbol,
        closeSymbol,
        arrowSymbol,
        msgKeyword,
        msgValue,
        typeKeyword,
        typeValue,
        wtypeKeyword,
        wtypeValue,
        thenKeyword,
        thenValue,
        exitNumKeyword,
        toRampKeyword,
        distKeyword,
        speedKeyword,
        headerKeyword,
        distName,
        speedName,
        identifier,
        straySymbol,
        endSymbol,
    };

    // The stream is not owned.
    explicit VoiceRulesLexer(os::InputStream& stream);
    ~VoiceRulesLexer();
    VoiceRulesLexer(const VoiceRulesLexer&) = delete;
    VoiceRulesLexer& operator=(const VoiceRulesLexer&) = delete;

    // Reads the next symbol; false at the end of the input and at a stray character.
    // Throws VoiceMsgsParserException for a "-" or ">" without its second character.
    bool advance();
    // The next advance gives the current symbol again.
    void pushBack();

    Symbol symbol() const { return m_symbol; }
    // The word or the string's content.
    const os::String& text() const { return m_text; }
    int32_t number() const { return m_number; }
    bool boolean() const { return m_boolean; }
    // The field bit of a value word.
    uint32_t valueBit() const { return m_valueBit; }

private:
    void classifyWord();

    os::OwnedPtr<os::Tokenizer> m_tokenizer;
    Symbol m_symbol = straySymbol;
    os::String m_text;
    int32_t m_number = 0;
    bool m_boolean = false;
    uint32_t m_valueBit = 0;
    bool m_started = false;
    bool m_pushedBack = false;
};
