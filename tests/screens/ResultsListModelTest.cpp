// The results list model over counting and failing sources, its ring cache, the row texts
// and the soft keys of the results page base.

#include "TestApplication.h"

#include "gfx/Canvas.h"
#include "map/FoundObject.h"
#include "os/core/Exception.h"
#include "screens/search/ResultTexts.h"
#include "screens/search/ResultsListModel.h"
#include "screens/search/SearchResultsPage.h"
#include "skin/SkinStyle.h"
#include "map/common/CharPattern.h"
#include "support/Text.h"
#include "ui/SkinFixture.h"
#include "ui/settings/Settings.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace resultslisttest {

using search::ResultItemCache;
using search::ResultsListModel;
using search::ResultSource;

// count rows of which the first `real` can be read; fetches are counted per index, and
// the rows in `throwing` throw as a damaged map does.
class CountingSource : public ResultSource {
public:
    CountingSource(uint32_t count, uint32_t real, std::map<uint32_t, int>& fetches)
        : m_count(count)
        , m_real(real)
        , m_fetches(fetches)
    {
    }
    uint32_t count() override { return m_count; }
    bool fetch(uint32_t index, FoundObject& out, uint16_t language) override
    {
        EXPECT_EQ(language, 0xFFFF);
        ++m_fetches[index];
        if (index == throwing)
            throw os::IOException(os::String(u"damaged"));
        if (index >= m_real)
            return false;
        out.name = wide(("Object " + std::to_string(index)).c_str());
        out.street = wide("High Street");
        out.house = wide(std::to_string(index).c_str());
        out.labelPoint = gfx::Point{int32_t(index) * 100, 0};
        out.type = 0x2A00;
        return true;
    }
    uint32_t throwing = 0xFFFFFFFF;

private:
    uint32_t m_count;
    uint32_t m_real;
    std::map<uint32_t, int>& m_fetches;
};

class ResultsListModelTest : public BuiltInSkinFixture {
protected:
    void SetUp() override
    {
        BuiltInSkinFixture::SetUp();
        Settings::instance().OptionPA_StreetAddressFormat.set(1);
    }
    // Paints the rows of one screen from the first, as a list view does.
    void paintPage(ResultsListModel& model, int32_t first, int32_t rows, os::Canvas& canvas)
    {
        const int32_t height = model.rowHeight(0);
        for (int32_t i = first; i < std::min(first + rows, model.itemCount()); ++i) {
            model.beginRows(i);
            gfx::Rect rect{0, (i - first) * height, 480, (i - first + 1) * height};
            model.paintRowContent(&canvas, rect, false);
            model.endRows();
        }
    }
    FakeHost fakeHost;
    HostScope scope{fakeHost};
    TestApplication app;
};

TEST_F(ResultsListModelTest, ScrollingFetchesEachVisibleRowOncePerVisit)
{
    std::map<uint32_t, int> fetches;
    ResultsListModel model(cache, Settings::instance(), os::OwnedPtr<ResultSource>(new CountingSource(1000, 1000, fetches)));
    ASSERT_EQ(model.itemCount(), 1000);
    const int32_t rows = std::max(800 / std::max(model.rowHeight(0), 1), 1);
    ASSERT_GE(model.itemCache()->capacity(), uint32_t(rows));
    os::Canvas canvas(os::Canvas::format32, 480, 800);
    std::vector<int32_t> firsts;
    for (int32_t first = 0; first < 1000; first += rows)
        firsts.push_back(first);
    for (int32_t first : firsts) {
        paintPage(model, first, rows, canvas);
        // Painting the same screen again reads nothing new.
        const auto before = fetches;
        paintPage(model, first, rows, canvas);
        EXPECT_EQ(fetches, before) << first;
    }
    for (uint32_t i = 0; i < 1000; ++i)
        EXPECT_EQ(fetches[i], 1) << i;
    for (auto it = firsts.rbegin(); it != firsts.rend(); ++it)
        paintPage(model, *it, rows, canvas);
    // Back again: every row is read once more at most, the last two screens not at all.
    for (uint32_t i = 0; i < 1000; ++i)
        EXPECT_LE(fetches[i], 2) << i;
    EXPECT_EQ(fetches[999], 1);
}

