/*
 * Checks the licence text from the file on disk up to the dialog that asks for acceptance. The
 * first fixture writes files below a temporary device root and calls find, read and decode
 * directly. The second runs the agreement as a whole on the modal page harness: a folder and a
 * language code go in, and an answer of 1, 0 or 2 comes out, with a message when there is nothing
 * to show. The last test drives the dialog itself with a painter that counts its measure calls, to
 * hold an unchanged text to one measuring.
 */
#include "screens/settings/LicenceText.h"

#include "os/io/IOExceptions.h"
#include "skin/text/TextPainter.h"
#include "ui/widgets/Label.h"
#include "os/sys/HostBridge.h"

#include "os/TempDeviceRoot.h"
#include "support/ModalPageTest.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace licencetexttest {

// Turns a relative name into an absolute device path, so "Install/a.txt" becomes "\Install\a.txt".
// Each byte is widened on its own, which is right for ASCII names only.
os::String devicePath(const std::string& relative)
{
    std::u16string path = u"\\";
    for (char c : relative)
        path += char16_t(c == '/' ? '\\' : c);
    return os::String(path.c_str());
}

class LicenceTextTest : public ::testing::Test {
protected:
    // The bridge is installed as a raw pointer to a member, so TearDown has to take it back before
    // the fixture and its host are destroyed.
    void SetUp() override { os::HostBridge::install(&host); }
    void TearDown() override { os::HostBridge::install(nullptr); }
    void install(const std::string& code, const std::string& contents)
    {
        root.writeFile(root.native("Install/License Agreement (" + code + ").txt"), contents);
    }
    // Gives the path that find chose, not the contents of the file; an empty string means that no
    // file was chosen.
    std::u16string found(const char16_t* code) const
    {
        return text(settings::LicenceText::find(os::Path(devicePath("Install")), os::String(code)).text());
    }

    TempDeviceRoot root;
    os::HostBridge host;
};

// The order of the installs is the test: with nothing on disk both codes find nothing, with
// English alone German falls back to it, and with both present each code gets its own file.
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
    // Other has no English file either, so the empty answer shows that the folder was passed over
    // and not that a fallback replaced it.
    EXPECT_EQ(text(settings::LicenceText::find(os::Path(devicePath("Other")), os::String(u"ru")).text()), u"");
}

TEST_F(LicenceTextTest, TheTextEndsAtANulAndAtTheLimitAndReadsUtf8)
{
    struct Case {
        const char* name;
        std::string bytes;
        std::u16string text;
    };
    // The letter a is one byte in UTF-8 and one UTF-16 unit, so the limit in bytes is also the
    // expected length in characters. The extra 4096 bytes make sure that the limit does the
    // cutting.
    const std::string big(settings::LicenceText::byteLimit + 4096, 'a');
    // The cases with a NUL give their length, since a string built from the bare literal would end
    // at the first NUL: 5 + 1 + 6 = 12 bytes and 1 + 4 = 5 bytes.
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
        // Here decode gets the whole buffer with nothing cut by read, so it must keep to the NUL
        // and to the limit by itself.
        EXPECT_EQ(text(settings::LicenceText::decode(c.bytes.data(), c.bytes.size())), c.text) << c.name;
    }
    // An absent file throws, while an empty one reads as an empty text; a caller can tell the two
    // apart.
    EXPECT_THROW(settings::LicenceText::read(os::Path(devicePath("Install/License Agreement (xx).txt"))),
                 os::IOException);
}

TEST_F(LicenceTextTest, InvalidUtf8StillGivesTheTextAroundIt)
{
    // The bytes ff and fe never occur in UTF-8 and give one replacement character each. The byte
    // c3 opens a pair, but the space after it does not continue it, so c3 alone is replaced and
    // the space stays.
    const std::string bytes = "Before \xff\xfe middle \xc3 after";
    EXPECT_EQ(text(settings::LicenceText::decode(bytes.data(), bytes.size())),
              u"Before \ufffd\ufffd middle \ufffd after");
    // A sequence cut by the end of the text.
    const std::string cut = "end \xd0";
    // The byte d0 asks for a second one beyond the given size; decode must stop there and replace
    // what it has.
    EXPECT_EQ(text(settings::LicenceText::decode(cut.data(), cut.size())), u"end \ufffd");
}

}

