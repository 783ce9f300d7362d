#include "FuzzAtlas.h"

#include "map/atlas/Atlas.h"
#include "map/common/CharPattern.h"
#include "map/search/AddressItem.h"
#include "map/search/NameSearchContext.h"
#include "map/search/SearchResultList.h"

#include <cstddef>
#include <cstdint>
#include <memory>

// The address search of a format-19 atlas. The input: two u16 data positions of the index
// (an item's link list or level-index block), then the bytes of an index file beside the
// four test maps. Opened as a format-19 atlas, it is asked for its address levels (empty
// and one-letter patterns, the whole range and each level), and two items at the given
// positions, then joined in one side chain, for their children and house numbers. A result
// list holds no more items than a search may hand out, and the next characters of an empty
// pattern are sorted, each once.
namespace {

constexpr uint32_t resultsLooked = 8;

void checkNextCharacters(const SearchResultInfo& info)
{
    for (uint32_t i = 1; i < info.nextCharacters.size(); ++i)
        if (!(info.nextCharacters[i - 1] < info.nextCharacters[i]))
            fuzz::fail("the next characters are not sorted, each once");
}

void askItem(AtlasV19& atlas, AddressItem& item)
{
    fuzz::tolerate([&] { atlas.hasChildren(item, 0); });
    for (const char16_t* text : {u"", u"a"}) {
        fuzz::tolerate([&] {
            SearchResultInfo info;
            std::unique_ptr<SearchResultIterator> found(atlas.searchChildren(item, CharPattern(os::String(text)), info, 0, false));
            if (auto* list = dynamic_cast<SearchResultList*>(found.get()))
                (void)list->items();
        });
    }
    for (uint32_t level : {4u, 5u}) {
        fuzz::tolerate([&] {
            SearchResultInfo info;
            std::unique_ptr<NameSearchContext> context(atlas.searchAddress(0, CharPattern(), info, &item, level, level));
            checkNextCharacters(info);
        });
    }
    fuzz::tolerate([&] {
        SearchResultInfo info;
        SearchResultList exact, partial;
        atlas.searchNearRecord(item, CharPattern(), info, item, exact, partial);
    });
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4 || size > (1u << 16))
        return 0;
    static const bool users = [] {
        AddressItemCache::instance().addUser();
        return true;
    }();
    (void)users;
    const uint32_t first = uint32_t(data[0]) | uint32_t(data[1]) << 8;
    const uint32_t second = uint32_t(data[2]) | uint32_t(data[3]) << 8;
    fuzz::prepareAtlasFolder();
    const os::String path = fuzz::writeDeviceFile("Index.qti", data + 4, size - 4);
    {
        std::unique_ptr<Map> map = fuzz::openMapFile(path);
        auto* atlas = dynamic_cast<AtlasV19*>(map.get());
        if (!atlas) {
            AddressItemCache::instance().clear();
            return 0;
        }
        for (const char16_t* text : {u"", u"b", u"1"}) {
            for (uint32_t level : {0u, 3u, 4u}) {
                fuzz::tolerate([&] {
                    SearchResultInfo info;
                    std::unique_ptr<NameSearchContext> context(
                        atlas->searchAddress(0, CharPattern(os::String(text)), info, nullptr, 0, level));
                    if (!context)
                        return;
                    if (text[0] == 0)
                        checkNextCharacters(info);
                    uint32_t asked = 0;
                    for (uint32_t i = 0; i < context->levelCount() && asked < resultsLooked; ++i)
                        for (AddressItem* item : context->resultsAt(i).items())
                            if (asked++ < resultsLooked)
                                askItem(*atlas, *item);
                });
            }
        }
        const uint32_t maps = atlas->mapCount() == 0 ? 1 : atlas->mapCount();
        AddressItem* a = AddressItem::create(nullptr, uint16_t(data[0] % maps), 4, first, nullptr, nullptr, 1033, 0x44F,
            0, 3, 0);
        AddressItem* b = AddressItem::create(a, uint16_t(data[2] % maps), 8, second, nullptr, nullptr, 1033, 0x44F, 0,
            4, 0);
        if (a && b) {
            askItem(*atlas, *a);
            askItem(*atlas, *b);
            AddressItem* c = AddressItem::create(nullptr, uint16_t((data[0] + 1) % maps), 5, second, nullptr, nullptr,
                1033, 0x44F, 0, 3, 0);
            if (c) {
                a->mergeSideChain(*c);
                askItem(*atlas, *a);
            }
        }
    }
    AddressItemCache::instance().clear();
    return 0;
}
