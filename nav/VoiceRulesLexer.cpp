/*
 * Splits the script's characters into tokens with os::Tokenizer and maps them to symbols, joining
 * the two-character arrow and at-least signs and sorting words through a table. Each advance
 * stores the symbol, and its text, number, boolean or bit where it has one, in members that the
 * accessors read, so a caller takes what it needs before advancing again. After pushBack the next
 * advance repeats the stored symbol without touching the tokenizer.
 */
#include "nav/VoiceRulesLexer.h"

#include "nav/VoiceMsgsParserException.h"
#include "os/formats/Tokenizer.h"

#include <cstring>

namespace {

constexpr int32_t byteOrderMark = 0xFEFF;

// The bit is what a value word adds to a condition's mask; keywords carry 0. Different fields
// reuse the same bits, so a bit has meaning only together with its symbol: "left", "short" and
// "no" are all 1.
struct WordEntry {
    const char* word;
    VoiceRulesLexer::Symbol symbol;
    uint32_t bit;
};

// In the order the words are tried.
const WordEntry lexerWords[] = {
    {"wtype", VoiceRulesLexer::wtypeKeyword, 0},
    {"type", VoiceRulesLexer::typeKeyword, 0},
    {"short", VoiceRulesLexer::typeValue, 1},
    {"normal", VoiceRulesLexer::typeValue, 2},
    {"long", VoiceRulesLexer::typeValue, 4},
    {"additional", VoiceRulesLexer::typeValue, 8},
    {"msg", VoiceRulesLexer::msgKeyword, 0},
    {"left", VoiceRulesLexer::msgValue, 1},
    {"right", VoiceRulesLexer::msgValue, 2},
    {"keep_left", VoiceRulesLexer::msgValue, 4},
    {"keep_right", VoiceRulesLexer::msgValue, 8},
    {"sharp_left", VoiceRulesLexer::msgValue, 16},
    {"sharp_right", VoiceRulesLexer::msgValue, 32},
    {"uleft", VoiceRulesLexer::msgValue, 64},
    {"uright", VoiceRulesLexer::msgValue, 128},
    {"onroundabout", VoiceRulesLexer::msgValue, 256},
    {"follow", VoiceRulesLexer::msgValue, 1024},
    {"warning", VoiceRulesLexer::msgValue, 2048},
    {"speed_control", VoiceRulesLexer::wtypeValue, 1},
    {"speed_limit", VoiceRulesLexer::wtypeValue, 2},
    {"sleeping_policeman", VoiceRulesLexer::wtypeValue, 4},
    {"bad_road", VoiceRulesLexer::wtypeValue, 8},
    {"bad_turn", VoiceRulesLexer::wtypeValue, 16},
    {"bad_crossing", VoiceRulesLexer::wtypeValue, 32},
    {"other_warning", VoiceRulesLexer::wtypeValue, 64},
    {"pedestrian_crossing", VoiceRulesLexer::wtypeValue, 256},
    {"then", VoiceRulesLexer::thenKeyword, 0},
    {"no", VoiceRulesLexer::thenValue, 1},
    {"before", VoiceRulesLexer::thenValue, 2},
    {"after", VoiceRulesLexer::thenValue, 4},
    {"exit_num", VoiceRulesLexer::exitNumKeyword, 0},
    {"to_ramp", VoiceRulesLexer::toRampKeyword, 0},
    {"dist", VoiceRulesLexer::distKeyword, 0},
    {"speed", VoiceRulesLexer::speedKeyword, 0},
    {"header", VoiceRulesLexer::headerKeyword, 0},
};

char16_t foldAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; }

// Only the text is folded, so the word passed in must be lower-case ASCII.
bool equalsNoCase(const os::String& text, const char* word)
{
    const size_t length = std::strlen(word);
    if (text.length() != length)
        return false;
    for (size_t i = 0; i < length; ++i)
        if (foldAscii(*text.charAt(uint32_t(i))) != char16_t(word[i]))
            return false;
    return true;
}

// Case counts here, unlike in the word table: "DIST" is still the keyword, but "Dist_near" becomes
// an ordinary identifier instead of a table name.
bool startsWithExactly(const os::String& text, const char* prefix)
{
    const size_t length = std::strlen(prefix);
    if (text.length() < length)
        return false;
    for (size_t i = 0; i < length; ++i)
        if (*text.charAt(uint32_t(i)) != char16_t(prefix[i]))
            return false;
    return true;
}

}  // namespace

