/*
 * Fixed character classes are set up first, the input's option bits are applied on top, and tokens
 * are then pulled until the end of the stream. Two properties are checked on the way: each token's
 * text is zero-terminated at its length, and the token count stays bounded by the input size. A
 * format exception is an accepted way to finish.
 */
#include "os/io/MemoryInputStream.h"
#include "os/formats/Tokenizer.h"

#include <cstddef>
#include <cstdint>

// The first byte turns the syntax options on, the rest is tokenised to its end.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    uint8_t options = data[0];
    os::MemoryInputStream input(data + 1, uint32_t(size - 1));
    os::Tokenizer tokenizer(input);
    tokenizer.wordChars('a', 'z');
    tokenizer.wordChars('A', 'Z');
    tokenizer.wordChars(0xA0, 0xFFFF);
    tokenizer.whitespaceChars(0, ' ');
    tokenizer.quoteChar('"');
    tokenizer.quoteChar('\'');
    tokenizer.commentChar('#');
    if (options & 1)
        tokenizer.parseNumbers();
    tokenizer.eolIsSignificant(options & 2);
    tokenizer.slashSlashComments(options & 4);
    tokenizer.slashStarComments(options & 8);
    tokenizer.noBreaksInQuotes(options & 16);
    tokenizer.lowerCaseMode(options & 32);
    tokenizer.decimalFractions(options & 64);
    tokenizer.returnComments(options & 128);
    try {
        for (uint32_t count = 0; tokenizer.nextToken() != os::Tokenizer::typeEOF; ++count) {
            if (tokenizer.text()[tokenizer.textLength()] != 0)
                __builtin_trap();
            // Counts 0, 7, 14 and so on are pushed back, so those tokens come twice. The bound
            // below, twice the size, leaves room for them.
            if (count % 7 == 0)
                tokenizer.pushBack();
            // Each token consumes at least one byte, pushed-back ones aside.
            if (count > 2 * size + 2)
                __builtin_trap();
        }
    } catch (const os::TokenizerFormatException&) {
    }
    return 0;
}
