#include "AtlasFixture.h"
#include "map/atlas/AtlasIndexCursor.h"
#include "map/atlas/AtlasIndexHeader.h"
#include "map/layered/QueryRecord.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace indexcursortest {

using atlastest::AtlasFolder;

// Map k covers x from 1000 k to 1000 k + 500 and y from 0 to 500; its own cursor lists
// two cells.
gfx::Rect cellOf(uint32_t k, uint32_t i)
{
    const int32_t x = int32_t(k) * 1000 + int32_t(i) * 100;
    return {x, 0, x + 50, 50};
}

std::unique_ptr<Atlas> openAtlasOf(const AtlasFolder& folder, uint32_t count, const std::vector<uint32_t>& overview)
{
    mapwriter::IndexScene scene = atlastest::atlasScene(count);
    for (uint32_t k : overview)
        scene.maps[k].flags |= IndexMapEntry::flagOverviewOnly;
    for (uint32_t k = 0; k < count; ++k) {
        FakeMapContent content;
        content.indexCells = {cellOf(k, 0), cellOf(k, 1)};
        FakeMap::setContent(atlastest::stampOf(k), content);
    }
    folder.writeAtlas(scene);
    return folder.openAtlas();
}

std::unique_ptr<AtlasIndexCursor> cursorOver(Atlas& atlas, const gfx::Rect& rect, bool flag = false)
{
    QueryRecord record;
    record.objectIdWord = 0xFFFFFFFF;
    return std::unique_ptr<AtlasIndexCursor>(
        static_cast<AtlasIndexCursor*>(atlas.createIndexCursor(record, rect, flag)));
}

class AtlasIndexCursorTest : public ::testing::Test {
protected:
    void TearDown() override { FakeMap::clearContents(); }
};

TEST_F(AtlasIndexCursorTest, TopLevelListsTheMapsMeetingTheRectangleButNoOverviewMap)
{
    AtlasFolder folder;
    std::unique_ptr<Atlas> atlas = openAtlasOf(folder, 7, {3});
    ASSERT_TRUE(atlas);
    // Edges count: map 2 ends at 2500 and map 5 starts at 5000; map 3 is overview-only.
    std::unique_ptr<AtlasIndexCursor> cursor = cursorOver(*atlas, {2500, 0, 5000, 10});
    ASSERT_TRUE(cursor);
    std::vector<int32_t> maps;
    std::vector<std::vector<int32_t>> paths;
    do {
        ASSERT_TRUE(cursor->hasCurrent());
        maps.push_back(cursor->mapIndex());
        paths.push_back(cursor->path());
        EXPECT_EQ(cursor->cellRect(), atlas->maps().state(uint32_t(cursor->mapIndex()))->rect);
        EXPECT_EQ(cursor->createQuery(), nullptr);
    } while (cursor->next());
    EXPECT_EQ(maps, (std::vector<int32_t>{2, 4, 5}));
    EXPECT_EQ(paths, (std::vector<std::vector<int32_t>>{{0}, {1}, {2}}));
    EXPECT_FALSE(cursor->hasCurrent());
    EXPECT_FALSE(cursor->ascend());
    // Past the last map a reset comes back to the first without testing rectangles again.
    cursor->reset();
    EXPECT_EQ(cursor->mapIndex(), 2);
    EXPECT_EQ(cursor->path(), std::vector<int32_t>{0});
    EXPECT_TRUE(cursor->next());
    EXPECT_EQ(cursor->mapIndex(), 4);
    // No map was opened for the list.
    EXPECT_EQ(atlas->maps().openCount(), 0u);

    std::unique_ptr<AtlasIndexCursor> none = cursorOver(*atlas, {-900, -900, -800, -800});
    EXPECT_EQ(none->mapIndex(), -1);
    EXPECT_FALSE(none->hasCurrent());
    EXPECT_FALSE(none->descend());
    EXPECT_EQ(none->cellRect(), gfx::Rect{});
}

TEST_F(AtlasIndexCursorTest, DescendWalksTheMapsOwnCursorAndAscendComesBackOntoTheMap)
{
    AtlasFolder folder;
    std::unique_ptr<Atlas> atlas = openAtlasOf(folder, 4, {});
    ASSERT_TRUE(atlas);
    std::unique_ptr<AtlasIndexCursor> cursor = cursorOver(*atlas, {1000, 0, 3000, 500}, true);
    ASSERT_TRUE(cursor->next());
    ASSERT_EQ(cursor->mapIndex(), 2);
    ASSERT_TRUE(cursor->descend());
    EXPECT_FALSE(cursor->atMapLevel());
    EXPECT_EQ(cursor->path(), (std::vector<int32_t>{1, 0}));
    EXPECT_EQ(cursor->cellRect(), cellOf(2, 0));
    // The map's cursor got the record naming map 2 and the flag.
    auto* own = dynamic_cast<FakeIndexCursor*>(cursor->componentCursor(2));
    ASSERT_TRUE(own);
    EXPECT_EQ(own->mapWord, 2u);
    EXPECT_TRUE(own->flag);
    EXPECT_TRUE(atlas->maps().state(2)->isBusy());
    ASSERT_TRUE(cursor->next());
    EXPECT_EQ(cursor->path(), (std::vector<int32_t>{1, 1}));
    EXPECT_EQ(cursor->cellRect(), cellOf(2, 1));
    EXPECT_FALSE(cursor->next());
    EXPECT_EQ(cursor->path(), (std::vector<int32_t>{1, 1}));
    // A leaf has no children; up once is back on the map list, on map 2.
    EXPECT_FALSE(cursor->descend());
    EXPECT_TRUE(cursor->ascend());
    EXPECT_TRUE(cursor->atMapLevel());
    EXPECT_EQ(cursor->mapIndex(), 2);
    EXPECT_EQ(cursor->path(), std::vector<int32_t>{1});
    EXPECT_EQ(cursor->cellRect(), atlas->maps().state(2)->rect);
    // Entering again rewinds the kept cursor instead of making a new one.
    ASSERT_TRUE(cursor->descend());
    EXPECT_EQ(cursor->componentCursor(2), own);
    EXPECT_EQ(cursor->cellRect(), cellOf(2, 0));
    cursor.reset();
    EXPECT_FALSE(atlas->maps().state(2)->isBusy());
}