VoiceRulesLexer::VoiceRulesLexer(os::InputStream& stream)
    : m_tokenizer(new os::Tokenizer(stream))
{
    os::Tokenizer& t = *m_tokenizer;
    t.resetSyntax();
    t.wordChars('A', 'Z');
    t.wordChars('a', 'z');
    t.wordChars('0', '9');
    t.wordChar('_');
    // A hyphen may be part of a word, yet advance also handles it as a token of its own, which is
    // how an arrow begins.
    t.wordChar('-');
    t.whitespaceChar(' ');
    t.whitespaceChar('\t');
    t.whitespaceChar('\r');
    t.whitespaceChar('\n');
    t.quoteChar('"');
    t.quoteChar('\'');
    t.parseNumbers();
    t.slashSlashComments(true);
    t.slashStarComments(false);
}

VoiceRulesLexer::~VoiceRulesLexer() = default;

void VoiceRulesLexer::pushBack() { m_pushedBack = true; }

bool VoiceRulesLexer::advance()
{
    // The arrow and at-least symbols are two tokens, so the symbol itself is kept.
    if (m_pushedBack) {
        m_pushedBack = false;
        // Repeats the result of the first read, so a pushed-back end or stray character still
        // gives false. The single flag holds one symbol; a second pushBack before the next advance
        // changes nothing.
        return m_symbol != endSymbol && m_symbol != straySymbol;
    }
    os::Tokenizer& t = *m_tokenizer;
    int32_t token = t.nextToken();
    // The mark is dropped only as the very first token; further on it would fall to the default
    // case as a stray character.
    if (!m_started) {
        m_started = true;
        // A script saved with a byte-order mark reads as if it had none.
        if (token == byteOrderMark)
            token = t.nextToken();
    }
    // Cleared so that numbers and punctuation do not carry the text of an earlier word.
    m_text = os::String();
    switch (token) {
    case os::Tokenizer::typeEOF: m_symbol = endSymbol; return false;
    case os::Tokenizer::typeQuoted:
        m_symbol = stringSymbol;
        m_text = t.textString();
        return true;
    case os::Tokenizer::typeNumber:
    case os::Tokenizer::typeDecimal:
        m_symbol = numberSymbol;
        m_number = t.numberValue();
        return true;
    case os::Tokenizer::typeWord:
        m_text = t.textString();
        classifyWord();
        return true;
    case ',': m_symbol = commaSymbol; return true;
    case ';': m_symbol = semicolonSymbol; return true;
    case '=': m_symbol = assignSymbol; return true;
    case '{': m_symbol = openSymbol; return true;
    case '}': m_symbol = closeSymbol; return true;
    case '|': m_symbol = barSymbol; return true;
    case '-':
        // The second character is consumed here; the end of the input in its place throws as well.
        if (t.nextToken() != '>')
            throw VoiceMsgsParserException(VoiceMsgsParserException::arrowExpected);
        m_symbol = arrowSymbol;
        return true;
    case '>':
        if (t.nextToken() != '=')
            throw VoiceMsgsParserException(VoiceMsgsParserException::atLeastExpected);
        m_symbol = atLeastSymbol;
        return true;
    // A loop on advance stops here just as at the end of the input; symbol() tells the two apart.
    default: m_symbol = straySymbol; return false;
    }
}

// Tries the booleans, then the whole words, then the two prefixes, so "dist" is a keyword and
// "dist_far" a table name. The bit is reset first so that none lingers from an earlier value word.
// "Keep_Left" folds to "keep_left" and gives msgValue with bit 4.
void VoiceRulesLexer::classifyWord()
{
    m_valueBit = 0;
    if (equalsNoCase(m_text, "true") || equalsNoCase(m_text, "false")) {
        m_symbol = booleanSymbol;
        m_boolean = equalsNoCase(m_text, "true");
        return;
    }
    for (const WordEntry& entry : lexerWords) {
        if (equalsNoCase(m_text, entry.word)) {
            m_symbol = entry.symbol;
            m_valueBit = entry.bit;
            return;
        }
    }
    if (startsWithExactly(m_text, "dist_"))
        m_symbol = distName;
    else if (startsWithExactly(m_text, "speed_"))
        m_symbol = speedName;
    else
        m_symbol = identifier;
}