namespace licencedialogtest {

using test_support::Step;

// The plain layout, counting its measures.
class CountingPainter : public TextPainter {
public:
    // The count lives in the test's own variable, so it can be read without a pointer to the
    // painter; that variable has to outlive the painter.
    explicit CountingPainter(int& count)
        : m_count(count)
    {
    }
    void measure(const TextSpan& text, Font& font, Size& size, uint32_t flags) override
    {
        ++m_count;
        TextPainter::measure(text, font, size, flags);
    }

private:
    int& m_count;
};

class LicenseAgreementTest : public test_support::ModalPageTest {
protected:
    void install(const std::string& code, const std::string& contents)
    {
        root.writeFile(root.native("Install/License Agreement (" + code + ").txt"), contents);
    }
    os::Path folder() const { return os::Path(licencetexttest::devicePath("Install")); }
};

TEST_F(LicenseAgreementTest, TheEnglishTextStandsInAndAcceptOrBackAnswer)
{
    install("en", "You agree.\nAll of it.");
    struct Case {
        const char* name;
        const char16_t* button;
        int32_t result;
    };
    // German is asked for while only English is installed, so the shown text also proves the
    // fallback on the way through the dialog.
    for (const Case& c : {Case{"accept", u"Accept", 1}, Case{"back", u"Back", 0}}) {
        restartApplication();
        std::u16string shown;
        std::vector<std::u16string> messages;
        const int32_t result = settings::runLicenseAgreement(
            pages.context([&](Window& window) {
                // The callback gets each window that is opened as a plain Window. The unchecked
                // cast holds only as long as the agreement opens no other kind of window. The text
                // is read before the tap closes the dialog.
                auto& dialog = static_cast<settings::LicenseAgreementDialog&>(window);
                shown = text(dialog.textLabel()->text());
                run(dialog, {[&](ui::Dialog& d) { tap(d, c.button); }});
            }),
            folder(), os::String(u"de"), [&](const os::String& message) { messages.push_back(text(message)); });
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(shown, u"You agree.\nAll of it.") << c.name;
        EXPECT_TRUE(messages.empty()) << c.name;
        EXPECT_FALSE(stuck) << c.name;
    }
}

TEST_F(LicenseAgreementTest, NoTextAtAllIsAnIncompleteSetup)
{
    // English asked and missing: no second look.
    install("de", "Deutsch");
    // For "en" the folder exists but holds only the German file, which must not be offered
    // instead. For "fr" the folder itself does not exist. Both end in 2 with exactly one message
    // and no dialog opened.
    for (const char16_t* code : {u"en", u"fr"}) {
        std::vector<std::u16string> messages;
        const int32_t result = settings::runLicenseAgreement(
            pages.context(),
            os::Path(licencetexttest::devicePath(code == std::u16string(u"en") ? "Install" : "Missing")),
            os::String(code), [&](const os::String& message) { messages.push_back(text(message)); });
        EXPECT_EQ(result, 2);
        EXPECT_EQ(pages.modal.opened, 0);
        EXPECT_EQ(messages, std::vector<std::u16string>{u"Incomplete setup!\nPlease reinstall application."});
    }
}

TEST_F(LicenseAgreementTest, TheUnchangedTextIsMeasuredOnceAndAsThePlainLayoutWould)
{
    std::string words;
    // A line break follows every ninth clause, the first one after "clause 8", so the text has
    // hard breaks as well as lines long enough to wrap.
    for (int i = 0; i < 400; ++i)
        words += "clause " + std::to_string(i) + (i % 9 == 8 ? "\n" : " ");
    const std::u16string wide(words.begin(), words.end());
    const os::String body(wide.c_str());
    int measures = 0;
    int first = 0;
    int32_t cachedHeight = 0;
    settings::LicenseAgreementDialog cached(body, new CountingPainter(measures));
    // The count is noted after the first layout and compared only after the run, so the five
    // further layouts and the tap on Accept must all do without another measure.
    run(cached, {[&](ui::Dialog& d) {
                     d.root()->layout();
                     first = measures;
                     for (int i = 0; i < 5; ++i)
                         d.root()->layout();
                     cachedHeight = cached.textLabel()->getRect().height();
                 },
                 [this](ui::Dialog& d) { tap(d, u"Accept"); }});
    // Without this a dialog that never used the painter would pass, with 0 equal to 0.
    ASSERT_GT(first, 0);
    EXPECT_EQ(measures, first);

    // What the cache answers is what a first, uncached measure gives.
    restartApplication();
    int freshMeasures = 0;
    int32_t freshHeight = 0;
    settings::LicenseAgreementDialog fresh(body, new CountingPainter(freshMeasures));
    run(fresh, {[&](ui::Dialog& d) {
                    d.root()->layout();
                    freshHeight = fresh.textLabel()->getRect().height();
                },
                [this](ui::Dialog& d) { tap(d, u"Accept"); }});
    EXPECT_EQ(cachedHeight, freshHeight);
    // Two heights of zero would also be equal; this makes sure that the text was really laid out.
    EXPECT_GT(cachedHeight, 100);
}

}
