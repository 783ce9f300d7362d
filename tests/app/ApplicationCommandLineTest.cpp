/*
 * Parses small argument lists with CommandLineOptions and compares the flags, the language and the
 * first free argument with a table, one row for each parse. A second test replaces the parsed
 * language afterwards.
 */
#include "app/CommandLineOptions.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace {

os::Vector<os::String> argumentsOf(std::initializer_list<const char16_t*> texts)
{
    os::Vector<os::String> arguments;
    for (const char16_t* text : texts)
        arguments.push_back(os::String(text));
    return arguments;
}

TEST(ApplicationCommandLineTest, OptionsAndTheFirstFreeArgument)
{
    struct Case {
        const char* name;
        // Only a view of the texts; the arrays behind it live as long as the table below, so a
        // copied Case must not outlive it.
        std::initializer_list<const char16_t*> arguments;
        bool startInBackground;
        bool suppressMessages;
        bool hideActive;
        // The value is read as hexadecimal, so "419" gives 0x419, which is 1049. "10409" is
        // 0x10409 and loses its top bit to become 0x0409. 0xFFFF stands for no language, whether
        // the option is missing, has no value or can't be read.
        uint16_t language;
        const char16_t* firstArgument;
    };
    const Case cases[] = {
        {"nothing", {}, false, false, false, 0xFFFF, u""},
        {"language joined", {u"-Language=419"}, false, false, false, 0x419, u""},
        {"language apart", {u"-Language", u"419"}, false, false, false, 0x419, u""},
        {"language not hexadecimal", {u"-Language=zz"}, false, false, false, 0xFFFF, u""},
        {"language keeps its low 16 bits", {u"-Language=10409"}, false, false, false, 0x0409, u""},
        {"both flags", {u"-StartInBG", u"-SuppressMessages"}, true, true, false, 0xFFFF, u""},
        {"both flags reversed", {u"-SuppressMessages", u"-StartInBG"}, true, true, false, 0xFFFF, u""},
        {"hide active", {u"-HideActive"}, false, false, true, 0xFFFF, u""},
        {"path", {u"\\Storage Card\\Maps"}, false, false, false, 0xFFFF, u"\\Storage Card\\Maps"},
        {"path after options", {u"-StartInBG", u"maps", u"more"}, true, false, false, 0xFFFF, u"maps"},
        // An unknown option ends the parsing; what came before stays.
        {"unknown option", {u"-StartInBG", u"-Foo", u"-SuppressMessages", u"maps"}, true, false, false, 0xFFFF, u""},
        {"language without value", {u"-Language"}, false, false, false, 0xFFFF, u""},
    };
    for (const Case& c : cases) {
        CommandLineOptions options(argumentsOf(c.arguments));
        EXPECT_EQ(options.startInBackground(), c.startInBackground) << c.name;
        EXPECT_EQ(options.suppressMessages(), c.suppressMessages) << c.name;
        EXPECT_EQ(options.hideActive(), c.hideActive) << c.name;
        EXPECT_EQ(options.language(), c.language) << c.name;
        // A string can't be built from a null pointer, so a null c_str() counts as empty text.
        // Wrapping both sides compares the characters instead of the addresses.
        EXPECT_EQ(std::u16string(options.firstArgument().c_str() ? options.firstArgument().c_str() : u""),
                  std::u16string(c.firstArgument))
            << c.name;
    }
}

TEST(ApplicationCommandLineTest, LanguageCanBeReplaced)
{
    CommandLineOptions options(argumentsOf({u"-Language=419"}));
    options.setLanguage(0x407);
    EXPECT_EQ(options.language(), 0x407);
}

}
