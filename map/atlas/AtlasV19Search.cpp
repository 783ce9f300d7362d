// The format-19 atlas's address questions: the items of the index reach the matching items
// of the component maps through their link lists.
#include "map/atlas/Atlas.h"
#include "map/atlas/AtlasAddressSearch.h"
#include "map/atlas/AtlasV19Blocks.h"
#include "map/own/NameMatcher.h"
#include "map/search/NameSearchContext.h"
#include "map/search/AddressItem.h"
#include "map/search/SearchResultList.h"
#include "os/io/InputStream.h"
#include "os/io/StreamSource.h"
#include "os/io/WindowInputStream.h"

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

namespace {

constexpr uint32_t linkedMapSections = 120;
// How the keypad shows a blank that may come next.
constexpr char16_t nextBlank = 0xF8FF;
// A side chain is a ring; damaged merges never make it walk longer than this.
constexpr uint32_t longestSideChain = 1u << 16;

// Runs visit for the item and each other member of its side chain until visit answers true.
template <typename Visit>
bool forEachSideChainMember(AddressItem& item, Visit visit)
{
    AddressItem* at = &item;
    // The walk ends at a null link, on coming back to the item or at the step limit. The limit is
    // needed for a damaged chain that loops without passing the first item again.
    for (uint32_t steps = 0; at && steps < longestSideChain; ++steps) {
        if (visit(*at))
            return true;
        at = at->sideChain;
        if (at == &item)
            break;
    }
    return false;
}

// Empties what an earlier search left in info, so that the linked maps' answers do not mix with
// old ones.
void clearLinkedSearchInfo(SearchResultInfo& info)
{
    info.nextCharacters.resize(0);
    info.seenCharacters.resize(0);
    info.fragments.resize(0);
    info.text = os::String();
}

}

// Reads the item's link list from its component file and runs visit once per usable link, with the
// linked map pinned, an item made for that map and a stream over the map's extra data. A link that
// cannot be followed is skipped and the walk goes on. True as soon as visit answers true; false
// when no visit does or the list cannot be read.
bool AtlasV19::walkItemLinks(AddressItem& item,
    const std::function<bool(Map& map, AddressItem& linked, os::InputStream& extra)>& visit)
{
    std::vector<ComponentFile>& files = components();
    const uint32_t f = item.mapIndex < componentOf().size() ? componentOf()[item.mapIndex] : 0;
    if (f >= files.size() || !item.hasHouseIndex())
        return false;
    ComponentFile& file = files[f];
    const uint64_t table = file.searchSectionValue;
    if (table == 0)
        return false;
    os::StreamSource* source = openComponentFile(file);
    std::unique_ptr<os::InputStream> in(source ? source->openStream(0, 0) : nullptr);
    if (!in || item.houseIndexOffset >= in->size() || !in->seek(item.houseIndexOffset, os::seekStart))
        return false;
    std::vector<ItemLink> links;
    // A list with one link leaves out its map, so the item's own is passed in, as a local number
    // like those stored in longer lists.
    if (!readItemLinks(*in, mapCount(), localNumberOf(item.mapIndex), item.entry, links))
        return false;

    gfx::Point point;
    gfx::Rect rect;
    // Linked items inherit the position of this item only when it has one.
    const bool placed = item.bounds(point, rect, false);
    const uint64_t size = in->size();
    for (const ItemLink& link : links) {
        // The same table that openMapDataEntry() uses, indexed directly since links already carry
        // local numbers.
        const uint64_t at = table + 4 * uint64_t(link.localMap);
        uint8_t word[4];
        if (at + 4 > size || !in->seek(int64_t(at), os::seekStart) || !os::readFully(*in, word, 4))
            continue;
        const uint64_t p = os::loadU32(word);
        // An entry of 0 means the map has no data here.
        if (p == 0 || p > size)
            continue;
        uint32_t k = link.localMap;
        // Turns the local number into an atlas number: with mapIndices 7 and 9, local 1 is map 9.
        // An empty list means both are the same. A number past the list becomes 0xFFFF, which the
        // next test drops as long as the atlas has no more than 65535 maps.
        if (!file.mapIndices.empty())
            k = link.localMap < file.mapIndices.size() ? file.mapIndices[link.localMap] : 0xFFFF;
        if (k >= mapCount())
            continue;
        Map* map = mapAt(k, ComponentMapState::pinCounted, true, false, nullptr, linkedMapSections);
        if (!map)
            continue;
        AddressItem* linked = AddressItem::create(item.parent, uint16_t(k), link.region, link.reference,
            placed ? &point : nullptr, placed ? &rect : nullptr, item.language, item.code, item.matchRank, item.level,
            1);
        bool stop = false;
        if (linked) {
            // Each window gets a stream of its own, because in is still needed to read the table
            // entries of the next links.
            std::unique_ptr<os::InputStream> window(source->openStream(0, 0));
            if (window) {
                os::WindowInputStream extra(window.release(), p, size - p);
                stop = visit(*map, *linked, extra);
            }
        }
        if (stop)
            return true;
        // Released before the next link, so a long list does not keep all its maps pinned at once.
        if (maps().count() != 0)
            maps().state(k)->releasePin(ComponentMapState::pinCounted);
    }
    return false;
}