TEST_F(AtlasIndexCursorTest, PathsWalkBackToVisitedMapsOnly)
{
    AtlasFolder folder;
    std::unique_ptr<Atlas> atlas = openAtlasOf(folder, 5, {1});
    ASSERT_TRUE(atlas);
    std::unique_ptr<AtlasIndexCursor> cursor = cursorOver(*atlas, {0, 0, 10000, 500});
    while (cursor->next()) {
    }
    const int32_t opened = FakeMap::openings().load();
    // [k]: the k-th visited map with its rectangle, nothing opened.
    const uint32_t second[] = {1};
    ASSERT_TRUE(cursor->seek(second, 1));
    EXPECT_EQ(cursor->mapIndex(), 2);
    EXPECT_TRUE(cursor->atMapLevel());
    EXPECT_EQ(cursor->cellRect(), atlas->maps().state(2)->rect);
    EXPECT_EQ(FakeMap::openings().load(), opened);
    EXPECT_TRUE(cursor->next());
    EXPECT_EQ(cursor->mapIndex(), 3);
    // [k, i]: opens the map and walks its own cursor there.
    const uint32_t inside[] = {3, 1};
    ASSERT_TRUE(cursor->seek(inside, 2));
    EXPECT_EQ(cursor->mapIndex(), 4);
    EXPECT_FALSE(cursor->atMapLevel());
    EXPECT_EQ(cursor->path(), (std::vector<int32_t>{3, 1}));
    EXPECT_EQ(cursor->cellRect(), cellOf(4, 1));
    // A first entry past the visited maps answers false and leaves the cursor as it was.
    const uint32_t beyond[] = {4, 0};
    EXPECT_FALSE(cursor->seek(beyond, 2));
    EXPECT_FALSE(cursor->seek(beyond, 1));
    EXPECT_EQ(cursor->mapIndex(), 4);
    EXPECT_EQ(cursor->path(), (std::vector<int32_t>{3, 1}));
    EXPECT_EQ(cursor->cellRect(), cellOf(4, 1));
    // An empty path is a reset.
    EXPECT_TRUE(cursor->seek(nullptr, 0));
    EXPECT_EQ(cursor->mapIndex(), 0);
    EXPECT_TRUE(cursor->atMapLevel());
}

TEST_F(AtlasIndexCursorTest, TheThirtyFirstMapClosesTheLeastRecentlyEnteredOne)
{
    AtlasFolder folder;
    std::unique_ptr<Atlas> atlas = openAtlasOf(folder, 33, {});
    ASSERT_TRUE(atlas);
    std::unique_ptr<AtlasIndexCursor> cursor = cursorOver(*atlas, {0, 0, 40000, 500});
    for (uint32_t k = 0; k <= AtlasIndexCursor::maxOpenCursors; ++k) {
        ASSERT_EQ(cursor->mapIndex(), int32_t(k));
        ASSERT_TRUE(cursor->descend());
        ASSERT_TRUE(cursor->ascend());
        // Map 1 is entered again after map 0, so map 0 is the least recent one.
        if (k == 1) {
            const uint32_t first[] = {0, 0};
            ASSERT_TRUE(cursor->seek(first, 2));
            const uint32_t back[] = {1};
            ASSERT_TRUE(cursor->seek(back, 1));
            ASSERT_TRUE(cursor->descend());
            ASSERT_TRUE(cursor->ascend());
        }
        if (k < AtlasIndexCursor::maxOpenCursors) {
            ASSERT_TRUE(cursor->next());
        }
    }
    EXPECT_EQ(cursor->recentMaps().size(), AtlasIndexCursor::maxOpenCursors);
    EXPECT_EQ(cursor->recentMaps().front(), 1u);
    EXPECT_EQ(cursor->componentCursor(0), nullptr);
    EXPECT_FALSE(atlas->maps().state(0)->isBusy());
    EXPECT_FALSE(atlas->maps().state(0)->isOpen.load());
    EXPECT_TRUE(atlas->maps().state(1)->isBusy());
    // Entering map 0 again makes a new cursor and closes the next least recent, map 1.
    const uint32_t again[] = {0, 1};
    ASSERT_TRUE(cursor->seek(again, 2));
    EXPECT_NE(cursor->componentCursor(0), nullptr);
    EXPECT_EQ(cursor->cellRect(), cellOf(0, 1));
    EXPECT_EQ(cursor->componentCursor(1), nullptr);
    EXPECT_EQ(cursor->recentMaps().back(), 0u);
    cursor.reset();
    for (uint32_t k = 0; k < 32; ++k)
        EXPECT_FALSE(atlas->maps().state(k)->isBusy()) << k;
}

}
