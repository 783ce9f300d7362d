#include "map/atlas/AtlasAddressSearch.h"

#include "map/LocalizedText.h"
#include "map/atlas/Atlas.h"
#include "map/atlas/AtlasIndexCursor.h"
#include "map/atlas/LevelItemMemo.h"
#include "map/atlas/LevelNameTable.h"
#include "map/common/CharPattern.h"
#include "map/own/NameMatcher.h"
#include "map/search/AddressItem.h"
#include "map/search/MultilingualName.h"
#include "map/search/SearchIndex.h"
#include "map/search/SearchResultList.h"
#include "os/core/ByteOrder.h"
#include "os/io/InputStream.h"
#include "os/io/StreamSource.h"

#include <algorithm>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

namespace {

// Section masks of the forwarded address operations.
constexpr uint32_t detailSections = 56;
constexpr uint32_t searchSections = 120;
// Flags bit of a city merged across the component files.
constexpr uint32_t flagCityMerged = 4;
constexpr char16_t indexNamePad = 0xF8FF;
constexpr char16_t blankReplacement = 0xF8FF;
constexpr uint16_t englishLanguage = 1033;
constexpr uint16_t anyLanguage = 0xFFFF;

bool readWordAt(os::InputStream& stream, uint64_t position, uint32_t& out)
{
    uint8_t bytes[4];
    if (position + 4 > stream.size())
        return false;
    stream.seek(position, os::seekStart);
    if (!os::readFully(stream, bytes, 4))
        return false;
    out = os::loadU32(bytes);
    return true;
}

bool hasDataPosition(const AddressItem& item)
{
    return item.houseIndexOffset != 0 && item.houseIndexOffset != 0xFFFFFFFF;
}

// The name an index stores, without the padding of short names.
os::String storedName(const os::String& name)
{
    uint32_t n = name.length();
    while (n > 0 && name.c_str()[n - 1] == indexNamePad)
        --n;
    return name.substr(0, n);
}

os::String folded(const os::String& text)
{
    os::String lower(text);
    lower.toLower();
    return lower;
}

// Same level, the same name ignoring case, and parents that are the same place too.
bool isSamePlace(const AddressItem& a, const AddressItem& b)
{
    if (&a == &b)
        return true;
    if (a.level != b.level || folded(a.bestName()) != folded(b.bestName()))
        return false;
    if (!a.parent || !b.parent)
        return a.parent == b.parent;
    return a.parent == b.parent || a.parent->sideChainHolds(*b.parent) || isSamePlace(*a.parent, *b.parent);
}

// Every name of the item's details, the default name first.
void appendNames(const AddressItem& item, std::vector<LanguageText>& out)
{
    const MultilingualName* details = item.detailsIfAny();
    if (!details)
        return;
    if (!details->defaultName.isEmpty())
        out.push_back({details->language, details->defaultName});
    for (const LanguageText& text : details->names.texts())
        if (!text.text.isEmpty() && !(text.text == details->defaultName && text.language == details->language))
            out.push_back(text);
}

// Gives a fresh index item the name the record stores; a map's own details win later.
void nameFromRecord(AddressItem& item, std::u16string_view name, uint16_t language)
{
    MultilingualName& details = item.details();
    if (details.defaultName.isEmpty()) {
        details.defaultName = os::String(name.data(), uint32_t(name.size()));
        details.language = language;
    }
}

void nameFromRecord(AddressItem& item, const SearchIndexNamedEntry& record)
{
    MultilingualName& details = item.details();
    if (details.defaultName.isEmpty()) {
        details.defaultName = storedName(record.name);
        details.language = record.language;
    }
}

std::u16string_view viewOf(const os::String& text)
{
    return std::u16string_view(text.c_str(), text.length());
}

uint16_t atlasMapIndexOf(const std::vector<uint16_t>* mapIndices, uint16_t local)
{
    if (!mapIndices || mapIndices->empty())
        return local;
    return local < mapIndices->size() ? (*mapIndices)[local] : 0xFFFF;
}

// Reads what making the results of the matches will read (their remembered items, the
// items' names, the records' names) in loops without a wait between one read and the
// next, so that the memory serves them together.
void warmResults(const LevelItemMemo& memo, const LevelNameTable& names, const LevelNameTable::Match* matches,
    size_t count)
{
    // One pass per step of each chain of reads: the reads of one pass do not wait for each
    // other.
    constexpr size_t most = 64;
    const LevelItemMemo::Entry* entries[most];
    std::u16string_view texts[most];
    const char16_t* nameTexts[most];
    count = std::min(count, most);
    uint32_t seen = 0;
    for (size_t i = 0; i < count; ++i) {
        entries[i] = &memo.entryOf(matches[i].record);
        texts[i] = names.nameOf(matches[i].record);
    }
    for (size_t i = 0; i < count; ++i) {
        seen += texts[i].empty() ? 0 : texts[i][0];
        const LevelItemMemo::Entry& entry = *entries[i];
        if (entry.item)
            seen += entry.item->flags;
        nameTexts[i] = entry.details ? entry.details->defaultName.c_str() : nullptr;
    }
    // The text's length lies before it.
    for (size_t i = 0; i < count; ++i)
        seen += nameTexts[i] ? entries[i]->details->defaultName.length() : 0;
    // Kept, so that the reads are made.
    asm volatile("" : : "r"(seen));
}

// The scheme the atlas's section head gives the item's map and entry, else the default.
uint32_t schemeOfItem(const std::vector<AddressSchemePair>& schemes, const AddressItem& item)
{
    const uint32_t key = uint32_t(item.mapIndex) << 16 | (item.entry & 0xFFFF);
    const auto found = std::lower_bound(schemes.begin(), schemes.end(), key,
        [](const AddressSchemePair& pair, uint32_t wanted) { return pair.key < wanted; });
    return found != schemes.end() && found->key == key ? found->value : Atlas::defaultAddressScheme;
}

// The results of a typed pattern in one level index, made when the list reads them. A
// keystroke over a large index matches tens of thousands of names, and making each result
// reads its item, the item's details and the record in far-apart places of a large memory;
// a list shows a screenful. The rows are made in the order of the matches, as making them
// all at once would make them, from the index, its name table and its item memo, which the
// rows keep alive whatever the atlas opens meanwhile. The matches that start a name and the
// others go to two lists; both are made through one builder in the order of all matches, so
// an item that two records give is made and named as at once.
class LevelMatchBuilder {
public:
    struct Source {
        std::shared_ptr<SearchIndex> index;
        std::shared_ptr<LevelNameTable> names;
        std::shared_ptr<LevelItemMemo> memo;
        std::vector<uint16_t> mapIndices;
        bool ownMapNumbers = false;
        std::vector<AddressSchemePair> schemes;
    };

