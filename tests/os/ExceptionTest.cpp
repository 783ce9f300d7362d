/*
 * Checks the default and custom messages of the exception classes, which handlers catch which
 * class, and that a copied exception keeps its text. Messages pass through the text helper to be
 * compared with UTF-16 literals.
 */
#include "os/core/Exception.h"
#include "os/core/String.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>

namespace {

// Stand-ins for the subclasses that the throwing code defines.
class ReadTimeout : public os::IOException {
public:
    ReadTimeout() : os::IOException(os::String(u"timed out")) {}
};

// Defines no constructor, so its message has to come from the FormatException default.
class StaleIndex : public os::FormatException {};

}

TEST(ExceptionTest, RootMessages)
{
    // Held by base pointer, so each message is asked for through Exception. The order must match
    // the expected texts below.
    const std::unique_ptr<os::Exception> roots[] = {
        std::make_unique<os::Exception>(),
        std::make_unique<os::FormatException>(),
        std::make_unique<os::IOException>(),
        std::make_unique<os::IOException>(os::String(u"disk gone")),
    };
    const std::u16string expected[] = {u"Unknown exception", u"Format exception", u"IO exception", u"disk gone"};
    for (size_t i = 0; i < std::size(roots); ++i)
        EXPECT_EQ(text(roots[i]->message()), expected[i]);
}

TEST(ExceptionTest, HandlersCatchDerivedClasses)
{
    try {
        throw ReadTimeout();
    } catch (const os::IOException& e) {
        EXPECT_EQ(text(e.message()), u"timed out");
    }

    try {
        throw StaleIndex();
    } catch (const os::FormatException& e) {
        EXPECT_EQ(text(e.message()), u"Format exception");
    }

    // Without the flag the test would also pass if nothing were thrown.
    bool caught = false;
    try {
        throw os::IOException();
    } catch (const os::FormatException&) {
        FAIL() << "an IO exception is no format exception";
    } catch (const os::Exception& e) {
        caught = true;
        EXPECT_EQ(text(e.message()), u"IO exception");
    }
    EXPECT_TRUE(caught);
}

TEST(ExceptionTest, CopyKeepsMessageAfterOriginalIsGone)
{
    auto original = std::make_unique<os::IOException>(os::String(u"broken pipe"));
    os::IOException copy(*original);
    // Destroyed before the copy is read, so the copy cannot lean on the original's message.
    original.reset();
    EXPECT_EQ(text(copy.message()), u"broken pipe");
}