// Searches the children of an item in all maps its side chain links to. One matcher and two result
// lists serve every map, so the results and next letters of the maps add up. Returns null when
// nothing matched, a single list when only one has results, else a pair of both.
SearchResultIterator* AtlasV19::searchChildren(AddressItem& parent, const CharPattern& pattern,
    SearchResultInfo& info, uint32_t option, bool flag)
{
    if (!holdsFormat19Search())
        return Atlas::searchChildren(parent, pattern, info, option, flag);
    clearLinkedSearchInfo(info);
    std::vector<uint8_t>& letters = nextLetters();
    // The matcher gets a raw pointer to these letters, so they are zeroed beforehand and the
    // vector must not be resized while the matcher lives.
    std::fill(letters.begin(), letters.end(), 0);
    uint16_t displayLanguage = 0xFFFF;
    // Called for the language it reports; the name itself is not used.
    parent.displayName(&displayLanguage);
    NameMatcher matcher(pattern, info, letters.data(), NameMatcher::singleName, flag, language(), displayLanguage);
    std::unique_ptr<SearchResultList> first(new SearchResultList);
    std::unique_ptr<SearchResultList> second(new SearchResultList);
    forEachSideChainMember(parent, [&](AddressItem& member) {
        // The visit answers false after each map, so the walk covers all links instead of ending
        // at the first match.
        walkItemLinks(member, [&](Map& map, AddressItem& linked, os::InputStream& extra) {
            map.findByName(linked, matcher, option, *first, *second, &extra);
            return false;
        });
        unpinAll(ComponentMapState::pinCounted);
        return false;
    });
    // The address lists read items: the street's objects become its children.
    first->addObjectItems(parent, uint8_t(option));
    second->addObjectItems(parent, uint8_t(option));
    // Tested only after the object items were added, since these alone can fill a list.
    if (first->isEmpty())
        first.reset();
    if (second->isEmpty())
        second.reset();
    // When both are empty, first is null by now and null is returned.
    if (!second)
        return first.release();
    if (!first)
        return second.release();
    return new (std::nothrow) SearchResultPair(first.release(), second.release());
}

bool AtlasV19::hasChildren(AddressItem& item, uint32_t option)
{
    if (!holdsFormat19Search())
        return Atlas::hasChildren(item, option);
    // Stops at the first linked map that reports children, which ends both the link walk and the
    // side chain. No result lists are built, unlike in searchChildren().
    return forEachSideChainMember(item, [&](AddressItem& member) {
        return walkItemLinks(member, [&](Map& map, AddressItem& linked, os::InputStream& extra) {
            return map.hasChildrenWith(linked, option, &extra);
        });
    });
}

