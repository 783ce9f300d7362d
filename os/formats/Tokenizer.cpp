/*
 * Pulls characters from a byte stream and groups them into tokens, keeping one character of
 * look-ahead between calls. nextToken drives it: it skips white space, looks up the classes of the
 * character it stops at and lets the number, quote or comment reader take over. Those readers
 * leave the character that ended them in m_next, where the following call starts. Tokens share one
 * text buffer, which is emptied when a new token is read. Classes may change between tokens,
 * because a look-ahead character is classified only when nextToken takes it up.
 */
#include "os/formats/Tokenizer.h"

#include "os/core/Heap.h"
#include "os/io/InputStream.h"
#include "os/text/Locale.h"

#include <algorithm>
#include <cstring>

namespace os {

namespace {

constexpr uint32_t initialTextCapacity = 256;
// The look-ahead slot is empty: the next character is read when it is wanted.
constexpr int32_t needChar = -2;
constexpr int32_t cr = '\r';
constexpr int32_t lf = '\n';

const char* const malformedUtf8 = "Unknown error";
const char* const breakInQuote = "CR or LF not allowed in quote.";

bool isDecimalDigit(int32_t c)
{
    return c >= '0' && c <= '9';
}

// Gives -1 for everything else, the end-of-input value included, so a digit loop needs no separate
// test for the end.
int32_t hexDigitValue(int32_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool isOctalDigit(int32_t c)
{
    return c >= '0' && c <= '7';
}

}

// Keeps the pointer and not a copy, so the text must outlive the exception; the tokenizer passes
// string literals.
TokenizerFormatException::TokenizerFormatException(const char* detail)
    : m_detail(detail)
{
}

const char* TokenizerFormatException::className() const
{
    return "TokenizerFormatException";
}

const char* TokenizerFormatException::detail() const
{
    return m_detail;
}

Tokenizer::Tokenizer(InputStream& source)
    : m_source(&source), m_view(source.inPlaceView())
{
    // The buffer must exist before restart runs, since restart writes the terminator into it.
    m_text = static_cast<Char*>(os::allocate(initialTextCapacity * sizeof(Char)));
    m_textCapacity = initialTextCapacity;
    m_text[0] = 0;
    resetSyntax();
    restart();
}

Tokenizer::~Tokenizer()
{
    os::free(m_text);
    os::free(m_classes);
}

// Drops the look-ahead character and any pushed-back token. Lower-case mode and returned comments
// are switched off here too, while the classes and the other options last until resetSyntax.
void Tokenizer::restart()
{
    // The source may not start at its beginning: only what lies ahead of it is read.
    uint64_t size = m_source->size();
    uint64_t position = m_source->position();
    m_size = size > position ? size - position : 0;
    m_bytesRead = 0;
    m_tokenType = 0;
    m_next = needChar;
    m_lineNumber = 0;
    m_lowerCaseWords = false;
    m_pushedBack = false;
    m_returnComments = false;
    m_textLength = 0;
    m_text[0] = 0;
}

void Tokenizer::resetSyntax()
{
    std::memset(m_lowClasses, 0, sizeof m_lowClasses);
    os::free(m_classes);
    // Without a table, classOf reports no class for 0x100 to 0xFFFF, so dropping it makes all of
    // them ordinary at once.
    m_classes = nullptr;
    m_eolSignificant = false;
    m_slashSlashComments = false;
    m_slashStarComments = false;
    m_noBreaksInQuotes = false;
    m_decimalFractions = false;
}

// Adds bits to the classes a character already has. A range may straddle both tables: 0xF0 to
// 0x110 sets 0xF0 to 0xFF in the low table and 0x100 to 0x110 in the large one.
void Tokenizer::addClass(uint32_t low, uint32_t high, uint16_t bits)
{
    if (high >= classCount)
        high = classCount - 1;
    for (uint32_t c = low; c <= high && c < lowClassCount; ++c)
        m_lowClasses[c] |= bits;
    // The second test also covers a range that lies wholly above U+FFFF, whose high end was cut to
    // below its low end.
    if (high < lowClassCount || low > high)
        return;
    if (!m_classes) {
        m_classes = static_cast<uint16_t*>(os::allocate(classCount * sizeof(uint16_t)));
        std::memset(m_classes, 0, classCount * sizeof(uint16_t));
    }
    for (uint32_t c = std::max(low, lowClassCount); c <= high; ++c)
        m_classes[c] |= bits;
}

void Tokenizer::wordChars(uint32_t low, uint32_t high)
{
    addClass(low, high, classWord);
}

void Tokenizer::whitespaceChars(uint32_t low, uint32_t high)
{
    addClass(low, high, classWhitespace);
}

void Tokenizer::quoteChar(uint32_t c)
{
    addClass(c, c, classQuote);
}

void Tokenizer::commentChar(uint32_t c)
{
    addClass(c, c, classComment);
}

// Removes all classes of the character, where the other setters only add one.
void Tokenizer::ordinaryChar(uint32_t c)
{
    if (c < lowClassCount)
        m_lowClasses[c] = 0;
    else if (c < classCount && m_classes)
        m_classes[c] = 0;
}

void Tokenizer::parseNumbers()
{
    addClass('0', '9', classDigit);
    addClass('-', '-', classDigit);
}

// Text and number values are left as they were, so the repeated token is complete. Only one token
// can be held back.
void Tokenizer::pushBack()
{
    if (m_tokenType != 0)
        m_pushedBack = true;
}

int32_t Tokenizer::readSourceByte()
{
    int32_t byte = m_source->readByte();
    if (byte < 0)
        return endOfInput;
    ++m_bytesRead;
    return byte;
}

// Decodes the rest of a sequence whose first byte is already read. The lead's high bits give the
// number of continuation bytes, each adding six bits: 0xC3 0xA9 starts with 3 and becomes (3 << 6)
// | 0x29 = 0xE9.
int32_t Tokenizer::readSequence(int32_t lead)
{
    int32_t continuations;
    int32_t c;
    if ((lead & 0xE0) == 0xC0) {
        continuations = 1;
        c = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        continuations = 2;
        c = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        continuations = 3;
        c = lead & 0x07;
    } else {
        throw TokenizerFormatException(malformedUtf8);
    }
    for (int32_t i = 0; i < continuations; ++i) {
        int32_t byte = readByteOrEnd();
        // The end of input is negative, so a sequence cut short is rejected here as well.
        if (byte < 0 || (byte & 0xC0) != 0x80)
            throw TokenizerFormatException(malformedUtf8);
        c = (c << 6) | (byte & 0x3F);
    }
    // Values past the last code point cannot be represented in UTF-16.
    if (c > 0x10FFFF)
        throw TokenizerFormatException(malformedUtf8);
    return c;
}

// Characters above U+FFFF are kept as surrogate pairs.
void Tokenizer::appendCharGrowing(int32_t c)
{
    uint32_t units = c > 0xFFFF ? 2 : 1;
    // The extra unit is for the terminator. Doubling once is enough, as at most three units are
    // needed and the capacity starts at 256.
    if (m_textLength + units + 1 > m_textCapacity) {
        uint32_t capacity = m_textCapacity * 2;
        m_text = static_cast<Char*>(os::reallocate(m_text, size_t(capacity) * sizeof(Char)));
        m_textCapacity = capacity;
    }
    if (units == 2) {
        // U+1F600 leaves 0xF600, which splits into 0xD83D and 0xDE00.
        uint32_t v = uint32_t(c) - 0x10000;
        m_text[m_textLength++] = Char(0xD800 + (v >> 10));
        m_text[m_textLength++] = Char(0xDC00 + (v & 0x3FF));
    } else {
        m_text[m_textLength++] = Char(c);
    }
    m_text[m_textLength] = 0;
}

void Tokenizer::skipLine(bool keepText)
{
    int32_t c = readChar();
    while (c != endOfInput && c != cr && c != lf) {
        if (keepText)
            appendChar(c);
        c = readChar();
    }
    // The line break goes back as look-ahead, so nextToken still counts the line and can report
    // its end.
    m_next = c;
}

bool Tokenizer::skipBlockComment()
{
    int32_t previous = 0;
    for (;;) {
        int32_t c = readChar();
        if (c == endOfInput) {
            m_next = endOfInput;
            return false;
        }
        if (c == '/' && previous == '*') {
            m_next = needChar;
            return true;
        }
        if (c == lf || (c == cr)) {
            // CR LF counts once: the LF after a CR is not counted again.
            if (!(c == lf && previous == cr))
                ++m_lineNumber;
        }
        previous = c;
    }
}

// Tests the classes in a fixed order: digit, word, comment, quote, then the slash comments. A
// character with several classes therefore starts the first kind that matches. A skipped comment
// goes round the loop again.
int32_t Tokenizer::nextToken()
{
    if (m_pushedBack) {
        m_pushedBack = false;
        return m_tokenType;
    }
    for (;;) {
        m_textLength = 0;
        m_text[0] = 0;
        // Taking the look-ahead empties the slot; each path that reads one character too many must
        // fill it again.
        int32_t c = m_next == needChar ? readChar() : m_next;
        m_next = needChar;

        while (classOf(c) & classWhitespace) {
            if (c == cr || c == lf) {
                ++m_lineNumber;
                bool crlf = c == cr;
                // A CR needs one more read to see whether an LF belongs to it. Another character
                // found there is kept in c, so it is not lost when the line end is returned.
                if (c == cr) {
                    c = readChar();
                    if (c == lf)
                        c = needChar;
                } else {
                    c = needChar;
                }
                if (m_eolSignificant) {
                    if (crlf)
                        appendChar(cr);
                    appendChar(lf);
                    m_next = c;
                    return m_tokenType = typeEOL;
                }
                if (c == needChar)
                    c = readChar();
                continue;
            }
            c = readChar();
        }
        if (c == endOfInput) {
            // Keeps the end in the slot, so further calls return typeEOF without reading again.
            m_next = endOfInput;
            return m_tokenType = typeEOF;
        }

        uint16_t classes = classOf(c);
        if (classes & classDigit)
            return m_tokenType = readNumber(c);
        if (classes & classWord) {
            const Locale* locale = m_lowerCaseWords ? Locale::instance() : nullptr;
            // Digit characters continue a word but cannot start one: "a1" is one word, while "1a"
            // gives the number 1 and then the word "a", if '1' is a digit and 'a' a word
            // character.
            while (classOf(c) & (classWord | classDigit)) {
                appendChar(locale && c <= 0xFFFF ? locale->toLower(Char(c)) : c);
                c = readChar();
            }
            m_next = c;
            return m_tokenType = typeWord;
        }
        if (classes & classComment) {
            skipLine(m_returnComments);
            if (m_returnComments)
                return m_tokenType = typeComment;
            m_textLength = 0;
            m_text[0] = 0;
            continue;
        }
        if (classes & classQuote)
            return m_tokenType = readQuoted(c);

        if (c == '/' && (m_slashSlashComments || m_slashStarComments)) {
            // Deciding on a comment takes a second character; if it starts none, it becomes the
            // look-ahead and the slash stands alone.
            int32_t after = readChar();
            if (after == '/' && m_slashSlashComments) {
                skipLine(false);
                continue;
            }
            if (after == '*' && m_slashStarComments) {
                if (!skipBlockComment())
                    return m_tokenType = typeEOF;
                continue;
            }
            m_next = after;
            return m_tokenType = '/';
        }
        return m_tokenType = c;
    }
}

// Sums the digits in unsigned arithmetic, which wraps on overflow, and applies the sign last:
// "-0x10" gives 16, then -16. Only a lower-case 'x' after a leading zero selects hexadecimal;
// "012" is read as decimal 12.
int32_t Tokenizer::readNumber(int32_t c)
{
    bool negative = false;
    if (c == '-') {
        int32_t after = readChar();
        // A minus without a digit after it is returned as an ordinary character.
        if (!isDecimalDigit(after)) {
            m_next = after;
            return '-';
        }
        negative = true;
        c = after;
    }
    uint32_t value = 0;
    if (c == '0') {
        c = readChar();
        if (c == 'x') {
            c = readChar();
            for (int32_t digit = hexDigitValue(c); digit >= 0; digit = hexDigitValue(c)) {
                value = value * 16 + uint32_t(digit);
                c = readChar();
            }
            m_next = c;
            m_numberValue = int32_t(negative ? 0u - value : value);
            return typeNumber;
        }
    }
    while (isDecimalDigit(c)) {
        value = value * 10 + uint32_t(c - '0');
        c = readChar();
    }
    if (m_decimalFractions && c == '.') {
        // For "1.25" this adds 2 * 0.1 and 5 * 0.01 to 1. The integer part, 1, is stored in
        // m_numberValue as well.
        double decimal = value;
        double scale = 0.1;
        c = readChar();
        while (isDecimalDigit(c)) {
            decimal += (c - '0') * scale;
            scale *= 0.1;
            c = readChar();
        }
        m_next = c;
        m_decimalValue = negative ? -decimal : decimal;
        m_numberValue = int32_t(negative ? 0u - value : value);
        return typeDecimal;
    }
    m_next = c;
    m_numberValue = int32_t(negative ? 0u - value : value);
    return typeNumber;
}

// Collects the text between the quotes, which are not part of it. A line break or the end of input
// also closes the string and stays in m_next for the following call.
int32_t Tokenizer::readQuoted(int32_t quote)
{
    int32_t c = readChar();
    while (c != quote && c != endOfInput && c != cr && c != lf) {
        if (c != '\\') {
            appendChar(c);
            c = readChar();
            continue;
        }
        c = readChar();
        if (c == endOfInput)
            break;
        if (isOctalDigit(c)) {
            int32_t first = c - '0';
            int32_t value = first;
            c = readChar();
            if (isOctalDigit(c)) {
                value = value * 8 + (c - '0');
                c = readChar();
                // A third digit is taken only after a first digit up to 3, which keeps the value
                // within 255: "\101" is 65, but "\400" is 32 followed by the character '0'.
                if (first <= 3 && isOctalDigit(c)) {
                    value = value * 8 + (c - '0');
                    c = readChar();
                }
            }
            appendChar(value);
            continue;
        }
        switch (c) {
        case 'a': c = 7; break;
        case 'b': c = 8; break;
        case 'f': c = 12; break;
        case 'n': c = 10; break;
        case 'r': c = 13; break;
        case 't': c = 9; break;
        case 'v': c = 11; break;
        // Any other escaped character stands for itself, so a backslash puts the quote character
        // into the text.
        default: break;
        }
        appendChar(c);
        c = readChar();
    }
    if (c == quote) {
        m_next = needChar;
    } else {
        if ((c == cr || c == lf) && m_noBreaksInQuotes)
            throw TokenizerFormatException(breakInQuote);
        m_next = c;
    }
    return typeQuoted;
}

size_t boundedStrlen(const char* text, size_t limit)
{
    size_t length = 0;
    // The limit is tested before the byte is read, so nothing at or past it is touched.
    while (length < limit && text[length])
        ++length;
    return length;
}

}
