#pragma once

#include "os/core/Exception.h"
#include "os/core/String.h"

// A voice-rules script that does not follow the grammar; the text says what the parser
// expected, without a line or column.
class VoiceMsgsParserException : public os::FormatException {
public:
    static constexpr const char16_t* unexpectedSymbol = u"Unexpected symbol.";
    static constexpr const char16_t* missingSemicolon = u"Unexpected symbol. (Miss semicolon?)";
    static constexpr const char16_t* stringExpected = u"Unexpected symbol. (String value expected)";
    static constexpr const char16_t* arrowExpected = u"Unexpected symbol (expect '>' after '-').";
    static constexpr const char16_t* atLeastExpected = u"Unexpected symbol (expect '=' after '>').";
    static constexpr const char16_t* conditionExpected = u"Expect condition here.";

    explicit VoiceMsgsParserException(const char16_t* text)
        : m_text(text)
    {
    }
    os::String message() const override { return m_text; }

private:
    os::String m_text;
};