bool AtlasV19::readLevelMask(os::InputStream& stream, uint32_t blockPosition, uint32_t& mask,
    uint32_t (&positions)[levelIndexCount])
{
    // Other atlases store the plain layout, so the choice must match the block that blockPosition
    // points to.
    if (!holdsFormat19Search())
        return readPlainLevelMask(stream, blockPosition, mask, positions);
    uint32_t stored = 0;
    uint64_t recordsAt = 0;
    // The caller gets the mask limited to the searched levels; the stored mask and the end
    // position are dropped.
    return readLevelIndexBlock(stream, blockPosition, stored, mask, positions, recordsAt);
}

// Looks up house numbers through the level-index blocks of the component files, for each member of
// the street's side chain. Matches go to exact or partial, and the result tells whether at least
// one was added. The record argument matters only to the base class's search.
bool AtlasV19::searchNearRecord(AddressItem& street, const CharPattern& pattern, SearchResultInfo& info,
    AddressItem& record, SearchResultList& exact, SearchResultList& partial)
{
    if (!holdsFormat19Search())
        return Atlas::searchNearRecord(street, pattern, info, record, exact, partial);
    bool found = false;
    forEachSideChainMember(street, [&](AddressItem& member) {
        ComponentFile* file = componentFileOf(member.mapIndex);
        // Such a member is passed over, and the search goes on with the next one.
        if (!file || !passesMergeTest(*file) || file->searchSectionPosition == 0 || !member.hasHouseIndex())
            return false;
        AddressLevelResults first;
        AddressLevelResults second;
        if (!searchLevelIndexes(*file, member.houseIndexOffset, 5, 5, street, pattern, info, first, second))
            return false;
        // Only level index 0 holds house numbers.
        for (const SearchResultList* list : {first.find(0), second.find(0)}) {
            if (!list)
                continue;
            // Comparing the pointers tells which result set the list came from: the first feeds
            // exact, the second partial.
            SearchResultList& out = list == first.find(0) ? exact : partial;
            for (AddressItem* item : list->items()) {
                out.addItem(item);
                found = true;
            }
        }
        return false;
    });
    return found;
}

NameSearchContext* AtlasV19::searchAddress(uint32_t unused, const CharPattern& pattern, SearchResultInfo& info,
    AddressItem* parent, uint32_t fromLevel, uint32_t toLevel)
{
    NameSearchContext* context = Atlas::searchAddress(unused, pattern, info, parent, fromLevel, toLevel);
    // Only a search with an empty pattern gets its next characters replaced here; otherwise those
    // of the base search stand.
    if (!context || !pattern.isEmpty() || !holdsFormat19Search())
        return context;
    std::vector<char16_t> letters;
    for (uint32_t i = 0; i < context->levelCount(); ++i) {
        for (AddressItem* item : context->resultsAt(i).items()) {
            const os::String name = item->name();
            for (uint32_t c = 0; c < name.length(); ++c) {
                // Takes the first letter of each word: "Neue Strasse" and "Nordweg" give N, S and
                // N, which become N and S below. A blank is itself taken when it leads the name or
                // follows another blank.
                if (c == 0 || name.c_str()[c - 1] == u' ')
                    letters.push_back(name.c_str()[c]);
            }
        }
    }
    // Without names the characters set by the base search stay.
    if (letters.empty())
        return context;
    std::sort(letters.begin(), letters.end());
    letters.erase(std::unique(letters.begin(), letters.end()), letters.end());
    // Sorting puts a blank ahead of letters and digits, so looking at the front is enough. Its
    // sign stays there although its code is higher.
    if (letters.front() == u' ')
        letters.front() = nextBlank;
    info.nextCharacters.resize(0);
    for (char16_t c : letters)
        info.nextCharacters.push_back(c);
    return context;
}
