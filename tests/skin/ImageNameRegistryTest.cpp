/*
 * Checks the registry of named images against its definition table and the id ranges of other
 * image kinds. The table file is parsed separately with a regular expression, so the expected
 * names, flags and ids do not come from the registry under test. An id is a definition's position
 * in the table, while the sorted registry has positions of its own; key() goes by id and at() by
 * sorted position. The registry is one shared instance, sorted again before each test.
 */
#include "skin/images/ImageNameRegistry.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace {

struct TableLine {
    std::string name;
    int required;
};

// The definitions as tools/make_skin.py reads them from the table file.
std::vector<TableLine> tableLines()
{
    // A file that cannot be opened gives an empty list, which the size check in the first test
    // turns into a failure.
    std::ifstream table(KESTRUN_SOURCE_DIR "/skin/images/ImageNames.def");
    // The whole line has to match, so a definition written with other spacing is passed over and
    // shows up as a wrong count.
    std::regex line(R"re(^KESTRUN_IMAGE_NAME\(\w+, "([^"]*)", ([01])\)$)re");
    std::vector<TableLine> lines;
    for (std::string text; std::getline(table, text);) {
        std::smatch match;
        if (std::regex_match(text, match, line))
            lines.push_back({match[1], std::stoi(match[2])});
    }
    return lines;
}

std::string lowered(std::string text)
{
    // The cast keeps bytes above 127 from reaching tolower as negative values, for which it is
    // undefined.
    for (char& c : text)
        c = char(std::tolower(uint8_t(c)));
    return text;
}

// Every case works on the sorted registry, as the skin package leaves it.
class ImageNameRegistryTest : public ::testing::Test {
protected:
    void SetUp() override { registry.sortByName(); }
    ImageNameRegistry& registry = ImageNameRegistry::instance();
};

TEST_F(ImageNameRegistryTest, IdsFollowTheTableAndTheBasesFollowTheLastId)
{
    std::vector<TableLine> lines = tableLines();
    // Stops on a mismatch, because the loop below indexes the parsed lines with registry ids.
    ASSERT_EQ(lines.size(), namedImageCount);
    EXPECT_EQ(namedImageCount, 1161u);
    for (uint32_t id = 0; id < namedImageCount; ++id) {
        const ImageKey& key = registry.key(NamedImage(id));
        ASSERT_EQ(key.kind, ImageKey::Kind::Named);
        EXPECT_EQ(key.effect, ImageKey::Effect::None);
        EXPECT_EQ(key.body.named.id, id);
        EXPECT_EQ(utf8(key.body.named.name), lowered(lines[id].name)) << id;
        EXPECT_EQ(key.body.named.required, lines[id].required) << lines[id].name;
    }
    EXPECT_EQ(namedImage(NamedImage::ds_warning).body.named.id, 0u);
    EXPECT_EQ(utf8(namedImage(NamedImage::poi_group_all).body.named.name), "poi_group-all.png");
    EXPECT_EQ(namedImage(NamedImage::np_bk_dlg).body.named.required, 0);
    EXPECT_EQ(namedImage(NamedImage::weather_refresh_p).body.named.id, namedImageCount - 1);
    EXPECT_EQ(utf8(noImageKey().body.named.name), "");

    const uint32_t bases[] = {warningImageBase,     poiGroupImageBase,      poiTypeImageBase,
                              waypointImageBase,    roadEventImageBase,     roadEventMenuImageBase,
                              countryImageBase,     flagImageBase,          laneImageBase};
    // Eight sizes join nine bases. They add up to 6153, the distance from the first base to
    // laneImageBase.
    const uint32_t sizes[] = {1024, 2048, 1024, 221, 256, 256, 300, 1024};
    EXPECT_EQ(bases[0], namedImageCount);
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(bases[i + 1], bases[i] + sizes[i]) << i;
    EXPECT_EQ(laneImageBase, 1161u + 6153u);
}

TEST_F(ImageNameRegistryTest, RepeatedNamesFindEveryDefinition)
{
    std::map<std::string, std::vector<uint32_t>> idsByName;
    std::vector<TableLine> lines = tableLines();
    for (uint32_t id = 0; id < lines.size(); ++id)
        idsByName[lowered(lines[id].name)].push_back(id);
    // Eleven names are defined twice and one four times, 14 definitions more than names: 1161 - 14
    // = 1147.
    EXPECT_EQ(idsByName.size(), 1147u);

    std::map<std::string, size_t> repeated;
    for (const auto& [name, ids] : idsByName) {
        if (ids.size() > 1)
            repeated[name] = ids.size();
    }
    const std::map<std::string, size_t> expected = {
        {"sm_navigation.png", 2}, {"sm_navigation_p.png", 2}, {"pm_ok.png", 2},      {"pm_ok_p.png", 2},
        {"pm_close_menu.png", 2}, {"pm_close_menu_p.png", 2}, {"pm_show_route.png", 2}, {"bm_sms_send.png", 2},
        {"bm_sms_send_p.png", 2}, {"bm_delete_sms.png", 2},   {"bm_answer.png", 2},  {"mb_message_body.png", 4},
    };
    EXPECT_EQ(repeated, expected);

    // Every name finds exactly the ids of its definitions, in any letter case.
    for (const auto& [name, ids] : idsByName) {
        if (name.empty())
            continue;
        std::u16string upper;
        for (char c : name)
            upper += char16_t(std::toupper(uint8_t(c)));
        uint32_t first = 0, end = 0;
        ASSERT_TRUE(registry.findAllByName(os::String(upper.c_str()), first, end)) << name;
        std::vector<uint32_t> found;
        for (uint32_t i = first; i < end; ++i)
            found.push_back(registry.at(i).body.named.id);
        // The ids were collected in table order, so equal names also have to keep ascending ids
        // after sorting.
        EXPECT_EQ(found, ids) << name;
    }
}

TEST_F(ImageNameRegistryTest, LookupsThatFindNothing)
{
    const char16_t* const misses[] = {u"", u"ds_warning", u"ds_warning.png2", u"a.png", u"zz.png",
                                      u"ds_warning.png.png"};
    for (const char16_t* miss : misses) {
        // Unequal start values show that a failed lookup still writes the range and leaves it
        // empty.
        uint32_t first = 7, end = 9;
        EXPECT_EQ(registry.findByName(os::String(miss)), -1);
        EXPECT_FALSE(registry.findAllByName(os::String(miss), first, end));
        EXPECT_EQ(first, end);
    }
    std::u16string longName(80, u'a');
    EXPECT_EQ(registry.findByName(os::String(longName.c_str())), -1);
}

}
