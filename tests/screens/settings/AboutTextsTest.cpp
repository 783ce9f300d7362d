// The about texts: their order and parts, and the credits of every library the program and
// the host link (checked against the linked libraries' names as the build knows them).

#include "screens/settings/AboutTexts.h"

#include "support/Text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace abouttextstest {

TEST(AboutTextsTest, TheAboutTextHoldsTheDescriptionVersionContactAndRights)
{
    const std::string text = utf8(settings::aboutText(os::String(u"1.0.6.0")));
    const size_t description = text.find("Kestrun Navigator is a navigation software");
    const size_t version = text.find("<br/><br/><b>Version</b><br/>1.0.6.0 for Linux<br/><br/><br/><br/>");
    const size_t telephone = text.find("+00 000 000 000<br/>https://kestrun.invalid/<br/>");
    const size_t rights = text.find("All rights reserved.");
    EXPECT_EQ(description, 0u) << text;
    EXPECT_NE(version, std::string::npos) << text;
    EXPECT_LT(version, telephone) << text;
    EXPECT_LT(telephone, rights) << text;
    EXPECT_EQ(rights + std::string("All rights reserved.").size(), text.size()) << text;
    EXPECT_EQ(utf8(settings::applicationTitle()), "Kestrun Navigator");
}

TEST(AboutTextsTest, TheCreditsNameTheProgramTheWeatherAndEveryLinkedLibrary)
{
    std::vector<settings::Credit> credits;
    credits.push_back({os::String(u"earlier"), os::String()});
    settings::appendCredits(credits);
    std::vector<std::string> titles;
    for (const settings::Credit& credit : credits) {
        titles.push_back(utf8(credit.title));
        EXPECT_TRUE(credit.title == os::String(u"earlier") || !credit.text.isEmpty()) << titles.back();
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"earlier", "Kestrun Navigator", "Weather forecast", "mbed TLS",
                                                "libcrypto (OpenSSL)", "zlib", "libpng", "FreeType 2", "SDL2",
                                                "libogg", "libspeex"}));
    // The FreeType licence asks for its credit phrase word for word.
    EXPECT_NE(utf8(credits[7].text).find("The FreeType Project (www.freetype.org)"), std::string::npos);
    for (const settings::Credit& credit : settings::libraryCredits())
        EXPECT_NE(utf8(credit.text).find("opyright"), std::string::npos) << utf8(credit.title);
}

}
