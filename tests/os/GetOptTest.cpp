/*
 * Checks the command line parser from declaration to walk. Options are declared on a GetOpt,
 * splitArguments stores the raw arguments with values after an equals sign split off, and an
 * Iterator then steps from option to option while the arguments in between go to the positional
 * list of the same GetOpt. That order matters, since the list is only complete once the iterator
 * has reached the end. Parse errors surface as exceptions, which can come from the iterator's
 * constructor because it already moves to the first option.
 */
#include "os/sys/GetOpt.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace {

using os::GetOpt;
using os::String;

// Builds the parser's own list type from literals, so that the tables below can hold plain brace
// lists.
os::Vector<String> argumentList(std::initializer_list<const char16_t*> items)
{
    os::Vector<String> list;
    for (const char16_t* item : items)
        list.push_back(String(item));
    return list;
}

// Turns the list into standard strings, which compare with == and are printed readably when a
// check fails.
std::vector<std::u16string> texts(const os::Vector<String>& list)
{
    std::vector<std::u16string> result;
    for (const String& s : list)
        result.push_back(text(s));
    return result;
}

// Numbering starts at 1 because optionId() returns 0 at the end of a walk. Ids must stay below 10,
// as walk prints each one as a single digit.
enum Id : uint32_t { Root = 1, Headless, Size, Verbose, Language };

class GetOptTest : public testing::Test {
protected:
    // The last two numbers are the most and the fewest arguments; left out, the fewest equals the
    // most. So Root needs exactly one and Size takes one or two. Verbose has no long name, Size
    // and Language have no short one, which gives the error tests names that must be refused.
    GetOptTest()
    {
        m_options.addOption(Root, u"root", u'r', 1)
            .addOption(Headless, u"headless", u'H', 0)
            .addOption(Size, u"size", 0, 2, 1)
            .addOption(Verbose, String(), u'v', 0)
            .addOption(Language, u"Language", 0, 1);
    }

    // Walks the arguments and writes each option met as "id(arg,arg)" separated by blanks.
    std::u16string walk(std::initializer_list<const char16_t*> raw)
    {
        // Has to come before the iterator is made, which reads the split list and not the raw one.
        m_options.splitArguments(argumentList(raw));
        std::u16string met;
        for (GetOpt::Iterator it(m_options); !it.atEnd(); it.next()) {
            if (!met.empty())
                met += u' ';
            met += std::u16string(1, char16_t(u'0' + it.optionId())) + u'(';
            const String* argument = it.argument();
            // The arguments of an option are neighbouring entries of the split list, so one
            // pointer and a count are enough.
            for (uint16_t i = 0; i < it.argumentCount(); ++i)
                met += (i ? u"," : u"") + text(argument[i]);
            met += u')';
        }
        return met;
    }

    // Filled as the iterator advances: call it after walk. After an exception it holds what was
    // met before the failure.
    std::vector<std::u16string> positional() const { return texts(m_options.positionalArguments()); }

    GetOpt m_options;
};