    LevelMatchBuilder(Source source, std::vector<LevelNameTable::Match> matches, AddressItem& parent, uint8_t kind,
        uint8_t level)
        : m_source(std::move(source))
        , m_matches(std::move(matches))
        , m_parent(parent)
        , m_kind(kind)
        , m_level(level)
        , m_clearCount(AddressItemCache::instance().clearCount())
    {
    }

    // The item of match i, made with every match before it; null when it could not be made.
    AddressItem* itemOf(size_t i)
    {
        while (m_made.size() <= i && m_made.size() < m_matches.size())
            m_made.push_back(makeNext());
        return i < m_made.size() ? m_made[i] : nullptr;
    }

private:
    AddressItem* makeNext()
    {
        // Once the item cache has been emptied the parent is gone with the items: no row
        // is made below it.
        if (AddressItemCache::instance().clearCount() != m_clearCount)
            m_broken = true;
        if (m_next >= m_matches.size() || m_broken) {
            ++m_next;
            return nullptr;
        }
        LevelItemMemo& memo = *m_source.memo;
        AddressItemCache& cache = AddressItemCache::instance();
        // Another search may have used the memo since the last row.
        memo.begin(cache.keyEpoch(), parentGroup(), m_level);
        // A short loop over a batch of results reads what they will read first, so that
        // their waits overlap. A list makes about two screenfuls after a keystroke: the
        // first batch is that, the later ones (a list scrolled on) are larger.
        constexpr size_t firstBatch = 24;
        constexpr size_t batchSize = 64;
        if (m_next == m_warmed) {
            m_warmed = std::min(m_matches.size(), m_next + (m_next == 0 ? firstBatch : batchSize));
            warmResults(memo, *m_source.names, m_matches.data() + m_next, m_warmed - m_next);
        }
        const LevelNameTable::Match& match = m_matches[m_next++];
        const LevelItemMemo::Entry& kept = memo.entryOf(match.record);
        AddressItem* item = kept.item;
        const bool remembered = item != nullptr;
        uint32_t position = kept.position;
        uint16_t recordLanguage = kept.language;
        if (item) {
            item->takeFound(recordLanguage, position);
        } else {
            SearchIndexNamedEntry record;
            // An unreadable record ends the rows of this index.
            if (!m_source.index->readEntryFields(match.record, record)) {
                m_broken = true;
                return nullptr;
            }
            const uint16_t mapIndex =
                atlasMapIndexOf(m_source.ownMapNumbers ? nullptr : &m_source.mapIndices, record.mapNumber);
            // The whole item number names the place: settlements of one map numbered 2^16
            // apart are different items.
            item = AddressItem::create(&m_parent, mapIndex, record.itemNumber, record.position, &record.point,
                &record.area, record.language, Atlas::defaultAddressScheme, m_kind, m_level, 0);
            if (!item)
                return nullptr;
            position = record.position;
            recordLanguage = record.language;
        }
        item->code = schemeOfItem(m_source.schemes, *item);
        nameFromRecord(*item, m_source.names->nameOf(match.record), recordLanguage);
        // What the cache changed may make its keys answer otherwise: start again.
        if (cache.keyEpoch() != memo.keyEpoch())
            memo.begin(cache.keyEpoch(), parentGroup(), m_level);
        else if (!remembered)
            memo.remember(match.record, *item, position, recordLanguage);
        return item;
    }

    const AddressItem* parentGroup() const { return m_parent.head ? m_parent.head : &m_parent; }