TEST_F(ResultsListModelTest, UnreadableRowsAreEmptyRows)
{
    std::map<uint32_t, int> fetches;
    auto* source = new CountingSource(10, 6, fetches);
    source->throwing = 2;
    ResultsListModel model(cache, Settings::instance(), os::OwnedPtr<ResultSource>(source));
    os::Canvas canvas(os::Canvas::format32, 480, 800);
    paintPage(model, 0, 10, canvas);
    os::String title, details;
    EXPECT_TRUE(model.itemTexts(1, title, details));
    EXPECT_EQ(utf8(title), "Object 1");
    EXPECT_EQ(utf8(details), "High Street, 1");
    for (uint32_t row : {2u, 7u, 9u, 10u, 5000u}) {
        EXPECT_FALSE(model.itemTexts(row, title, details)) << row;
        EXPECT_TRUE(title.isEmpty());
    }
    // A failed row is remembered as failed, not fetched on every paint.
    EXPECT_EQ(fetches[7], 1);
    // No source: no rows; the empty text asks for criteria.
    ResultsListModel empty(cache, Settings::instance(), os::OwnedPtr<ResultSource>());
    EXPECT_EQ(empty.itemCount(), 0);
    EXPECT_EQ(empty.defaultCacheSize(), 1u);
    FoundObject object;
    EXPECT_FALSE(empty.item(0, object));
    EXPECT_NE(utf8(empty.emptyText()).find("Find"), std::string::npos);
}

// A cache that cannot have more than `limit` entries.
class TightCache : public ResultItemCache {
public:
    TightCache(uint32_t limit, Fetch fetch, Release release)
        : ResultItemCache(std::move(fetch), std::move(release))
        , m_limit(limit)
    {
    }
    std::vector<uint32_t> asked;

protected:
    bool allocate(uint32_t count) override
    {
        asked.push_back(count);
        return count <= m_limit && ResultItemCache::allocate(count);
    }

private:
    uint32_t m_limit;
};

TEST_F(ResultsListModelTest, CacheRingShrinksByTenthsAndReleasesWhatItOverwrites)
{
    std::vector<uint32_t> fetched, released;
    auto fetch = [&](uint32_t index, FoundObject& out) {
        fetched.push_back(index);
        out.objectId = index;
        return index != 3;
    };
    auto release = [&](uint32_t index, FoundObject& record) {
        EXPECT_EQ(record.objectId, index);
        released.push_back(index);
    };
    TightCache tight(50, fetch, release);
    tight.init(1000);
    EXPECT_EQ(tight.asked, (std::vector<uint32_t>{1000, 100, 10}));
    EXPECT_EQ(tight.capacity(), 10u);

    TightCache ring(100, fetch, release);
    ring.init(0);
    EXPECT_EQ(ring.capacity(), 1u);
    ring.init(2);
    FoundObject out;
    EXPECT_TRUE(ring.lookup(1, out));
    EXPECT_FALSE(ring.lookup(3, out));
    EXPECT_TRUE(ring.lookup(1, out));
    EXPECT_FALSE(ring.lookup(3, out));
    EXPECT_EQ(fetched, (std::vector<uint32_t>{1, 3}));
    // The third record overwrites the oldest (1); the failed 3 is no filled entry.
    EXPECT_TRUE(ring.lookup(4, out));
    EXPECT_TRUE(ring.lookup(5, out));
    EXPECT_EQ(released, (std::vector<uint32_t>{1}));
    ring.clear();
    EXPECT_EQ(released, (std::vector<uint32_t>{1, 4, 5}));
}

// The letters of a row's title that the typed text matches are drawn on the style's
// highlight colour; without typed text nothing is, and a text that matches nowhere marks
// nothing either.
TEST_F(ResultsListModelTest, TheTypedLettersOfARowsTitleAreDrawnOnTheHighlightColour)
{
    std::map<uint32_t, int> fetches;
    ResultsListModel model(cache, Settings::instance(), os::OwnedPtr<ResultSource>(new CountingSource(3, 3, fetches)));
    const uint32_t highlight = uint32_t(SkinStyle::current()->colour(3)) | 0xFF000000u;
    struct Case {
        const char* typed;
        bool marked;
    };
    for (const Case& c : {Case{"", false}, Case{"obj", true}, Case{"2", true}, Case{"xyz", false}}) {
        SCOPED_TRACE(c.typed);
        model.setPattern(CharPattern(wide(c.typed)));
        os::Canvas canvas(os::Canvas::format32, 480, 200);
        canvas.fillRect(0, 0, 480, 200, 0xFF000000);
        paintPage(model, 2, 1, canvas);
        int32_t left = 480, right = -1;
        for (int32_t y = 0; y < 200; ++y)
            for (int32_t x = 0; x < 480; ++x)
                if ((canvas.row(y)[x] | 0xFF000000u) == highlight) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        EXPECT_EQ(right >= 0, c.marked);
        if (c.marked && std::string(c.typed) == "2") {
            // "Object 2": the mark lies over the number, right of the word.
            model.setPattern(CharPattern(wide("obj")));
            os::Canvas first(os::Canvas::format32, 480, 200);
            first.fillRect(0, 0, 480, 200, 0xFF000000);
            paintPage(model, 2, 1, first);
            int32_t wordRight = -1;
            for (int32_t y = 0; y < 200; ++y)
                for (int32_t x = 0; x < 480; ++x)
                    if ((first.row(y)[x] | 0xFF000000u) == highlight)
                        wordRight = std::max(wordRight, x);
            EXPECT_GT(left, wordRight);
        }
    }
}