// Required arguments are taken whatever they look like, so -r accepts -dir as its value; optional
// ones stop at the next option or at the end mark. With one required and two allowed, --size 10 20
// 30 takes 10 and 20 and leaves 30 positional. A lone dash is an ordinary argument, and after the
// first -- even another -- is positional.
TEST_F(GetOptTest, WalksOptionsWithTheirArguments)
{
    struct Case {
        const char* name;
        std::initializer_list<const char16_t*> arguments;
        std::u16string met;
        std::vector<std::u16string> positional;
    } cases[] = {
        {"LongWithSingleDash", {u"-root", u"dir"}, u"1(dir)", {}},
        {"LongWithTwoDashes", {u"--root", u"dir"}, u"1(dir)", {}},
        {"ValueAfterEquals", {u"--root=dir"}, u"1(dir)", {}},
        {"ShortThenPositional", {u"-r", u"dir", u"file"}, u"1(dir)", {u"file"}},
        {"NoArgumentsLeavesPositional", {u"-H", u"file"}, u"2()", {u"file"}},
        {"RequiredArgumentMayLookLikeOption", {u"-r", u"-dir"}, u"1(-dir)", {}},
        {"OptionalArgumentsUpToMax", {u"--size", u"10", u"20", u"30"}, u"3(10,20)", {u"30"}},
        {"OptionalArgumentStopsAtOption", {u"--size", u"10", u"-H"}, u"3(10) 2()", {}},
        {"OptionalArgumentStopsAtEndMark", {u"--size", u"1", u"--", u"-H"}, u"3(1)", {u"-H"}},
        {"EndMarkMakesEverythingPositional", {u"a", u"--", u"-H", u"-r", u"--"}, u"",
         {u"a", u"-H", u"-r", u"--"}},
        {"LoneDashIsPositional", {u"-", u"-H", u"-"}, u"2()", {u"-", u"-"}},
        {"OptionsRepeat", {u"-H", u"x", u"--headless"}, u"2() 2()", {u"x"}},
        {"ShortOnlyOption", {u"-v"}, u"4()", {}},
        {"LanguageWithEquals", {u"-Language=de"}, u"5(de)", {}},
        {"PositionalsBetweenOptions", {u"a", u"-H", u"b", u"-r", u"c", u"d"}, u"2() 1(c)",
         {u"a", u"b", u"d"}},
        {"Nothing", {}, u"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(walk(c.arguments), c.met);
        EXPECT_EQ(positional(), c.positional);
    }
}

// The cut is made at the first equals sign, so --root=a=b keeps a=b as its value. It needs a
// leading dash and at least one character after the sign: -root= stays whole. Declarations play no
// part, as the undeclared -x=1 is split too.
TEST_F(GetOptTest, SplitOnlyOptionsWithAValueAfterEquals)
{
    struct Case {
        std::initializer_list<const char16_t*> raw;
        std::vector<std::u16string> split;
    } cases[] = {
        {{u"-root=dir"}, {u"-root", u"dir"}},
        {{u"--root=a=b"}, {u"--root", u"a=b"}},
        {{u"-x=1", u"y"}, {u"-x", u"1", u"y"}},
        {{u"-root="}, {u"-root="}},
        {{u"-="}, {u"-="}},
        {{u"-=x"}, {u"-", u"x"}},
        {{u"a=b"}, {u"a=b"}},
        {{u"--", u"-"}, {u"--", u"-"}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        m_options.splitArguments(argumentList(c.raw));
        EXPECT_EQ(texts(m_options.arguments()), c.split);
    }
    // Each split starts from an empty list.
    m_options.splitArguments(argumentList({u"a"}));
    m_options.splitArguments(argumentList({u"b"}));
    EXPECT_EQ(texts(m_options.arguments()), std::vector<std::u16string>{u"b"});
}

// Both spellings must give the same walk and the same positional list, which is saved first
// because the second walk refills it.
TEST_F(GetOptTest, EqualsFormParsesLikeSeparateValue)
{
    std::u16string joined = walk({u"--root=/data", u"file"});
    std::vector<std::u16string> joinedPositional = positional();
    EXPECT_EQ(walk({u"--root", u"/data", u"file"}), joined);
    EXPECT_EQ(positional(), joinedPositional);
}

// The message repeats the argument with its dashes as the user typed it. The end mark cannot serve
// as a required argument, so -Language -- de fails although two more entries follow.
TEST_F(GetOptTest, WalkErrorsCarryTheArgumentAsWritten)
{
    struct Case {
        const char* name;
        std::initializer_list<const char16_t*> arguments;
        bool notEnough; // else an invalid argument
        std::u16string message;
        std::vector<std::u16string> positional;
    } cases[] = {
        {"UndeclaredShort", {u"a", u"b", u"-q"}, false, u"invalid parameter -q", {u"a", u"b"}},
        {"UndeclaredLong", {u"--quiet"}, false, u"invalid parameter --quiet", {}},
        {"ShortOnlyHasNoLongForm", {u"--v"}, false, u"invalid parameter --v", {}},
        {"EmptyValueStaysWhole", {u"-Language="}, false, u"invalid parameter -Language=", {}},
        {"TwoDashesOnlyOnShortName", {u"--r", u"x"}, false, u"invalid parameter --r", {}},
        {"RequiredArgumentMissing", {u"x", u"-root"}, true, u"Option -root requires more arguments",
         {u"x"}},
        {"RequiredArgumentMissingLong", {u"--root"}, true, u"Option --root requires more arguments",
         {}},
        {"EndMarkIsNoArgument", {u"-Language", u"--", u"de"}, true,
         u"Option -Language requires more arguments", {}},
        {"LaterOptionFails", {u"-H", u"x", u"-q", u"y"}, false, u"invalid parameter -q", {u"x"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            walk(c.arguments);
            ADD_FAILURE() << "no exception";
        } catch (const GetOpt::NotEnoughOptionArgumentsException& e) {
            EXPECT_TRUE(c.notEnough);
            EXPECT_EQ(text(e.message()), c.message);
        } catch (const GetOpt::InvalidArgumentException& e) {
            EXPECT_FALSE(c.notEnough);
            EXPECT_EQ(text(e.message()), c.message);
        }
        // Checked after the exception: in -H x -q y the x had been passed and is listed, the y
        // behind the failing option is not.
        EXPECT_EQ(positional(), c.positional);
    }
}

// argument() points at the entry after the option even when the option takes none, so
// argumentCount() must be consulted before using it. It is null when no entry follows, as for a
// final -H, and at the end of the walk.
TEST_F(GetOptTest, ArgumentPointsPastTheOption)
{
    m_options.splitArguments(argumentList({u"-H", u"-r", u"dir"}));
    GetOpt::Iterator it(m_options);
    ASSERT_FALSE(it.atEnd());
    EXPECT_EQ(it.optionId(), uint32_t(Headless));
    ASSERT_NE(it.argument(), nullptr);
    EXPECT_EQ(text(*it.argument()), u"-r"); // the next entry, even though it is no argument
    it.next();
    EXPECT_EQ(it.optionId(), uint32_t(Root));
    ASSERT_NE(it.argument(), nullptr);
    EXPECT_EQ(text(*it.argument()), u"dir");
    it.next();
    EXPECT_TRUE(it.atEnd());
    EXPECT_EQ(it.argument(), nullptr);
    EXPECT_EQ(it.optionId(), 0u);
    it.next(); // stays at the end
    EXPECT_TRUE(it.atEnd());

    m_options.splitArguments(argumentList({u"x", u"-H"}));
    GetOpt::Iterator last(m_options);
    EXPECT_EQ(last.argument(), nullptr);
}

// A new walk starts with an empty positional list, so one GetOpt can be used again without mixing
// results.
TEST_F(GetOptTest, EachWalkRefillsThePositionalList)
{
    walk({u"a", u"b"});
    walk({u"c"});
    EXPECT_EQ(positional(), std::vector<std::u16string>{u"c"});
}

// Long and short names must each be unique, and an option needs at least one of them. The message
// names the clashing form without dashes.
TEST(GetOptDeclarationTest, DuplicatesAndEmptyDeclarationsThrow)
{
    GetOpt options;
    options.addOption(1, u"root", u'r', 1);
    try {
        options.addOption(2, u"root", u'x', 0);
        ADD_FAILURE() << "no exception";
    } catch (const GetOpt::DuplicateOptionException& e) {
        EXPECT_EQ(text(e.message()), u"root duplicated");
    }
    try {
        options.addOption(2, u"other", u'r', 0);
        ADD_FAILURE() << "no exception";
    } catch (const GetOpt::DuplicateOptionException& e) {
        EXPECT_EQ(text(e.message()), u"r duplicated");
    }
    // The long name is checked first.
    try {
        options.addOption(2, u"root", u'r', 0);
        ADD_FAILURE() << "no exception";
    } catch (const GetOpt::DuplicateOptionException& e) {
        EXPECT_EQ(text(e.message()), u"root duplicated");
    }
    try {
        options.addOption(2, String(), 0, 0);
        ADD_FAILURE() << "no exception";
    } catch (const GetOpt::InvalidOptionException& e) {
        EXPECT_EQ(text(e.message()), u"Invalid/unrecognized option");
    }
    // A refused declaration leaves nothing behind.
    EXPECT_EQ(options.options().size(), 1u);
    // The letter x came only with the first refused declaration; had it been stored in spite of
    // the duplicate long name, this walk would accept it.
    options.splitArguments(argumentList({u"-x"}));
    EXPECT_THROW(GetOpt::Iterator it(options), GetOpt::InvalidArgumentException);
}

// Callers may catch at any of the levels tested here: os::Exception, os::FormatException or
// GetOpt::OptionsFormatException.
TEST(GetOptDeclarationTest, ExceptionsAreFormatExceptions)
{
    GetOpt options;
    options.addOption(1, u"a", 0, 0);
    try {
        options.addOption(2, u"a", 0, 0);
        ADD_FAILURE() << "no exception";
    } catch (const os::FormatException& e) {
        EXPECT_EQ(text(e.message()), u"a duplicated");
        EXPECT_NE(dynamic_cast<const GetOpt::OptionsFormatException*>(&e), nullptr);
    }
    try {
        throw GetOpt::NotEnoughOptionArgumentsException(String(u"-z"));
    } catch (const os::Exception& e) {
        EXPECT_EQ(text(e.message()), u"Option -z requires more arguments");
    }
}

// Leaving out the last number makes all arguments required, so --pair a fails with one of two. An
// explicit 0 makes them all optional, and --maybe alone is met with a count of 0.
TEST(GetOptDeclarationTest, RequiredCountDefaultsToMax)
{
    GetOpt options;
    options.addOption(1, u"pair", 0, 2).addOption(2, u"maybe", 0, 2, 0);
    ASSERT_EQ(options.options().size(), 2u);
    EXPECT_EQ(options.options()[0].minArgs, 2);
    EXPECT_EQ(options.options()[1].minArgs, 0);

    options.splitArguments(argumentList({u"--pair", u"a"}));
    EXPECT_THROW(GetOpt::Iterator it(options), GetOpt::NotEnoughOptionArgumentsException);

    options.splitArguments(argumentList({u"--maybe"}));
    GetOpt::Iterator it(options);
    EXPECT_EQ(it.optionId(), 2u);
    EXPECT_EQ(it.argumentCount(), 0);
}

// A single dash with one letter is looked up among the short letters only, so the long name x
// answers to --x but not to -x.
TEST(GetOptDeclarationTest, OneLetterLongNameNeedsTwoDashes)
{
    GetOpt options;
    options.addOption(7, u"x", 0, 0);
    options.splitArguments(argumentList({u"--x"}));
    GetOpt::Iterator it(options);
    EXPECT_EQ(it.optionId(), 7u);

    options.splitArguments(argumentList({u"-x"}));
    EXPECT_THROW(GetOpt::Iterator again(options), GetOpt::InvalidArgumentException);
}

}