    Source m_source;
    std::vector<LevelNameTable::Match> m_matches;
    AddressItem& m_parent;
    uint8_t m_kind;
    uint8_t m_level;
    uint64_t m_clearCount;
    std::vector<AddressItem*> m_made;
    size_t m_next = 0;
    size_t m_warmed = 0;
    bool m_broken = false;
};

// The rows of one of the builder's lists: the numbers of its matches.
class LevelMatchSide : public PendingAddressRows {
public:
    LevelMatchSide(std::shared_ptr<LevelMatchBuilder> builder, std::vector<uint32_t> matches)
        : m_builder(std::move(builder))
        , m_matches(std::move(matches))
    {
    }
    AddressItem* makeNext() override
    {
        return m_next < m_matches.size() ? m_builder->itemOf(m_matches[m_next++]) : nullptr;
    }

private:
    std::shared_ptr<LevelMatchBuilder> m_builder;
    std::vector<uint32_t> m_matches;
    size_t m_next = 0;
};

void clearInfo(SearchResultInfo& info)
{
    info.nextCharacters.resize(0);
    info.seenCharacters.resize(0);
    info.fragments.resize(0);
    info.text = os::String();
}

// The chain of an item: the item, then the other members of its side chain.
template <typename Visit>
void forEachInSideChain(AddressItem& item, Visit visit)
{
    AddressItem* at = &item;
    for (uint32_t steps = 0; at && steps < 1024; ++steps) {
        if (!visit(*at))
            return;
        at = at->sideChain;
        if (at == &item)
            return;
    }
}

}

AddressLevelResults::AddressLevelResults() = default;
AddressLevelResults::~AddressLevelResults() = default;

SearchResultList* AddressLevelResults::at(uint32_t k)
{
    if (k >= slotCount)
        return nullptr;
    if (!m_slots[k])
        m_slots[k].reset(new SearchResultList);
    return m_slots[k].get();
}

bool AddressLevelResults::isEmpty() const
{
    for (const os::OwnedPtr<SearchResultList>& slot : m_slots)
        if (slot && !slot->isEmpty())
            return false;
    return true;
}

void AddressLevelResults::moveInto(NameSearchContext& context)
{
    for (uint32_t k = slotCount; k-- > 0;) {
        if (m_slots[k] && !m_slots[k]->isEmpty())
            context.addResults(k, m_slots[k].release());
    }
}

// --- AddressResultSet ---

AddressResultSet::AddressResultSet(const std::vector<AddressSchemePair>& schemes)
    : m_schemes(schemes)
{
}

AddressResultSet::~AddressResultSet() = default;

uint32_t AddressResultSet::schemeOf(uint16_t mapIndex, uint16_t region) const
{
    const uint32_t key = uint32_t(mapIndex) << 16 | region;
    const auto found = std::lower_bound(m_schemes.begin(), m_schemes.end(), key,
        [](const AddressSchemePair& pair, uint32_t wanted) { return pair.key < wanted; });
    return found != m_schemes.end() && found->key == key ? found->value : Atlas::defaultAddressScheme;
}

void AddressResultSet::loadIndex(SearchIndex& index, const std::vector<uint16_t>* mapIndices)
{
    const uint32_t n = index.recordCount();
    SearchIndexNamedEntry record;
    for (uint32_t k = 0; k < n; ++k) {
        if (!index.readNamedEntry(k, record))
            break;
        const uint16_t mapIndex = atlasMapIndexOf(mapIndices, record.mapNumber);
        const uint32_t region = record.itemNumber;
        const uint32_t scheme = schemeOf(mapIndex, uint16_t(region));
        AddressItem* item = AddressItem::create(nullptr, mapIndex, region, record.position, &record.point,
            &record.area, record.language, scheme, 0, AddressItem::belowParent, 0);
        if (!item)
            continue;
        // An item the cache knew already keeps its fields; the index's scheme holds.
        item->code = scheme;
        nameFromRecord(*item, record);
        m_items.push_back(item);
    }
}

bool AddressResultSet::mergeDuplicates()
{
    std::vector<uint8_t> merged(m_items.size(), 0);
    bool any = false;
    for (size_t i = 0; i < m_items.size(); ++i) {
        if (merged[i])
            continue;
        for (size_t j = i + 1; j < m_items.size(); ++j) {
            if (merged[j])
                continue;
            if (m_items[i]->sideChainHolds(*m_items[j])) {
                merged[j] = 1;
                any = true;
            } else if (isSamePlace(*m_items[i], *m_items[j])) {
                m_items[i]->mergeSideChain(*m_items[j]);
                merged[j] = 1;
                any = true;
            }
        }
    }
    size_t kept = 0;
    for (size_t i = 0; i < m_items.size(); ++i)
        if (!merged[i])
            m_items[kept++] = m_items[i];
    m_items.resize(kept);
    return any;
}

