/*
 * Checks that the text of a voice pack list turns into catalogue entries, or fails as a whole with
 * a message and a line number. An entry is one line of five columns: language with name, URL,
 * format, size and version. A failed parse or load must leave the entries of the last good one in
 * place. Most texts are parsed from memory; one test loads them from a file under a temporary
 * device root.
 */
#include "nav/VoicePackCatalogue.h"

#include "os/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace voicepackcataloguetest {

std::string narrow(const os::String& text)
{
    std::string out;
    for (uint32_t i = 0; i < text.length(); ++i)
        out += char(text.c_str()[i]);
    return out;
}

struct ListCase {
    const char* name;
    std::string text;
    const char* error;
    uint32_t line;
    uint32_t entries;
};

TEST(VoicePackCatalogueTest, ListFilesParseOrFailWithTheirTextAndLine)
{
    const std::string good = "0419~Anna\thttp://example.org/voices/anna.zip\tspx\t123456\t3";
    const std::vector<ListCase> cases = {
        {"one entry among comments", "# packs\n\n" + good + "\r\n", "", 0, 1},
        {"runs of separators", "0419~Anna\t\thttp://example.org/a.zip\t \tSPX\t1\t\t2\n", "", 0, 1},
        {"wav lines skipped", "0409~Wave\thttp://example.org/w.zip\twav\t1\t1\n" + good, "", 0, 1},
        {"six columns", "#\n" + good + "\textra\n", "Line contains 6 columns, 5 expected", 2, 0},
        {"name with slash", "04/19~Anna\thttp://example.org/a.zip\tspx\t1\t1", "Voice pack name contains invalid symbols",
            1, 0},
        {"name of 256", "0419~" + std::string(251, 'a') + "\thttp://example.org/a.zip\tspx\t1\t1", "", 0, 1},
        {"name of 257", "0419~" + std::string(252, 'a') + "\thttp://example.org/a.zip\tspx\t1\t1",
            "Voice pack name contains invalid symbols", 1, 0},
        {"bad format", "0419~Anna\thttp://example.org/a.zip\tmp3\t1\t1", "Voice pack format should be WAV or SPX", 1, 0},
        {"size in letters", "0419~Anna\thttp://example.org/a.zip\tspx\tbig\t1", "File size has invalid format", 1, 0},
        {"bad version", "0419~Anna\thttp://example.org/a.zip\tspx\t1\tv2", "Version field has invalid format", 1, 0},
        // A minus sign or a number past 2^32 - 1 is no size, rather than one wrapped round.
        {"negative size", "0419~Anna\thttp://example.org/a.zip\tspx\t-5\t1", "File size has invalid format", 1, 0},
        {"size of 2^32", "0419~Anna\thttp://example.org/a.zip\tspx\t4294967296\t1", "File size has invalid format", 1,
            0},
        {"size of 2^63", "0419~Anna\thttp://example.org/a.zip\tspx\t9223372036854775808\t1",
            "File size has invalid format", 1, 0},
        {"largest size", "0419~Anna\thttp://example.org/a.zip\tspx\t4294967295\t1", "", 0, 1},
        {"negative version", "0419~Anna\thttp://example.org/a.zip\tspx\t1\t-1", "Version field has invalid format", 1,
            0},
        {"empty file", "", "", 0, 0},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh catalogue for each case, since a failed parse keeps earlier entries and would
        // blur the expected counts.
        VoicePackCatalogue catalogue;
        std::string error;
        uint32_t line = 0;
        try {
            catalogue.parse(c.text.data(), c.text.size());
        } catch (const RVPLFormatException& e) {
            error = narrow(e.message());
            line = e.line();
        }
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(line, c.line);
        EXPECT_EQ(catalogue.count(), c.entries);
    }
}

TEST(VoicePackCatalogueTest, BadUrlsAndLongFilesFailAndKeepTheEntries)
{
    VoicePackCatalogue catalogue;
    const std::string good = "0419~Anna\thttp://example.org/voices/anna.zip\tspx\t123456\t3\n";
    catalogue.parse(good.data(), good.size());
    ASSERT_EQ(catalogue.count(), 1u);
    for (const char* url : {"ftp://example.org/a.zip", "http://example.org:99999/a.zip", "file:///etc/passwd",
             "javascript:alert(1)", "http:///a.zip", "https://:443/a.zip"}) {
        // The other columns are valid, so the URL must be what makes parse throw.
        const std::string badUrl = std::string("0419~Anna\t") + url + "\tspx\t1\t1\n";
        try {
            catalogue.parse(badUrl.data(), badUrl.size());
            ADD_FAILURE() << "a bad URL parsed: " << url;
        } catch (const RVPLFormatException& e) {
            // rfind with position 0 is a prefix test; the rest of the message may vary.
            EXPECT_EQ(narrow(e.message()).rfind("Invalid voice pack URL: ", 0), 0u) << narrow(e.message());
        }
    }
    // One long comment line that holds no entry, so its length is the only ground for rejecting
    // it.
    const std::string huge(VoicePackCatalogue::maxListBytes + 1, '#');
    EXPECT_THROW(catalogue.parse(huge.data(), huge.size()), RVPLFormatException);
    ASSERT_EQ(catalogue.count(), 1u);
    EXPECT_EQ(narrow(catalogue.at(0).url), "http://example.org/voices/anna.zip");
    EXPECT_EQ(catalogue.at(0).size, 123456u);
    EXPECT_EQ(catalogue.at(0).version, 3u);

    VoicePackKey key = catalogue.keyAt(0);
    // The "0419" before the tilde is read as hexadecimal, and what follows the tilde becomes the
    // name.
    EXPECT_EQ(key.language, 0x419);
    EXPECT_EQ(narrow(key.name), "Anna");
    EXPECT_EQ(key.format, uint32_t(VoicePackKey::spxFormat));
    EXPECT_EQ(catalogue.indexOf(key), 0);
    EXPECT_EQ(catalogue.sizeOf(key), 123456u);
    // The format is part of the key: the same language and name in the other format match nothing,
    // which gives index -1 and size 0.
    key.format = VoicePackKey::wavFormat;
    EXPECT_EQ(catalogue.indexOf(key), -1);
    EXPECT_EQ(catalogue.sizeOf(key), 0u);
}

TEST(VoicePackCatalogueTest, TheListFileLoadsFromStorage)
{
    TempDeviceRoot root;
    root.writeFile(root.native("vplist.txt"), "0419~Anna\thttp://example.org/a.zip\tspx\t10\t1\n");
    VoicePackCatalogue catalogue;
    catalogue.load(os::String(u"\\vplist.txt"));
    EXPECT_EQ(catalogue.count(), 1u);
    // A file that cannot be loaded must leave the earlier entry in place, just as a bad list does.
    EXPECT_THROW(catalogue.load(os::String(u"\\missing.txt")), os::Exception);
    EXPECT_EQ(catalogue.count(), 1u);
}

}  // namespace voicepackcataloguetest
