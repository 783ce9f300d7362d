#include "map/atlas/AtlasTextTable.h"
#include "map/atlas/indexer/TextPool.h"
#include "os/io/MemoryOutputStream.h"
#include "os/io/MemoryInputStream.h"

#include <gtest/gtest.h>

#include <vector>

namespace pooltest {

LocalizedText textOf(std::initializer_list<std::pair<uint16_t, const char16_t*>> entries)
{
    LocalizedText out;
    for (const auto& [language, text] : entries)
        out.set(language, os::String(text));
    return out;
}

// The pool written after a lead byte and read back by the atlas's reader.
struct WrittenPool {
    explicit WrittenPool(TextPool& pool)
    {
        // A stream that writes over what it holds after a seek, as the index file does.
        bytes.resize(4096);
        os::MemoryOutputStream out(bytes.data(), uint32_t(bytes.size()));
        const uint8_t lead = 9;
        os::writeAll(out, &lead, 1);
        at = pool.write(out);
        bytes.resize(uint32_t(out.position()));
        stream.reset(new os::MemoryInputStream(bytes.data(), bytes.size()));
        stream->seek(at, os::seekStart);
        table.read(*stream);
    }
    std::vector<uint8_t> bytes;
    uint32_t at = 0;
    std::unique_ptr<os::MemoryInputStream> stream;
    AtlasTextTable table;
};

}

using namespace pooltest;

TEST(TextPoolTest, RowsReadBackThroughTheAtlasTextTable)
{
    TextPool pool({1049, 1033, 1049});
    EXPECT_EQ(pool.languages(), (std::vector<uint16_t>{1033, 1049}));
    pool.add(textOf({{1033, u"Alps"}, {1049, u"\u0410\u043B\u044C\u043F\u044B"}}));
    pool.add(textOf({{1033, u"Coast"}}));
    // The same thing in its first language: merged, taking the language it lacked.
    pool.add(textOf({{1033, u"Coast"}, {1049, u"Berег"}}));
    WrittenPool written(pool);
    EXPECT_EQ(written.at, 1u);
    ASSERT_EQ(written.table.rowCount(), 2u);
    LocalizedText row;
    written.table.row(1, row);
    ASSERT_TRUE(row.find(1049));
    EXPECT_EQ(*row.find(1049), os::String(u"Berег"));
    written.table.row(0, row);
    EXPECT_EQ(*row.find(1049), os::String(u"\u0410\u043B\u044C\u043F\u044B"));
    EXPECT_EQ(pool.findTextRow(textOf({{1033, u"Coast"}})), 1u);
    EXPECT_EQ(pool.findTextRow(textOf({{1033, u"Sea"}})), TextPool::noText);
}

TEST(TextPoolTest, MissingTextIsNoIdAndOneCharacterTakesNoBits)
{
    TextPool pool({1033, 1031});
    pool.add(textOf({{1033, u""}}));
    pool.add(LocalizedText());
    WrittenPool written(pool);
    // Only the character 0: index width 0, every text empty, found by its position.
    EXPECT_EQ(written.table.textId(0, 1), 0);
    EXPECT_EQ(written.table.textId(0, 0), -1);
    EXPECT_EQ(written.table.textId(1, 0), -1);
    EXPECT_EQ(written.table.textId(1, 1), -1);
    EXPECT_EQ(written.table.text(0), os::String());
}