void AddressResultSet::finish(const CharPattern& pattern, SearchResultInfo* info)
{
    std::sort(m_items.begin(), m_items.end());
    m_items.erase(std::unique(m_items.begin(), m_items.end()), m_items.end());
    while (mergeDuplicates()) {
    }
    std::vector<LanguageText> names;
    for (uint32_t i = 0; i < m_items.size(); ++i) {
        forEachInSideChain(*m_items[i], [&](AddressItem& member) {
            names.clear();
            appendNames(member, names);
            for (const LanguageText& text : names) {
                int32_t matchPosition = -1;
                if (!pattern.isEmpty()) {
                    uint32_t from = 0;
                    bool found = false;
                    while (from < text.text.length()) {
                        const os::String rest = text.text.substr(from, text.text.length() - from);
                        uint32_t offset = 0;
                        if (!pattern.find(rest, offset, true))
                            break;
                        const uint32_t at = from + offset;
                        // Word starts: a match inside a word of the whole name does not count.
                        if (at > 0 && text.text.c_str()[at - 1] != u' ' && text.text.c_str()[at - 1] != u'-') {
                            from = at + 1;
                            continue;
                        }
                        found = true;
                        matchPosition = int32_t(at);
                        const uint32_t end = std::min(at + pattern.length(), text.text.length());
                        if (info) {
                            info->fragments.push_back(text.text.substr(at, end - at));
                            if (end < text.text.length())
                                info->nextCharacters.push_back(text.text.c_str()[end]);
                        }
                        from = std::max(end, at + 1);
                    }
                    if (!found)
                        continue;
                } else if (info) {
                    bool wordStart = true;
                    for (uint32_t c = 0; c < text.text.length(); ++c) {
                        const char16_t ch = text.text.c_str()[c];
                        if (wordStart && ch != u' ')
                            info->nextCharacters.push_back(ch);
                        wordStart = ch == u' ' || ch == u'-';
                    }
                }
                if (info)
                    for (uint32_t c = 0; c < text.text.length(); ++c)
                        info->seenCharacters.push_back(text.text.c_str()[c]);
                m_names.push_back({text.text, i, matchPosition, text.language});
            }
            return true;
        });
    }
    std::stable_sort(m_names.begin(), m_names.end(), [](const NameEntry& a, const NameEntry& b) {
        const bool aFirst = a.matchPosition == 0;
        const bool bFirst = b.matchPosition == 0;
        if (aFirst != bFirst)
            return aFirst;
        return a.name.compareNoCase(b.name) < 0;
    });
    m_delivered.assign(m_items.size(), 0);
    m_position = -1;
}

AddressItem* AddressResultSet::next()
{
    while (++m_position < int64_t(m_names.size())) {
        const NameEntry& entry = m_names[size_t(m_position)];
        if (m_delivered[entry.item])
            continue;
        m_delivered[entry.item] = 1;
        AddressItem* item = m_items[entry.item];
        AddressItem* head = item;
        // The member that has a name in the entry's language represents the place.
        forEachInSideChain(*item, [&](AddressItem& member) {
            if (member.detailsIfAny() && !member.nameInLanguage(entry.language).isEmpty()) {
                head = &member;
                return false;
            }
            return true;
        });
        head->language = entry.language;
        m_items[entry.item] = head;
        return head;
    }
    m_position = int64_t(m_names.size());
    return nullptr;
}

AddressItem* AddressResultSet::current()
{
    if (m_position < 0)
        return next();
    if (m_position >= int64_t(m_names.size()))
        return nullptr;
    return m_items[m_names[size_t(m_position)].item];
}

// --- The atlas's operations ---

namespace {

// A component map pinned for one forwarded call, given back afterwards.
class ForwardedMap {
public:
    ForwardedMap(Atlas& atlas, uint32_t k, uint32_t sections)
        : m_atlas(atlas)
        , m_index(k)
        , m_map(atlas.mapAt(k, ComponentMapState::pinCounted, true, false, nullptr, sections))
    {
    }
    ~ForwardedMap()
    {
        if (m_map && !m_kept && m_atlas.maps().count() != 0)
            if (ComponentMapState* state = m_atlas.maps().state(m_index))
                state->releasePin(ComponentMapState::pinCounted);
    }
    Map* operator->() const { return m_map; }
    explicit operator bool() const { return m_map != nullptr; }
    Map* get() const { return m_map; }
    // The pin stays after the call.
    void keep() { m_kept = true; }

private:
    Atlas& m_atlas;
    uint32_t m_index;
    Map* m_map;
    bool m_kept = false;
};

}

void Atlas::loadObjectDetails(AddressItem& record, uint32_t option)
{
    if (!(record.flags & AddressItem::flagDetailsLoaded)) {
        ForwardedMap map(*this, record.mapIndex, detailSections);
        // The index numbers a map's settlements from 1 (as its street lists do); the map
        // reads its own number.
        const uint32_t entry = record.entry;
        if (map && record.level == 3 && entry > 0) {
            record.entry = entry - 1;
            map->loadObjectDetails(record, option);
            record.entry = entry;
        } else if (map) {
            map->loadObjectDetails(record, option);
        }
    }
    if (!m_mergeActive && !(record.flags & flagCityMerged) && record.level == 3)
        mergeCity(record);
}

AddressItem* Atlas::recordParent(AddressItem& record)
{
    ForwardedMap map(*this, record.mapIndex, detailSections);
    AddressItem* parent = map ? map->recordParent(record) : nullptr;
    // Items of the index's own hierarchy know their parent already.
    return parent ? parent : record.parent;
}

uint32_t* Atlas::recordTypeScheme(uint32_t& out, AddressItem& record)
{
    const uint32_t key = uint32_t(record.mapIndex) << 16 | (record.entry & 0xFFFF);
    const auto found = std::lower_bound(m_addressSchemes.begin(), m_addressSchemes.end(), key,
        [](const AddressSchemePair& pair, uint32_t wanted) { return pair.key < wanted; });
    out = found != m_addressSchemes.end() && found->key == key ? found->value : defaultAddressScheme;
    return &out;
}

bool Atlas::readLevelMask(os::InputStream& stream, uint32_t blockPosition, uint32_t& mask,
    uint32_t (&positions)[levelIndexCount])
{
    return readPlainLevelMask(stream, blockPosition, mask, positions);
}

