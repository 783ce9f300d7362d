// The information lines' texts and the checks in front of the phone and the browser: only
// numbers with digits are dialled, only plain http and https addresses opened.

#include "screens/places/ObjectInfoLines.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace objectinfolinestest {

// Passes widened literals straight to the functions in places and reads the results back as UTF-8,
// so no page, phone or browser is involved. A refused address or number comes back as an empty
// string, not as an error, which is why the cases look at isEmpty(). The tests share no state and
// can run in any order.
TEST(ObjectInfoLinesTest, OnlyPlainWebAddressesReachTheBrowser)
{
    struct Case {
        std::string text;
        bool opened;
    };
    const std::vector<Case> cases = {
        {"http://example.org/menu?day=1", true},
        // The address parser knows the schemes in lower case only.
        {"HTTPS://example.org", false},
        {"javascript:x", false},
        {"javascript:alert(1)//http://x", false},
        {"file:///etc/passwd", false},
        {"; rm -rf ~", false},
        {"example.org", false},
        {"http://exa mple.org", false},
        {"http://example.org/\x01", false},
        {"http://example.org/\n", false},
        {"ftp://example.org", false},
        {"http://", false},
        {"", false},
        {"http://example.org/" + std::string(100 * 1024, 'a'), false},
    };
    for (const Case& c : cases) {
        const os::String address = places::webButtonAddress(wide(c.text));
        // The text is cut to 60 characters because one case is over 100 KB long and would flood
        // the failure message.
        EXPECT_EQ(!address.isEmpty(), c.opened) << c.text.substr(0, 60);
        // An accepted address must come back unchanged, query included.
        if (c.opened) {
            EXPECT_EQ(utf8(address), c.text);
        }
    }
}

TEST(ObjectInfoLinesTest, PhoneLinesSplitAtCommasAndDialOnlyDigitsAndALeadingPlus)
{
    EXPECT_EQ(utf8(places::dialableNumber(wide("+49 (30) 123-45"))), "+493012345");
    EXPECT_EQ(utf8(places::dialableNumber(wide("  030 / 12\t34 "))), "0301234");
    EXPECT_TRUE(places::dialableNumber(wide("letters only")).isEmpty());
    // A plus without a digit after it is no number, so the result is empty.
    EXPECT_TRUE(places::dialableNumber(wide("+")).isEmpty());

    // Each piece loses its outer blanks and control characters but keeps its inner spaces, unlike
    // the dialled form.
    const std::vector<os::String> two = places::phoneChoices(wide(" +49 30 1 , 040 2\x02"));
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(utf8(two[0]), "+49 30 1");
    EXPECT_EQ(utf8(two[1]), "040 2");
    // Empty pieces count: two commas give three choices, none dialable. A non-empty list therefore
    // doesn't prove there is a number to call.
    EXPECT_EQ(places::phoneChoices(wide(",,")).size(), 3u);
    EXPECT_TRUE(places::phoneChoices(os::String()).empty());

    struct Case {
        std::string line;
        bool button;
    };
    // One piece with a digit is enough wherever it stands: ",,,7" has three empty pieces before
    // it.
    const std::vector<Case> cases = {
        {"+49 (30) 123-45", true}, {",,", false}, {std::string(10000, ','), false}, {"letters only", false},
        {",,,7", true},           {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(places::hasDialableNumber(wide(c.line)), c.button) << c.line.substr(0, 20);
}

TEST(ObjectInfoLinesTest, EveryValueButTheLastEndsWithTheSeparator)
{
    const places::LabeledValueTexts phone = places::labeledValueTexts(
        {{wide("Phone"), wide("+49 30 1")}, {wide("Fax"), wide("+49 30 2")}}, wide(": "), wide("; "));
    ASSERT_EQ(phone.labels.size(), 2u);
    // The label ends with one space more than the ": " passed in.
    EXPECT_EQ(utf8(phone.labels[0]), "Phone:  ");
    EXPECT_EQ(utf8(phone.values[0]), "+49 30 1; ");
    EXPECT_EQ(utf8(phone.values[1]), "+49 30 2");
    const places::LabeledValueTexts one =
        places::labeledValueTexts({{wide("Coordinates"), wide("N 1\nE 2")}}, wide(": "), os::String());
    // A single value is also the last, so nothing is appended, and its line break stays.
    EXPECT_EQ(utf8(one.values[0]), "N 1\nE 2");
}

}  // namespace objectinfolinestest
