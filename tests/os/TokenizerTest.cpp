/*
 * Checks a tokenizer that reads UTF-8 bytes from a stream and hands out typed tokens, by comparing
 * what comes out with written expectations. The table-driven cases share one path: a set-up
 * function configures the syntax before the first read, the input is read to its end, and each
 * token is rendered as a short text such as w(ab) or n(12), joined by blanks into one string. Line
 * numbers, push-back, restart and exceptions don't show in that string, so their tests drive a
 * tokenizer directly. Two more tests feed reproducible pseudo-random data and check that reading
 * ends without more tokens than bytes. The last one covers a separate length helper.
 */
#include "os/formats/Tokenizer.h"

#include "os/io/FileInputStream.h"
#include "os/io/MemoryInputStream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <functional>
#include <string>
#include <vector>

namespace {

// Turns UTF-16 units into UTF-8 so that token texts can be compared with plain string literals.
// Control characters become visible escapes, which keeps line ends readable in a failure message.
std::string utf8Of(const os::Char* text, uint32_t length)
{
    std::string out;
    for (uint32_t i = 0; i < length; ++i) {
        uint32_t c = text[i];
        // A high surrogate is joined with the unit after it, and ++i skips that unit. For D83D
        // DE00 this gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The length check keeps a high
        // surrogate in the last place from reading past the text.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < length) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        }
        // The number after \x is decimal, not hexadecimal: LF prints as \x10 and CR as \x13. The
        // expected strings below rely on this.
        if (c < 0x20) {
            out += "\\x" + std::to_string(c);
        } else if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // Three-byte form, 4 + 6 + 6 bits: 0x20AC gives E2, 82, AC.
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// One token in a compact, readable form.
std::string describe(const os::Tokenizer& t, int32_t type)
{
    std::string text = utf8Of(t.text(), t.textLength());
    switch (type) {
    case os::Tokenizer::typeEOF: return "EOF";
    case os::Tokenizer::typeEOL: return "eol(" + text + ")";
    case os::Tokenizer::typeNumber: return "n(" + std::to_string(t.numberValue()) + ")";
    case os::Tokenizer::typeDecimal: return "d(" + std::to_string(t.decimalValue()) + ")";
    case os::Tokenizer::typeWord: return "w(" + text + ")";
    case os::Tokenizer::typeQuoted: return "s(" + text + ")";
    case os::Tokenizer::typeComment: return "c(" + text + ")";
    // For an ordinary character the token type is the character's own value, so it is printed from
    // the type and not from the token text.
    default: {
        os::Char c = os::Char(type);
        return "'" + utf8Of(&c, 1) + "'";
    }
    }
}

// Every token up to the end, separated by blanks; stops after a bound so that a loop shows.
std::string tokensOf(const std::string& input, const std::function<void(os::Tokenizer&)>& setUp)
{
    // The size is passed explicitly, so a NUL inside the input would count as data.
    os::MemoryInputStream stream(input.data(), uint32_t(input.size()));
    os::Tokenizer tokenizer(stream);
    setUp(tokenizer);
    std::string out;
    for (int i = 0; i < 200; ++i) {
        int32_t type = tokenizer.nextToken();
        if (!out.empty())
            out += ' ';
        out += describe(tokenizer, type);
        if (type == os::Tokenizer::typeEOF)
            return out;
    }
    // Reached only after 200 tokens without an end. No expected string ends in this mark, so the
    // comparison fails instead of the test hanging.
    return out + " ...";
}

// The smallest syntax used here: ASCII letters form words and a blank separates. Digits, slashes
// and line breaks have no class yet and come out as single characters.
void letters(os::Tokenizer& t)
{
    t.wordChars('A', 'Z');
    t.wordChars('a', 'z');
    t.whitespaceChar(' ');
}

void lettersAndNumbers(os::Tokenizer& t)
{
    letters(t);
    t.parseNumbers();
}

// Makes CR and LF separators as well. With eolIsSignificant on they are still reported as tokens,
// despite being white space.
void lineBreaks(os::Tokenizer& t)
{
    letters(t);
    t.whitespaceChar('\r');
    t.whitespaceChar('\n');
}

TEST(TokenizerTest, TokensBySyntax)
{
    struct Case {
        const char* name;
        std::string input;
        std::function<void(os::Tokenizer&)> setUp;
        // Tokens in the form describe() gives them. A doubled backslash in these literals is one
        // backslash in the compared text, so "\\x10" stands for a printed LF.
        std::string expected;
    };
    const Case cases[] = {
        {"digits are ordinary until numbers are parsed", "ab 12", letters, "w(ab) '1' '2' EOF"},
        {"numbers parsed", "ab 12", lettersAndNumbers, "w(ab) n(12) EOF"},
        {"word takes following digits", "ab12 c", lettersAndNumbers, "w(ab12) w(c) EOF"},
        {"negative number", "-5", lettersAndNumbers, "n(-5) EOF"},
        {"minus apart from its digit", "- 5", lettersAndNumbers, "'-' n(5) EOF"},
        {"minus before a letter", "-a", lettersAndNumbers, "'-' w(a) EOF"},
        {"minus made ordinary", "-5",
         [](os::Tokenizer& t) {
             lettersAndNumbers(t);
             // Has to follow parseNumbers, under which "-5" reads as one negative number.
             // Afterwards the sign comes out alone and the digit is a number of its own.
             t.ordinaryChar('-');
         },
         "'-' n(5) EOF"},
        {"hexadecimal", "0x1F 0xff", lettersAndNumbers, "n(31) n(255) EOF"},
        {"hexadecimal without digits", "0x ", lettersAndNumbers, "n(0) EOF"},
        {"negative hexadecimal", "-0x10", lettersAndNumbers, "n(-16) EOF"},
        {"leading zeros", "007", lettersAndNumbers, "n(7) EOF"},
        {"decimal wraps at 32 bits", "4294967297", lettersAndNumbers, "n(1) EOF"},
        {"point without decimal fractions", "1.5", lettersAndNumbers, "n(1) '.' n(5) EOF"},
        {"decimal fractions", "1.25 -0.5 7",
         [](os::Tokenizer& t) {
             lettersAndNumbers(t);
             // Only a number with a point becomes a decimal: 7 stays an integer in the same input.
             // The six places in the expected text come from std::to_string.
             t.decimalFractions(true);
         },
         "d(1.250000) d(-0.500000) n(7) EOF"},
        {"escapes in a quote", "\"a\\nb\\t\\a\\b\\f\\r\\v\\q\\\\\"",
         [](os::Tokenizer& t) { t.quoteChar('"'); },
         "s(a\\x10b\\x9\\x7\\x8\\x12\\x13\\x11q\\) EOF"},
        {"octal escapes", "'\\101\\0x\\400\\7'",
         [](os::Tokenizer& t) { t.quoteChar('\''); },
         "s(A\\x0x 0\\x7) EOF"},
        {"quote closes only on its own character", "'a\"b' \"c'd\"",
         [](os::Tokenizer& t) {
             // With both quote characters active, the one that did not open the quote is plain
             // text inside it.
             letters(t);
             t.quoteChar('"');
             t.quoteChar('\'');
         },
         "s(a\"b) s(c'd) EOF"},
        {"quote open at the end", "\"abc", [](os::Tokenizer& t) { t.quoteChar('"'); }, "s(abc) EOF"},
        {"backslash at the end", "\"ab\\", [](os::Tokenizer& t) { t.quoteChar('"'); }, "s(ab) EOF"},
        {"line break ends a quote", "\"ab\ncd\"",
         [](os::Tokenizer& t) {
             // The LF closes the first quote after ab, so cd is read as a word. The last quotation
             // mark then opens a new quote that meets the end at once, hence the empty s().
             lineBreaks(t);
             t.quoteChar('"');
         },
         "s(ab) w(cd) s() EOF"},
        {"CR LF is one line end", "a\r\nb",
         [](os::Tokenizer& t) {
             lineBreaks(t);
             t.eolIsSignificant(true);
         },
         "w(a) eol(\\x13\\x10) w(b) EOF"},
        {"lone CR reads as CR LF", "a\rb",
         [](os::Tokenizer& t) {
             // The token text is CR LF even though the input holds only CR, so the text doesn't
             // tell the two line ends apart.
             lineBreaks(t);
             t.eolIsSignificant(true);
         },
         "w(a) eol(\\x13\\x10) w(b) EOF"},
        {"lone LF", "a\n\nb",
         [](os::Tokenizer& t) {
             // Each LF gives its own token, so an empty line shows as two in a row.
             lineBreaks(t);
             t.eolIsSignificant(true);
         },
         "w(a) eol(\\x10) eol(\\x10) w(b) EOF"},
        {"line ends skipped", "a\r\n\rb\n", lineBreaks, "w(a) w(b) EOF"},
        {"ordinary line break", "a\nb", letters, "w(a) '\\x10' w(b) EOF"},
        {"slash-slash comment", "a // x y\nb / c",
         [](os::Tokenizer& t) {
             // The comment runs up to the line break. A single slash followed by a blank starts no
             // comment and stays an ordinary character.
             lineBreaks(t);
             t.slashSlashComments(true);
         },
         "w(a) w(b) '/' w(c) EOF"},
        {"slash-slash comment at the end", "a //", [](os::Tokenizer& t) {
             letters(t);
             t.slashSlashComments(true);
         },
         "w(a) EOF"},
        {"slashes without comments", "a//b", letters, "w(a) '/' '/' w(b) EOF"},
        {"slash-star comment", "a /* x * / \n **/b /*/ c */ d",
         [](os::Tokenizer& t) {
             lineBreaks(t);
             t.slashStarComments(true);
         },
         "w(a) w(b) w(d) EOF"},
        {"slash-star comment left open", "a /* b", [](os::Tokenizer& t) {
             letters(t);
             t.slashStarComments(true);
         },
         "w(a) EOF"},
        {"slash-star off leaves slash-slash", "/*a*/",
         [](os::Tokenizer& t) {
             letters(t);
             t.slashSlashComments(true);
         },
         "'/' '*' w(a) '*' '/' EOF"},
        {"comment character", "a ; x y\nb",
         [](os::Tokenizer& t) {
             lineBreaks(t);
             t.commentChar(';');
         },
         "w(a) w(b) EOF"},
        {"returned comments", "a ; x y\r\nb",
         [](os::Tokenizer& t) {
             // A returned comment carries the text after the comment character, leading blank
             // included, and stops before the CR.
             lineBreaks(t);
             t.commentChar(';');
             t.returnComments(true);
         },
         "w(a) c( x y) w(b) EOF"},
        {"lower-case words", "AbC \xD0\x96", [](os::Tokenizer& t) {
             // Lower-casing reaches beyond ASCII: the bytes D0 96 are U+0416 and come back as D0
             // B6, U+0436. The added range is what makes this character part of a word.
             letters(t);
             t.wordChars(0x400, 0x45F);
             t.lowerCaseMode(true);
         },
         "w(abc) w(\xD0\xB6) EOF"},
        {"character above U+FFFF continues a word", "a\xF0\x9F\x98\x80" "b \xF0\x9F\x98\x81", letters,
         "w(a\xF0\x9F\x98\x80" "b) w(\xF0\x9F\x98\x81) EOF"},
        {"two- and three-byte characters", "\xC3\xA9\xE2\x82\xAC", letters,
         "'\xC3\xA9' '\xE2\x82\xAC' EOF"},
        {"range cut at U+FFFF", "\xEF\xBF\xBF", [](os::Tokenizer& t) { t.wordChars(0xFFF0, 0x1FFFF); },
         "w(\xEF\xBF\xBF) EOF"},
        {"empty range", "b", [](os::Tokenizer& t) { t.wordChars('c', 'a'); }, "'b' EOF"},
        {"empty input", "", letters, "EOF"},
        {"white space only", "   ", letters, "EOF"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tokensOf(c.input, c.setUp), c.expected) << c.name;
}

TEST(TokenizerTest, ResetSyntaxClearsClassesAndOptions)
{
    EXPECT_EQ(tokensOf("ab // x",
                       [](os::Tokenizer& t) {
                           letters(t);
                           t.slashSlashComments(true);
                           // Called last so that it has something to undo: the letters no longer
                           // join, the blank is returned as a character, and the slashes start no
                           // comment.
                           t.resetSyntax();
                       }),
              "'a' 'b' ' ' '/' '/' ' ' 'x' EOF");
}

TEST(TokenizerTest, LongTokenGrowsItsText)
{
    // The second token is shorter than the first, so leftovers of the long word would show up in
    // the quote's text.
    std::string word(1000, 'q');
    std::string quoted = "\"" + std::string(700, 'z') + "\"";
    EXPECT_EQ(tokensOf(word + " " + quoted,
                       [](os::Tokenizer& t) {
                           letters(t);
                           t.quoteChar('"');
                       }),
              "w(" + word + ") s(" + std::string(700, 'z') + ") EOF");
}

TEST(TokenizerTest, CountsLines)
{
    std::string input = "a\r\nb\rc\nd /* \r\n \n */ e // x\nf";
    os::MemoryInputStream stream(input.data(), uint32_t(input.size()));
    os::Tokenizer t(stream);
    lineBreaks(t);
    t.slashSlashComments(true);
    t.slashStarComments(true);
    std::vector<uint32_t> lines;
    while (t.nextToken() != os::Tokenizer::typeEOF)
        lines.push_back(t.lineNumber());
    EXPECT_EQ(lines, (std::vector<uint32_t>{0, 1, 2, 3, 5, 6}));
}

TEST(TokenizerTest, PushBackRepeatsTheLastToken)
{
    std::string input = "ab 12";
    os::MemoryInputStream stream(input.data(), uint32_t(input.size()));
    os::Tokenizer t(stream);
    lettersAndNumbers(t);
    t.pushBack(); // nothing read yet: no effect
    EXPECT_EQ(t.nextToken(), os::Tokenizer::typeWord);
    t.pushBack();
    EXPECT_EQ(t.nextToken(), os::Tokenizer::typeWord);
    EXPECT_EQ(t.textString(), os::String(u"ab"));
    EXPECT_EQ(t.nextToken(), os::Tokenizer::typeNumber);
    EXPECT_EQ(t.numberValue(), 12);
    EXPECT_EQ(t.nextToken(), os::Tokenizer::typeEOF);
    // The end can be pushed back like a token, and reading on past it keeps giving the end.
    t.pushBack();
    EXPECT_EQ(t.nextToken(), os::Tokenizer::typeEOF);
    EXPECT_EQ(t.nextToken(), os::Tokenizer::typeEOF);
}

TEST(TokenizerTest, RestartReadsFromTheSourcePosition)
{
    std::string input = "one two three";
    os::MemoryInputStream stream(input.data(), uint32_t(input.size()));
    os::Tokenizer t(stream);
    letters(t);
    while (t.nextToken() != os::Tokenizer::typeEOF) {
    }
    // Offset 4 is the first byte of "two", just after "one ". The stream is moved first; restart()
    // then makes the tokenizer, which had already reached the end, read from there.
    ASSERT_TRUE(stream.seek(4, os::seekStart));
    t.restart();
    // No token has been read since the restart, so the type is back to 0.
    EXPECT_EQ(t.tokenType(), 0);
    EXPECT_EQ(t.nextToken(), os::Tokenizer::typeWord);
    EXPECT_EQ(t.textString(), os::String(u"two"));
    EXPECT_EQ(t.nextToken(), os::Tokenizer::typeWord);
    EXPECT_EQ(t.textString(), os::String(u"three"));
    // The memory stream throws at its end: the tokenizer must stop before that.
    EXPECT_EQ(t.nextToken(), os::Tokenizer::typeEOF);
}

TEST(TokenizerTest, MalformedUtf8Throws)
{
    const std::string inputs[] = {
        "a\x80",             // stray continuation byte
        "\xC3",              // cut by the end
        "\xE2\x82",          // cut by the end
        "\xC3\x41",          // bad continuation
        "\xF8\x88\x80\x80",  // no such lead byte
        "\xFF",              // no such lead byte
        "\xF4\x90\x80\x80",  // above U+10FFFF
        "\"ab\xE2\x28\xA1\"", // inside a quote
    };
    for (const std::string& input : inputs) {
        os::MemoryInputStream stream(input.data(), uint32_t(input.size()));
        os::Tokenizer t(stream);
        letters(t);
        // Needed for the last input, whose bad sequence has to be met while reading a quote.
        t.quoteChar('"');
        try {
            // Reads on because the exception may come after good tokens. Reaching the end normally
            // is the failure.
            while (t.nextToken() != os::Tokenizer::typeEOF) {
            }
            ADD_FAILURE() << "no exception for " << testing::PrintToString(input);
        } catch (const os::TokenizerFormatException& e) {
            EXPECT_STREQ(e.detail(), "Unknown error");
            EXPECT_STREQ(e.className(), "TokenizerFormatException");
            EXPECT_EQ(e.message(), os::String(u"Format exception"));
        }
    }
}

TEST(TokenizerTest, LineBreakInQuoteThrowsWhenForbidden)
{
    // A break in the middle of a quote, a lone CR just before the closing mark, and a break
    // straight after the opening mark. Without noBreaksInQuotes a break merely ends the quote.
    for (const char* input : {"\"ab\ncd\"", "\"ab\r\"", "x \"\n"}) {
        std::string text = input;
        os::MemoryInputStream stream(text.data(), uint32_t(text.size()));
        os::Tokenizer t(stream);
        lineBreaks(t);
        t.quoteChar('"');
        t.noBreaksInQuotes(true);
        try {
            while (t.nextToken() != os::Tokenizer::typeEOF) {
            }
            ADD_FAILURE() << "no exception for " << testing::PrintToString(text);
        } catch (const os::TokenizerFormatException& e) {
            EXPECT_STREQ(e.detail(), "CR or LF not allowed in quote.");
        }
    }
}

// Arbitrary bytes under every option: each read either ends in an exception or reaches
// the end, consuming input with every token.
TEST(TokenizerTest, BinaryInputEndsOrThrows)
{
    // A fixed seed gives the same bytes on every run, so a failing round can be repeated.
    uint32_t seed = 12345;
    auto random = [&seed] {
        seed = seed * 1103515245u + 12345u;
        // Takes bits 16 to 23, because the low bits of such a generator repeat after short
        // periods.
        return uint8_t(seed >> 16);
    };
    for (int round = 0; round < 200; ++round) {
        // Sizes grow from 1 byte to 1 + 199 * 7 = 1394.
        std::vector<uint8_t> bytes(1 + round * 7);
        for (uint8_t& b : bytes) {
            b = random();
            // Half of the rounds stay ASCII so that they get far.
            if (round % 2)
                b &= 0x7F;
        }
        os::MemoryInputStream stream(bytes.data(), uint32_t(bytes.size()));
        os::Tokenizer t(stream);
        lineBreaks(t);
        t.parseNumbers();
        t.quoteChar('"');
        t.quoteChar('\'');
        t.commentChar('#');
        t.slashSlashComments(true);
        t.slashStarComments(true);
        t.decimalFractions(true);
        // The divisors 3 and 5, with the parity that selects ASCII, share no factor, so every
        // combination of the three settings occurs within 30 rounds.
        t.eolIsSignificant(round % 3 == 0);
        t.returnComments(round % 5 == 0);
        size_t tokens = 0;
        try {
            // Every token must use up at least one byte, so more tokens than bytes means the
            // tokenizer is standing still. The assertion then leaves the test instead of looping
            // forever.
            while (t.nextToken() != os::Tokenizer::typeEOF)
                ASSERT_LE(++tokens, bytes.size()) << "round " << round;
        } catch (const os::TokenizerFormatException&) {
        }
    }
}

// A file of mostly well-formed characters of every kind, NUL and control characters
// included, read through a file stream: the tokenizer reaches the end or stops at the one
// malformed sequence near the end, consuming input with every token.
TEST(TokenizerTest, BinaryFileEndsOrThrows)
{
    uint32_t seed = 777;
    auto random = [&seed] {
        seed = seed * 1103515245u + 12345u;
        // Keeps 24 bits, enough to reach every value below 0x110000.
        return seed >> 8;
    };
    std::string bytes;
    while (bytes.size() < 60000) {
        uint32_t c = random() % 0x110000;
        // Surrogate values have no valid UTF-8 form. Letting one through would make the body
        // malformed, while only the added tail may be.
        if (c >= 0xD800 && c < 0xE000)
            continue;
        // Two draws in three are cut down to ASCII, so that letters, digits, quotes and slashes
        // turn up often enough to form tokens.
        if (random() % 3)
            c &= 0x7F;
        if (c < 0x80) {
            bytes += char(c);
        } else if (c < 0x800) {
            bytes += char(0xC0 | (c >> 6));
            bytes += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            bytes += char(0xE0 | (c >> 12));
            bytes += char(0x80 | ((c >> 6) & 0x3F));
            bytes += char(0x80 | (c & 0x3F));
        } else {
            bytes += char(0xF0 | (c >> 18));
            bytes += char(0x80 | ((c >> 12) & 0x3F));
            bytes += char(0x80 | ((c >> 6) & 0x3F));
            bytes += char(0x80 | (c & 0x3F));
        }
    }
    for (bool malformedTail : {false, true}) {
        // The tail is the first two bytes of a three-byte character, cut off by the end of the
        // file.
        std::string contents = malformedTail ? bytes + "\xE2\x82" : bytes;
        // A writable array, because mkstemp puts the chosen name in place of the X characters. The
        // name is needed again for unlink.
        char path[] = "/tmp/kestrun-tokenizer-XXXXXX";
        int fd = ::mkstemp(path);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, contents.data(), contents.size()), ssize_t(contents.size()));
        // Writing left the descriptor's offset at the end of the file; reading has to begin at the
        // first byte.
        ASSERT_EQ(::lseek(fd, 0, SEEK_SET), 0);
        {
            os::FileInputStream stream(fd, os::String(u"binary"));
            os::Tokenizer t(stream);
            lineBreaks(t);
            t.wordChars(0x400, 0x45F);
            t.wordChars(0x10000, 0x10FFFF);
            // Quotes may be cut by random line breaks, which is harmless here as long as
            // noBreaksInQuotes stays off. With it on, the well-formed file could throw too.
            t.quoteChar('"');
            t.quoteChar('\'');
            t.parseNumbers();
            t.slashSlashComments(true);
            t.slashStarComments(true);
            t.eolIsSignificant(true);
            size_t tokens = 0;
            bool threw = false;
            try {
                while (t.nextToken() != os::Tokenizer::typeEOF)
                    ASSERT_LE(++tokens, contents.size());
            } catch (const os::TokenizerFormatException& e) {
                threw = true;
                EXPECT_STREQ(e.detail(), "Unknown error");
            }
            // An exception must come exactly when the tail was added: the body alone has to be
            // read to its end.
            EXPECT_EQ(threw, malformedTail);
            // Guards against a run that passes while an open comment or an early stop swallows
            // nearly the whole file.
            EXPECT_GT(tokens, 1000u);
        }
        ::unlink(path);
    }
}

TEST(TokenizerTest, BoundedStrlen)
{
    struct Case {
        const char* text;
        size_t limit;
        size_t expected;
    };
    // The result is the smaller of the limit and the position of the first NUL: "abc" with limit 2
    // gives 2, and "a\0b" with limit 3 gives 1.
    const Case cases[] = {
        {"abc", 10, 3}, {"abc", 2, 2}, {"abc", 0, 0}, {"", 5, 0}, {"a\0b", 3, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(os::boundedStrlen(c.text, c.limit), c.expected) << c.text << " " << c.limit;
}

}