bool Atlas::readPlainLevelMask(os::InputStream& stream, uint32_t blockPosition, uint32_t& mask,
    uint32_t (&positions)[levelIndexCount])
{
    std::fill(std::begin(positions), std::end(positions), 0u);
    mask = 0;
    uint32_t stored = 0;
    if (!readWordAt(stream, blockPosition, stored))
        return false;
    uint64_t at = uint64_t(blockPosition) + 4;
    for (uint32_t k = 0; k < 32; ++k) {
        if (!(stored & (1u << k)))
            continue;
        uint32_t position = 0;
        // A table shorter than its mask reads as mask 0.
        if (!readWordAt(stream, at, position)) {
            mask = 0;
            std::fill(std::begin(positions), std::end(positions), 0u);
            return false;
        }
        at += 4;
        // Bits above 20 are read past: the searches know 21 level indexes.
        if (k < levelIndexCount) {
            positions[k] = position;
            mask |= 1u << k;
        }
    }
    return true;
}

NameSearchContext* Atlas::searchAddress(uint32_t, const CharPattern& pattern, SearchResultInfo& info,
    AddressItem* parent, uint32_t fromLevel, uint32_t toLevel)
{
    if (!parent || fromLevel == 0) {
        std::unique_ptr<AddressResultSet> set;
        for (ComponentFile& file : components()) {
            if (file.searchSectionPosition == 0 || !passesMergeTest(file))
                continue;
            os::StreamSource* source = openComponentFile(file);
            std::unique_ptr<os::InputStream> stream(source ? source->openStream(0, 0) : nullptr);
            uint32_t mask = 0;
            uint32_t positions[levelIndexCount];
            if (!stream || !readLevelMask(*stream, file.searchSectionPosition, mask, positions))
                continue;
            for (uint32_t k = 0; k < levelIndexCount; ++k) {
                if (!(mask & (1u << k)) || positions[k] == 0)
                    continue;
                SearchIndex* index = levelIndex(file, positions[k]);
                if (!index)
                    continue;
                if (!set)
                    set.reset(new AddressResultSet(m_addressSchemes));
                set->loadIndex(*index, file.owner ? nullptr : &file.mapIndices);
            }
        }
        if (!set)
            return nullptr;
        set->finish(pattern, &info);
        std::unique_ptr<SearchResultList> list(new SearchResultList);
        while (AddressItem* item = set->next())
            list->addItem(item);
        std::unique_ptr<NameSearchContext> context(new NameSearchContext(pattern));
        if (!list->isEmpty())
            context->addResults(0, list.release());
        return context.release();
    }
    AddressLevelResults first;
    AddressLevelResults second;
    bool found = false;
    if (fromLevel == 5 || parent->level == 4)
        found = searchNearRecord(*parent, pattern, info, *parent, *first.at(0), *second.at(0));
    else
        found = searchComponentLevels(fromLevel, toLevel, *parent, pattern, info, first, second);
    if (!found || (first.isEmpty() && second.isEmpty()))
        return nullptr;
    std::unique_ptr<NameSearchContext> context(new NameSearchContext(pattern));
    first.moveInto(*context);
    second.moveInto(*context);
    return context.release();
}

bool Atlas::searchComponentLevels(uint32_t level, uint32_t level2, AddressItem& parent, const CharPattern& pattern,
    SearchResultInfo& info, AddressLevelResults& first, AddressLevelResults& second)
{
    bool found = false;
    forEachInSideChain(parent, [&](AddressItem& member) {
        ComponentFile* file = componentFileOf(member.mapIndex);
        if (!file || !passesMergeTest(*file) || file->searchSectionPosition == 0 || !hasDataPosition(member))
            return true;
        if (searchLevelIndexes(*file, member.houseIndexOffset, level, level2, parent, pattern, info, first, second))
            found = true;
        return true;
    });
    return found;
}

