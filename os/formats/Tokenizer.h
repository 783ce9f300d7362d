#pragma once

#include "os/core/Exception.h"
#include "os/core/String.h"
#include "os/core/Types.h"
#include "os/io/InputStream.h"

#include <cstddef>
#include <cstdint>

namespace os {

class InputStream;

// A malformed input for the tokenizer; detail() tells what was wrong.
class TokenizerFormatException : public FormatException {
public:
    explicit TokenizerFormatException(const char* detail);
    virtual const char* className() const;
    virtual const char* detail() const;

private:
    const char* m_detail;
};

// Splits a UTF-8 byte stream into words, numbers, quoted strings, line ends and single
// characters. Which characters make words, white space, quotes and comments is set per
// UTF-16 code unit, so each user shapes it to its own syntax. The source is not owned.
class Tokenizer {
public:
    // Token types; any other type is an ordinary character, the token itself.
    static constexpr int32_t typeEOF = -1;
    static constexpr int32_t typeEOL = -2;
    static constexpr int32_t typeNumber = -3;
    static constexpr int32_t typeDecimal = -4;
    static constexpr int32_t typeWord = -5;
    static constexpr int32_t typeQuoted = -6;
    static constexpr int32_t typeComment = -7;

    // Character classes; a character may have several, none makes it ordinary.
    static constexpr uint16_t classWhitespace = 1;
    static constexpr uint16_t classDigit = 2;
    static constexpr uint16_t classWord = 4;
    static constexpr uint16_t classQuote = 8;
    static constexpr uint16_t classComment = 16;

    explicit Tokenizer(InputStream& source);
    ~Tokenizer();
    Tokenizer(const Tokenizer&) = delete;
    Tokenizer& operator=(const Tokenizer&) = delete;

    // Starts again from the source's current position, keeping the syntax.
    void restart();
    // Makes every character ordinary and turns every syntax option off.
    void resetSyntax();

    // Ranges are inclusive and cut at U+FFFF; an empty range does nothing.
    void wordChars(uint32_t low, uint32_t high);
    void wordChar(uint32_t c) { wordChars(c, c); }
    void whitespaceChars(uint32_t low, uint32_t high);
    void whitespaceChar(uint32_t c) { whitespaceChars(c, c); }
    void quoteChar(uint32_t c);
    // A comment character starts a comment that runs to the end of the line.
    void commentChar(uint32_t c);
    void ordinaryChar(uint32_t c);
    // '0' to '9' and '-' start numbers.
    void parseNumbers();

    void eolIsSignificant(bool flag) { m_eolSignificant = flag; }
    void slashSlashComments(bool flag) { m_slashSlashComments = flag; }
    void slashStarComments(bool flag) { m_slashStarComments = flag; }
    // A line break inside a quote throws instead of ending the string.
    void noBreaksInQuotes(bool flag) { m_noBreaksInQuotes = flag; }
    void lowerCaseMode(bool flag) { m_lowerCaseWords = flag; }
    // Digits after a '.' make a decimal number.
    void decimalFractions(bool flag) { m_decimalFractions = flag; }
    // Comment-character comments come back as comment tokens instead of being skipped.
    void returnComments(bool flag) { m_returnComments = flag; }

    // The next nextToken gives the current token again; nothing before the first token.
    void pushBack();
    int32_t nextToken();

    int32_t tokenType() const { return m_tokenType; }
    // The text of a word, quoted string, comment or line end; always terminated.
    const Char* text() const { return m_text; }
    uint32_t textLength() const { return m_textLength; }
    String textString() const { return String(m_text, m_textLength); }
    int32_t numberValue() const { return m_numberValue; }
    double decimalValue() const { return m_decimalValue; }
    uint32_t lineNumber() const { return m_lineNumber; }

private:
    static constexpr uint32_t classCount = 0x10000;
    // Characters below this have their classes in the tokenizer itself; the table of all
    // the others is made only when one of them is given a class.
    static constexpr uint32_t lowClassCount = 0x100;
    static constexpr int32_t endOfInput = -1;

    // One character; bytes below 0x80 inline, longer UTF-8 sequences out of line.
    int32_t readChar()
    {
        const int32_t lead = readByteOrEnd();
        return lead < 0x80 ? lead : readSequence(lead);
    }
    int32_t readSequence(int32_t lead);
    // The next byte within the size, taken in place from a stream's memory when it holds
    // the byte there, else asked of the stream.
    int32_t readByteOrEnd()
    {
        if (m_bytesRead >= m_size)
            return endOfInput;
        if (m_view.data != nullptr && *m_view.data != nullptr) {
            const uint8_t* bytes = *m_view.data;
            if (m_view.cursor32 != nullptr) {
                const uint32_t at = *m_view.cursor32;
                if (at < *m_view.size) {
                    *m_view.cursor32 = at + 1;
                    ++m_bytesRead;
                    return bytes[at];
                }
            } else {
                const int64_t at = *m_view.cursor64;
                if (at >= 0 && at < int64_t(*m_view.size)) {
                    *m_view.cursor64 = at + 1;
                    ++m_bytesRead;
                    return bytes[at];
                }
            }
        }
        return readSourceByte();
    }
    int32_t readSourceByte();
    void appendChar(int32_t c)
    {
        if (c <= 0xFFFF && m_textLength + 2 <= m_textCapacity) {
            m_text[m_textLength++] = Char(c);
            m_text[m_textLength] = 0;
            return;
        }
        appendCharGrowing(c);
    }
    void appendCharGrowing(int32_t c);
    uint16_t classOf(int32_t c) const
    {
        if (c < 0)
            return 0;
        if (c < int32_t(lowClassCount))
            return m_lowClasses[c];
        if (c >= int32_t(classCount))
            return classWord;
        return m_classes ? m_classes[c] : 0;
    }
    void addClass(uint32_t low, uint32_t high, uint16_t bits);
    int32_t readNumber(int32_t c);
    int32_t readQuoted(int32_t quote);
    // Reads past the end of the current line without consuming the line break.
    void skipLine(bool keepText);
    // Reads past the next star and slash; false when the input ended first.
    bool skipBlockComment();

    InputStream* m_source;
    InPlaceView m_view;
    uint64_t m_size = 0;
    uint64_t m_bytesRead = 0;
    uint16_t m_lowClasses[lowClassCount] = {};
    // classCount entries (those below lowClassCount unused), or null while none has a class.
    uint16_t* m_classes = nullptr;
    Char* m_text = nullptr;
    uint32_t m_textLength = 0;
    uint32_t m_textCapacity = 0;
    int32_t m_numberValue = 0;
    double m_decimalValue = 0;
    int32_t m_tokenType = 0;
    int32_t m_next = -1;
    uint32_t m_lineNumber = 0;
    bool m_eolSignificant = false;
    bool m_slashSlashComments = false;
    bool m_slashStarComments = false;
    bool m_noBreaksInQuotes = false;
    bool m_lowerCaseWords = false;
    bool m_pushedBack = false;
    bool m_decimalFractions = false;
    bool m_returnComments = false;
};

// The number of bytes before the first NUL, at most limit.
size_t boundedStrlen(const char* text, size_t limit);

}
