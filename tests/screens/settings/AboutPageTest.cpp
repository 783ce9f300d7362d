// The about page on the built-in skin: its markup as plain lines, every credit shown, and
// the page at 480 x 800 against a reviewed picture (compare -metric AE).

#include "screens/settings/AboutPage.h"
#include "screens/settings/AboutTexts.h"

#include "gfx/Canvas.h"
#include "ui/widgets/Button.h"
#include "ui/widgets/Label.h"

#include "support/ModalPageTest.h"
#include "support/Text.h"
#include "support/Tools.h"
#include "tests/ui/GoldenPicture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace aboutpagetest {

TEST(AboutPlainTextTest, LineBreaksTagsAndEntities)
{
    // The third case fixes that entities are decoded in a single pass: "&amp;lt;" becomes "&lt;"
    // and is not turned into "<" afterwards. The fourth fixes that a lone "&" and a "<" with no
    // closing ">" stay in the text.
    const std::vector<std::pair<std::u16string, std::u16string>> cases = {
        {u"<b>Version</b><br/>1.0 for Linux", u"Version\n1.0 for Linux"},
        {u"a<br>b<br/><br/>c", u"a\nb\n\nc"},
        {u"&lt;b&gt; &quot;x&quot; &amp; &amp;lt;", u"<b> \"x\" & &lt;"},
        {u"an & alone, a <b unclosed", u"an & alone, a <b unclosed"},
        {u"", u""},
    };
    for (const auto& [html, plain] : cases)
        EXPECT_EQ(text(settings::aboutPlainText(os::String(html.c_str()))), plain) << utf8(os::String(html.c_str()));
}

class AboutPageTest : public test_support::ModalPageTest {};

TEST_F(AboutPageTest, TheDescriptionAndEveryCreditAreShownAndBackCloses)
{
    settings::AboutPage page(os::String(u"1.0.6.0"));
    const std::u16string description = text(page.descriptionLabel()->text());
    // A "<" left in the label would mean that markup reached the reader undecoded.
    EXPECT_EQ(description.find(u"<"), std::u16string::npos);
    EXPECT_NE(description.find(u"Version\n1.0.6.0 for Linux"), std::u16string::npos);
    EXPECT_NE(description.find(u"All rights reserved."), std::u16string::npos);
    // The list starts empty because appendCredits adds to what is already there, and its size is
    // compared with the page's own count.
    std::vector<settings::Credit> credits;
    settings::appendCredits(credits);
    EXPECT_EQ(page.creditCount(), credits.size());
    for (const settings::Credit& credit : credits)
        EXPECT_NE(test_support::findControlByCaption(page.root(), credit.title), nullptr) << utf8(credit.title);
    run(page, {[&](ui::Dialog& dialog) { tap(dialog, u"Back"); }});
    EXPECT_FALSE(stuck);
    EXPECT_EQ(page.dialogResult(), ui::Dialog::cancelled);
}

TEST_F(AboutPageTest, ThePageLooksAsReviewed)
{
    if (!onPath("compare"))
        GTEST_SKIP() << "ImageMagick is not installed";
    settings::AboutPage page(os::String(u"1.0.6.0"));
    // No modal loop runs in this test, so it creates, lays out and paints the page itself, in that
    // order.
    page.onCreate();
    page.layout(480, 800);
    os::Canvas canvas(os::format32, 480, 800);
    page.paint(canvas);
    const std::string name = "about_page.png";
    const std::string painted = goldenpicture::writeFrame(canvas, root.native(name));
    const std::string golden = std::string(KESTRUN_SOURCE_DIR "/tests/fixtures/screens/") + name;
    // Being set is enough, whatever the value, even "0". The golden is then overwritten with the
    // fresh picture before the comparison, so such a run compares the picture with its own copy
    // and says nothing about a changed look.
    if (std::getenv("KESTRUN_UPDATE_GOLDEN")) {
        std::filesystem::create_directories(std::filesystem::path(golden).parent_path());
        std::filesystem::copy_file(painted, golden, std::filesystem::copy_options::overwrite_existing);
    }
    // This stops the test before the comparison when no golden has been stored yet, and the
    // message gives the path that was expected.
    ASSERT_TRUE(std::filesystem::exists(golden)) << golden;
    EXPECT_EQ(goldenpicture::differingPixels(painted, golden), 0) << name;
}

}  // namespace aboutpagetest