bool Atlas::searchLevelIndexes(ComponentFile& file, uint32_t blockPosition, uint32_t level, uint32_t,
    AddressItem& parent, const CharPattern& pattern, SearchResultInfo& info, AddressLevelResults& first,
    AddressLevelResults& second)
{
    if (level == 0)
        return false;
    os::StreamSource* source = openComponentFile(file);
    std::unique_ptr<os::InputStream> stream(source ? source->openStream(0, 0) : nullptr);
    uint32_t mask = 0;
    uint32_t positions[levelIndexCount];
    if (!stream || !readLevelMask(*stream, blockPosition, mask, positions) || mask == 0)
        return false;
    // Without a pattern the listing keeps to one language of the parent's names.
    uint16_t language = anyLanguage;
    if (pattern.isEmpty()) {
        uint16_t display = anyLanguage;
        const os::String shown = parent.displayName(&display);
        if (!parent.nameInLanguage(this->language()).isEmpty())
            language = this->language();
        else if (!parent.nameInLanguage(englishLanguage).isEmpty())
            language = englishLanguage;
        else if (!shown.isEmpty())
            language = display;
    }
    const std::vector<uint16_t>* mapIndices = file.owner ? nullptr : &file.mapIndices;
    bool found = false;
    for (uint32_t k = 0; k < levelIndexCount; ++k) {
        if (!(mask & (1u << k)) || positions[k] == 0)
            continue;
        if (m_mergeActive && k != m_mergeIndexKind)
            continue;
        SearchIndex* index = levelIndex(file, positions[k]);
        if (!index)
            continue;
        found = true;
        SearchIndexNamedEntry record;
        // The fragments of one search are few texts over and over: each is made once and
        // shared.
        std::vector<os::String> fragmentTexts;
        auto fragmentOf = [&](std::u16string_view text) {
            for (const os::String& f : fragmentTexts)
                if (viewOf(f) == text)
                    return f;
            os::String made(text.data(), uint32_t(text.size()));
            if (fragmentTexts.size() < 16)
                fragmentTexts.push_back(made);
            return made;
        };
        // The item of the record just read, found in the item cache or made there.
        auto itemOfRecord = [&]() {
            const uint16_t mapIndex = atlasMapIndexOf(mapIndices, record.mapNumber);
            // The whole item number names the place: settlements of one map numbered 2^16
            // apart are different items.
            const uint32_t region = record.itemNumber;
            return AddressItem::create(&parent, mapIndex, region, record.position, &record.point, &record.area,
                record.language, defaultAddressScheme, uint8_t(k), uint8_t(level), 0);
        };
        // One result: the record's item, whose name the pattern matches at offset (at its
        // start when 0).
        auto addResult = [&](AddressItem& item, std::u16string_view name, uint32_t offset, uint16_t nameLanguage) {
            uint32_t scheme = defaultAddressScheme;
            recordTypeScheme(scheme, item);
            item.code = scheme;
            nameFromRecord(item, name, nameLanguage);
            if (!pattern.isEmpty()) {
                const uint32_t length = uint32_t(name.size());
                const uint32_t end = std::min(offset + pattern.length(), length);
                info.fragments.push_back(fragmentOf(name.substr(offset, end - offset)));
                if (end < length)
                    info.nextCharacters.push_back(name[end]);
            } else {
                // Nothing typed yet: the start of any word of the name may be typed first.
                bool wordStart = true;
                for (const char16_t ch : name) {
                    if (wordStart && ch != u' ')
                        info.nextCharacters.push_back(ch);
                    wordStart = ch == u' ' || ch == u'-';
                }
            }
            (offset == 0 ? first : second).at(k)->addItem(&item);
        };
        if (pattern.isEmpty()) {
            // The listing takes every record.
            const uint32_t n = index->recordCount();
            for (uint32_t r = 0; r < n; ++r) {
                if (!index->readNamedEntry(r, record))
                    break;
                if (language != anyLanguage && record.language != anyLanguage && record.language != language)
                    continue;
                const os::String name = storedName(record.name);
                if (AddressItem* item = itemOfRecord())
                    addResult(*item, viewOf(name), 0, record.language);
            }
            continue;
        }
        // A typed pattern seeks its matches among the sorted word starts of the names; the
        // names come from that table, the other fields from the index. The results are made
        // when the list reads them; what the keystroke tells at once (the count, the matched
        // fragments and the letters that may follow) comes from the name table alone.
        std::vector<LevelNameTable::Match> matches;
        const LevelNameTable& names = recentLevelNames();
        names.find(pattern, matches);
        recentLevelItems();
        // A merge takes only the names that start with the pattern.
        if (m_mergeActive)
            std::erase_if(matches, [](const LevelNameTable::Match& match) { return match.offset != 0; });
        if (matches.empty())
            continue;
        // Each result tells the fragment of its name that the pattern matched and the letter
        // after it.
        // The names lie far apart in a large table: each is asked for a few matches ahead.
        constexpr uint32_t textAhead = 16;
        constexpr uint32_t startAhead = 2 * textAhead;
        std::vector<uint32_t> sides[2];
        sides[0].reserve(matches.size());
        info.fragments.reserve(info.fragments.size() + uint32_t(matches.size()));
        info.nextCharacters.reserve(info.nextCharacters.size() + uint32_t(matches.size()));
        // A short pattern's fragment and next letter come with the match itself.
        const uint32_t typed = pattern.length();
        const bool shortPattern = typed < LevelNameTable::Match::headUnits;
        for (uint32_t i = 0; i < matches.size(); ++i) {
            const LevelNameTable::Match& match = matches[i];
            if (shortPattern) {
                // The match holds at least the typed units from its word start on.
                const uint32_t units = std::min<uint32_t>(typed, match.rest);
                info.fragments.push_back(fragmentOf(std::u16string_view(match.head, units)));
                if (units < match.rest)
                    info.nextCharacters.push_back(match.head[units]);
                sides[match.offset == 0 ? 0 : 1].push_back(i);
                continue;
            }
            if (i + startAhead < matches.size())
                names.warmName(matches[i + startAhead].record, false);
            if (i + textAhead < matches.size())
                names.warmName(matches[i + textAhead].record, true);
            const std::u16string_view name = names.nameOf(match.record);
            const uint32_t length = uint32_t(name.size());
            const uint32_t end = std::min(match.offset + typed, length);
            info.fragments.push_back(fragmentOf(name.substr(match.offset, end - match.offset)));
            if (end < length)
                info.nextCharacters.push_back(name[end]);
            sides[match.offset == 0 ? 0 : 1].push_back(i);
        }
        const OpenLevelIndex& open = m_levelIndexes.back();
        LevelMatchBuilder::Source rowSource{open.index, open.names, open.items,
            mapIndices ? *mapIndices : std::vector<uint16_t>(), mapIndices == nullptr, m_addressSchemes};
        auto builder = std::make_shared<LevelMatchBuilder>(std::move(rowSource), std::move(matches), parent,
            uint8_t(k), uint8_t(level));
        for (uint32_t side = 0; side < 2; ++side) {
            const uint32_t count = uint32_t(sides[side].size());
            if (count != 0)
                (side == 0 ? first : second)
                    .at(k)
                    ->addPending(os::OwnedPtr<PendingAddressRows>(new LevelMatchSide(builder, std::move(sides[side]))),
                        count);
        }
    }
    return found;
}