TEST_F(ResultsListModelTest, RowTitlesAndDetails)
{
    struct Case {
        const char* name;
        const char* other;
        const char* street;
        const char* house;
        const char* partA;
        const char* partB;
        uint32_t kind;
        const char* title;
        const char* details;
    };
    const Case cases[] = {
        {"Cafe", "", "Main", "3", "Town", "", 0, "Cafe", "Town, Main, 3"},
        {"Cafe", "Kaffee", "Main", "3", "", "", 0, "Cafe (Kaffee)", "Main, 3"},
        {"Cafe", "Cafe", "", "", "", "", 0, "Cafe", ""},
        // The name repeats part B: the type name in brackets.
        {"springfield", "", "", "", "Region", "Springfield", 2, "(Area)", "Region, Springfield"},
        {"", "", "Main", "", "", "", 1, "(Road)", "Main"},
        // The name is the address: the caller's details stay.
        {"Main, 3", "", "Main", "3", "", "", 0, "Main, 3", "caller's"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        os::String title, details = wide("caller's");
        search::composeItemTexts(wide(c.name), wide(c.other), wide(c.street), wide(c.house), wide(c.partA),
                                 wide(c.partB), c.kind, 0x2A00, title, details);
        EXPECT_EQ(utf8(title), c.title);
        EXPECT_EQ(utf8(details), c.details);
    }
    // The history form puts a named object's address on a line of its own.
    FoundObject object;
    object.name = wide("Cafe");
    object.street = wide("Main");
    os::String title, details;
    search::placeTitleAndDetails(Settings::instance(), object, title, details);
    EXPECT_EQ(utf8(details), "\nMain");
    object.street = os::String();
    search::placeTitleAndDetails(Settings::instance(), object, title, details);
    EXPECT_EQ(utf8(details), "(Point)");
    search::composeAddressItemTexts(wide(""), wide("Main"), wide(""), wide(""), wide(""), 2, 0x0100, title, details);
    EXPECT_EQ(utf8(title), "(Road)");
}

class CountingPage : public search::SearchResultsPage {
public:
    CountingPage()
        : SearchResultsPage(wide("Find"), 7)
    {
    }
    ui::ListView* activeList() override { return nullptr; }
    void showSelected() override { calls.push_back("selected"); }
    void onItemChosen() override { calls.push_back("chosen"); }
    void onBack() override { calls.push_back("back"); }
    bool hasResult() override { return true; }
    std::vector<std::string> calls;
};

TEST_F(ResultsListModelTest, SoftKeysCountOnlyWithTheirKeyDownByte)
{
    CountingPage page;
    EXPECT_EQ(utf8(page.title()), "Find");
    page.setTitleText(wide("Other"));
    EXPECT_EQ(utf8(page.title()), "Find");
    page.onSoftKeyDown(uint16_t(0x80 << 8 | 1));
    EXPECT_FALSE(page.onCommand(uint16_t(0x81 << 8 | 1)));
    EXPECT_TRUE(page.onCommand(uint16_t(0x80 << 8 | 1)));
    page.onSoftKeyDown(uint16_t(0x81 << 8 | 1));
    EXPECT_TRUE(page.onCommand(uint16_t(0x81 << 8 | 1)));
    page.accept();
    page.back();
    EXPECT_EQ(page.calls, (std::vector<std::string>{"selected", "back", "chosen", "back"}));
}

}  // namespace resultslisttest
