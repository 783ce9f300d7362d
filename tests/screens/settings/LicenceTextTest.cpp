#include "screens/settings/LicenceText.h"

#include "os/io/IOExceptions.h"
#include "os/sys/HostBridge.h"

#include "os/TempDeviceRoot.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <string>

namespace licencetexttest {

os::String devicePath(const std::string& relative)
{
    std::u16string path = u"\\";
    for (char c : relative)
        path += char16_t(c == '/' ? '\\' : c);
    return os::String(path.c_str());
}

class LicenceTextTest : public ::testing::Test {
protected:
    void SetUp() override { os::HostBridge::install(&host); }
    void TearDown() override { os::HostBridge::install(nullptr); }
    void install(const std::string& code, const std::string& contents)
    {
        root.writeFile(root.native("Install/License Agreement (" + code + ").txt"), contents);
    }
    std::u16string found(const char16_t* code) const
    {
        return text(settings::LicenceText::find(os::Path(devicePath("Install")), os::String(code)).text());
    }

    TempDeviceRoot root;
    os::HostBridge host;
};

TEST_F(LicenceTextTest, TheLanguagesFileElseTheEnglishOneElseNone)
{
    EXPECT_EQ(found(u"de"), u"");
    EXPECT_EQ(found(u"en"), u"");
    install("en", "English");
    EXPECT_EQ(found(u"de"), text(devicePath("Install/License Agreement (en).txt")));
    install("de", "Deutsch");
    EXPECT_EQ(found(u"de"), text(devicePath("Install/License Agreement (de).txt")));
    EXPECT_EQ(found(u"en"), text(devicePath("Install/License Agreement (en).txt")));
    // A folder of the file's name is no text.
    root.makeFolder(root.native("Other/License Agreement (ru).txt"));
    EXPECT_EQ(text(settings::LicenceText::find(os::Path(devicePath("Other")), os::String(u"ru")).text()), u"");
}

TEST_F(LicenceTextTest, TheTextEndsAtANulAndAtTheLimitAndReadsUtf8)
{
    struct Case {
        const char* name;
        std::string bytes;
        std::u16string text;
    };
    const std::string big(settings::LicenceText::byteLimit + 4096, 'a');
    const Case cases[] = {
        {"empty", "", u""},
        {"plain", "Terms\r\nof use", u"Terms\r\nof use"},
        {"Cyrillic and umlauts", "\xd0\x9b\xd0\xb8\xd1\x86\xd0\xb5\xd0\xbd\xd0\xb7\xd0\xb8\xd1\x8f \xc3\xbc",
         u"\u041b\u0438\u0446\u0435\u043d\u0437\u0438\u044f \u00fc"},
        {"a NUL in the middle", std::string("first\0second", 12), u"first"},
        {"a NUL first", std::string("\0text", 5), u""},
        {"past the limit", big, std::u16string(settings::LicenceText::byteLimit, u'a')},
    };
    for (const Case& c : cases) {
        install("en", c.bytes);
        const os::String read = settings::LicenceText::read(os::Path(devicePath("Install/License Agreement (en).txt")));
        EXPECT_EQ(text(read), c.text) << c.name;
        EXPECT_EQ(text(settings::LicenceText::decode(c.bytes.data(), c.bytes.size())), c.text) << c.name;
    }
    EXPECT_THROW(settings::LicenceText::read(os::Path(devicePath("Install/License Agreement (xx).txt"))),
                 os::IOException);
}

TEST_F(LicenceTextTest, InvalidUtf8StillGivesTheTextAroundIt)
{
    const std::string bytes = "Before \xff\xfe middle \xc3 after";
    EXPECT_EQ(text(settings::LicenceText::decode(bytes.data(), bytes.size())),
              u"Before \ufffd\ufffd middle \ufffd after");
    // A sequence cut by the end of the text.
    const std::string cut = "end \xd0";
    EXPECT_EQ(text(settings::LicenceText::decode(cut.data(), cut.size())), u"end \ufffd");
}

}