bool Atlas::searchNearRecord(AddressItem& street, const CharPattern& pattern, SearchResultInfo& info,
    AddressItem& record, SearchResultList& exact, SearchResultList& partial)
{
    bool found = false;
    forEachInSideChain(street, [&](AddressItem& member) {
        ComponentFile* file = componentFileOf(member.mapIndex);
        if (!file || file->searchSectionPosition == 0 || !hasDataPosition(member))
            return true;
        os::StreamSource* source = openComponentFile(*file);
        std::unique_ptr<os::InputStream> stream(source ? source->openStream(0, 0) : nullptr);
        if (!stream)
            return true;
        // The table is named by its last word, which holds where it starts; both count from
        // the file's street data.
        const uint64_t base = file->searchSectionValue;
        uint32_t start = 0;
        if (!readWordAt(*stream, base + member.houseIndexOffset, start) || uint64_t(start) + base == 0)
            return true;
        uint32_t n = 0;
        if (!readWordAt(*stream, base + start, n) || n > mapCount())
            return true;
        // House-number records between the links and the last word are the linked maps'
        // own; their searches read them.
        const uint64_t recordsAt = base + start + 4;
        const std::vector<uint16_t>* mapIndices = file->owner ? nullptr : &file->mapIndices;
        for (uint32_t i = 0; i < n; ++i) {
            uint8_t link[8];
            stream->seek(recordsAt + uint64_t(i) * 8, os::seekStart);
            // A cut record ends this table, not the search.
            if (!os::readFully(*stream, link, 8))
                break;
            const uint16_t mapIndex = atlasMapIndexOf(mapIndices, os::loadU16(link));
            const uint16_t region = os::loadU16(link + 2);
            const uint32_t position = os::loadU32(link + 4);
            Map* linked = mapAt(mapIndex, ComponentMapState::pinCounted, true, false, nullptr, 0);
            if (!linked)
                continue;
            AddressItem* item = AddressItem::create(street.parent, mapIndex,
                street.level == 3 ? uint16_t(region - 1) : region, position, nullptr, nullptr, anyLanguage,
                street.code, street.matchRank, street.level, 1);
            if (item && linked->searchNearRecord(*item, pattern, info, record, exact, partial))
                found = true;
        }
        unpinAll(ComponentMapState::pinCounted);
        return true;
    });
    return found;
}

SearchResultList* Atlas::searchTopLevel(uint32_t, const CharPattern& pattern, SearchResultInfo& info)
{
    clearInfo(info);
    if (!(m_header.u32(AtlasIndexHeader::flags) & 1) || m_header.u32(AtlasIndexHeader::searchSection) == 0)
        return nullptr;
    std::unique_ptr<NameSearchContext> context(searchAddress(0, pattern, info, nullptr, 3, 3));
    if (!context || context->levelCount() == 0)
        return nullptr;
    std::unique_ptr<SearchResultList> list(new SearchResultList);
    for (uint32_t i = 0; i < context->levelCount(); ++i)
        for (AddressItem* item : context->resultsAt(i).items())
            list->addItem(item);
    return list.release();
}

SearchResultIterator* Atlas::searchChildren(AddressItem& item, const CharPattern& pattern, SearchResultInfo& info,
    uint32_t option, bool flag)
{
    clearInfo(info);
    std::fill(m_nextLetters.begin(), m_nextLetters.end(), 0);
    uint16_t display = anyLanguage;
    item.displayName(&display);
    NameMatcher matcher(pattern, info, m_nextLetters.data(), NameMatcher::singleName, flag, language(), display);
    std::unique_ptr<SearchResultList> exact;
    std::unique_ptr<SearchResultList> partial;
    forEachInSideChain(item, [&](AddressItem& member) {
        const uint32_t k = member.parent ? member.parent->mapIndex : member.mapIndex;
        ForwardedMap map(*this, k, searchSections);
        if (!map)
            return true;
        std::unique_ptr<SearchResultList> a(new SearchResultList);
        std::unique_ptr<SearchResultList> b(new SearchResultList);
        map->findByName(member, matcher, option, *a, *b, nullptr);
        a->addObjectItems(member, uint8_t(option));
        b->addObjectItems(member, uint8_t(option));
        if (!exact)
            exact.reset(new SearchResultList);
        if (!partial)
            partial.reset(new SearchResultList);
        for (AddressItem* found : a->items())
            exact->addItem(found);
        for (AddressItem* found : b->items())
            partial->addItem(found);
        return true;
    });
    if (exact && exact->isEmpty())
        exact.reset();
    if (partial && partial->isEmpty())
        partial.reset();
    if (!exact && !partial)
        return nullptr;
    if (!partial)
        return exact.release();
    if (!exact)
        return partial.release();
    return new (std::nothrow) SearchResultPair(exact.release(), partial.release());
}

bool Atlas::hasChildren(AddressItem& record, uint32_t option)
{
    bool found = false;
    forEachInSideChain(record, [&](AddressItem& member) {
        const uint32_t k = member.parent ? member.parent->mapIndex : member.mapIndex;
        ForwardedMap map(*this, k, searchSections);
        if (map && map->hasChildren(member, option)) {
            map.keep();
            found = true;
            return false;
        }
        return true;
    });
    return found;
}

bool Atlas::passesMergeTest(const ComponentFile& file) const
{
    if (!m_mergeActive)
        return true;
    const size_t k = size_t(&file - m_components.data());
    if (k < m_visitedFiles.size() && m_visitedFiles[k])
        return false;
    if (file.languages.empty() || !m_mergeLanguages)
        return true;
    // Both lists are sorted: a merge walk finds a shared language.
    std::vector<uint16_t> own(file.languages);
    std::sort(own.begin(), own.end());
    auto a = own.begin();
    auto b = m_mergeLanguages->begin();
    while (a != own.end() && b != m_mergeLanguages->end()) {
        if (*a == *b)
            return true;
        if (*a < *b)
            ++a;
        else
            ++b;
    }
    return false;
}

ComponentFile* Atlas::componentFileOf(uint32_t mapIndex)
{
    std::vector<ComponentFile>& files = components();
    if (files.empty())
        return nullptr;
    if (mapIndex >= m_componentOf.size())
        return &files[0];
    const uint32_t k = m_componentOf[mapIndex];
    return k < files.size() ? &files[k] : nullptr;
}

void Atlas::mergeCity(AddressItem& city)
{
    struct MergeName {
        os::String name;
        std::vector<uint16_t> languages;
    };
    std::vector<ComponentFile>& files = components();
    ComponentFile* own = componentFileOf(city.mapIndex);
    if (!own)
        return;
    m_mergeActive = true;
    m_mergeIndexKind = city.matchRank;
    m_visitedFiles.assign(files.size(), 0);
    m_visitedFiles[size_t(own - files.data())] = 1;

    std::vector<MergeName> names;
    auto addNamesOf = [&names](const AddressItem& item, size_t searchedUpTo, bool initial) {
        std::vector<LanguageText> texts;
        appendNames(item, texts);
        for (const LanguageText& text : texts) {
            const os::String lower = folded(text.text);
            auto known = std::find_if(names.begin(), names.end(), [&](const MergeName& m) { return m.name == lower; });
            if (known == names.end()) {
                names.push_back({lower, {text.language}});
                continue;
            }
            if (std::find(known->languages.begin(), known->languages.end(), text.language) != known->languages.end())
                continue;
            // A name already searched gets searched again in the new language.
            if (!initial && size_t(known - names.begin()) <= searchedUpTo)
                names.push_back({lower, {text.language}});
            else
                known->languages.push_back(text.language);
        }
    };
    addNamesOf(city, 0, true);

    for (size_t u = 0; u < names.size(); ++u) {
        std::vector<uint16_t> languages = names[u].languages;
        std::sort(languages.begin(), languages.end());
        m_mergeLanguages = &languages;
        SearchResultInfo info;
        const CharPattern pattern(names[u].name, true);
        std::unique_ptr<NameSearchContext> found(
            searchAddress(1, pattern, info, city.parent, city.level, city.level));
        m_mergeLanguages = nullptr;
        if (!found || !city.parent)
            continue;
        for (uint32_t i = 0; i < found->levelCount(); ++i) {
            for (AddressItem* r : found->resultsAt(i).items()) {
                if (city.sideChainHolds(*r) || !isSamePlace(city, *r))
                    continue;
                ComponentFile* file = componentFileOf(r->mapIndex);
                if (!file)
                    continue;
                const size_t fileNumber = size_t(file - files.data());
                if (m_visitedFiles[fileNumber])
                    continue;
                city.mergeSideChain(*r);
                m_visitedFiles[fileNumber] = 1;
                addNamesOf(*r, u, false);
            }
        }
    }
    m_mergeActive = false;
    city.flags |= flagCityMerged;
    m_visitedFiles.clear();
}

SearchIndex* Atlas::levelIndex(ComponentFile& file, uint32_t position)
{
    constexpr size_t kept = 4;
    for (size_t i = 0; i < m_levelIndexes.size(); ++i) {
        if (m_levelIndexes[i].file != &file || m_levelIndexes[i].position != position)
            continue;
        std::rotate(m_levelIndexes.begin() + long(i), m_levelIndexes.begin() + long(i) + 1, m_levelIndexes.end());
        return m_levelIndexes.back().index.get();
    }
    os::StreamSource* source = openComponentFile(file);
    if (!source)
        return nullptr;
    std::shared_ptr<SearchIndex> index(SearchIndex::open(*source, position, file.fileListCount));
    if (!index)
        return nullptr;
    if (m_levelIndexes.size() >= kept)
        m_levelIndexes.erase(m_levelIndexes.begin());
    m_levelIndexes.push_back({&file, position, index, nullptr, nullptr});
    return index.get();
}

const LevelNameTable& Atlas::recentLevelNames()
{
    OpenLevelIndex& open = m_levelIndexes.back();
    if (!open.names)
        open.names = std::make_shared<LevelNameTable>(*open.index);
    return *open.names;
}

LevelItemMemo& Atlas::recentLevelItems()
{
    OpenLevelIndex& open = m_levelIndexes.back();
    if (!open.items)
        open.items = std::make_shared<LevelItemMemo>(recentLevelNames().recordCount());
    return *open.items;
}

IndexCursor* Atlas::createIndexCursor(const QueryRecord& record, uint32_t, bool flag)
{
    return createIndexCursor(record, m_header.rect(), flag);
}

IndexCursor* Atlas::createIndexCursor(const QueryRecord& record, const gfx::Rect& rect, bool flag)
{
    return new (std::nothrow) AtlasIndexCursor(*this, record, rect, flag);
}
