/*
 * Gathers the address entries of many maps into a tree of names and writes it as one index
 * section. addMap either notes where a map's ready index lies or walks its address source, with
 * enumerate and addChild calling each other one depth further down and merging entries whose names
 * differ only in case. writeSection writes the tables of the tree children first, merges them with
 * the noted indexes by way of temporary files, and ends with the scheme pairs. Writing consumes
 * the tree, so the maps must be added before it.
 */
#include "map/atlas/indexer/AddressIndexer.h"

#include "map/AddressSource.h"
#include "map/Map.h"
#include "map/atlas/indexer/AddressIndexBuilder.h"
#include "map/atlas/indexer/AddressMergeStages.h"
#include "map/atlas/indexer/CreateAtlasException.h"
#include "map/search/AddressItem.h"
#include "os/core/CharCase.h"
#include "os/io/CachedFile.h"
#include "os/io/DataWriter.h"
#include "os/io/OutputStream.h"
#include "os/io/TempFile.h"
#include "os/sys/Progress.h"

#include <algorithm>
#include <string_view>
#include <vector>

AddressMergeListener::~AddressMergeListener() = default;
AddressIndexBuilder::~AddressIndexBuilder() = default;
AddressIndexBuilderFactory::~AddressIndexBuilderFactory() = default;

namespace {

// The depth at which createChild makes leaves, which hold links into the maps instead of named
// entries.
constexpr uint32_t leafDepth = 4;
constexpr uint32_t allItems = 7;
constexpr uint32_t itemFields = 0x2F;
constexpr char16_t namePad = 0xF8FF;

// The key under which names equal ignoring case meet: each unit lower-cased as
// String::compareNoCase compares them.
std::u16string nameKey(const os::String& name)
{
    os::String lower(name);
    lower.toLower();
    return std::u16string(lower.c_str(), lower.length());
}

// An inverted rectangle such as 0, 0, -1, -1 stands for no area; a single point still passes.
bool validArea(const gfx::Rect& r)
{
    return r.minX <= r.maxX && r.minY <= r.maxY;
}

// The kinds indexed by a node of the depth, [first, last].
void indexedKinds(uint32_t depth, uint32_t& first, uint32_t& last)
{
    // Entries whose kind lies outside the range of their depth get no index record in writeTables.
    if (depth == 0) {
        first = last = 0;
    } else if (depth == 1) {
        first = last = 20;
    } else if (depth == 2) {
        first = last = 19;
    } else {
        first = 0;
        last = 18;
    }
}

// Doubles as the cancel check: a cancelled progress throws out of the whole write.
void reportProgress(os::Progress* progress, int32_t percent)
{
    if (!progress)
        return;
    progress->setPercent(percent);
    if (progress->isCancelled())
        throw CreateAtlasException(CreateAtlasException::cancelled);
}

}

// enumerate asks this at depth 0 only, and a match drops the item together with everything beneath
// it.
bool isExcludedCountryName(const os::String& name)
{
    // The top-level names some maps give their whole country.
    static const os::String excluded[] = {
        os::String(u"RU"),
        os::String(u"\u0420\u00a0\u0420\u0455\u0421\u0403\u0421\u0403\u0420\u0451\u0421\u040f"),
        os::String(u"\u0420\u043e\u0441\u0441\u0438\u044f|RUS"),
        os::String(u"\u0420\u043e\u0441\u0441\u0438\u044f                 \u0451"),
    };
    for (const os::String& e : excluded) {
        if (name == e)
            return true;
    }
    return false;
}

AddressNode::~AddressNode() = default;

AddressNode* AddressNode::createChild(uint32_t depth)
{
    if (depth == leafDepth)
        return new AddressLeaf;
    return new AddressNode;
}

// Hands each usable item to addChild one depth down, which descends into the item's own node.
// Without a source nothing is read. The answer tells whether the node holds anything, including
// what earlier maps left in it.
bool AddressNode::enumerate(uint32_t depth, AddressBuildContext& context, const AddressNodeEntry& entry,
    AddressSource* source)
{
    if (!source)
        return !isEmpty();
    const uint32_t n = source->count(allItems);
    std::unique_ptr<AddressSource> children(context.map ? context.map->addressSource(depth + 1) : nullptr);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t number = depth == leafDepth ? i + 1 : i;
        AddressObjectRecord item;
        if (!source->item(number, item, itemFields))
            continue;
        if (item.name.isEmpty() || (item.flags & AddressObjectRecord::flagIndexable) == 0)
            continue;
        if (depth == 0 && isExcludedCountryName(item.name))
            continue;
        // One source serves all the siblings, so it must be pointed at this item before addChild
        // descends and reads from it.
        if (children)
            children->selectParent(item);
        AddressNodeEntry child;
        child.mapIndex = entry.mapIndex;
        child.itemNumber = number;
        child.name = item.name;
        child.position = source->itemPosition(item);
        child.area = item.area;
        child.x = item.point.x;
        child.y = item.point.y;
        child.kind = item.kind;
        addChild(depth + 1, context, std::move(child), children.get());
    }
    return !isEmpty();
}

// Appends an entry with a new name, or merges it into the sibling of the same key, which keeps its
// first spelling. The answer is the index in m_children; it stays good because entries are only
// ever appended.
uint32_t AddressNode::addChild(uint32_t depth, AddressBuildContext& context, AddressNodeEntry entry,
    AddressSource* source)
{
    // A map of the names already added: the siblings of a country-sized list are many.
    std::u16string key = nameKey(entry.name);
    const auto found = m_childByName.find(key);
    if (found == m_childByName.end()) {
        // Without a source or a position there is nothing to record below the entry, so it gets no
        // node, but the entry itself is still added.
        if (source || entry.position != 0) {
            std::unique_ptr<AddressNode> node(createChild(depth));
            if (node->enumerate(depth, context, entry, source))
                entry.child = std::move(node);
        }
        const uint32_t index = uint32_t(m_children.size());
        m_children.push_back(std::move(entry));
        m_childByName.emplace(std::move(key), index);
        return index;
    }
    const uint32_t index = found->second;
    AddressNodeEntry& target = m_children[index];
    std::unique_ptr<AddressNode> node = std::move(target.child);
    if (!node)
        node.reset(createChild(depth));
    // A leaf is offered one more link here, so one name can lead into several maps.
    node->enumerate(depth, context, entry, source);
    if (!node->isEmpty())
        target.child = std::move(node);
    // The merged area covers both, and the point moves to its middle: x ranges 0 to 10 and 20 to
    // 40 give 0 to 40 and x 20. An entry without a valid area changes neither.
    if (validArea(entry.area)) {
        if (validArea(target.area)) {
            target.area.minX = std::min(target.area.minX, entry.area.minX);
            target.area.minY = std::min(target.area.minY, entry.area.minY);
            target.area.maxX = std::max(target.area.maxX, entry.area.maxX);
            target.area.maxY = std::max(target.area.maxY, entry.area.maxY);
            // Added in 64 bits, since two large 32-bit coordinates could overflow.
            target.x = int32_t((int64_t(target.area.minX) + target.area.maxX) / 2);
            target.y = int32_t((int64_t(target.area.minY) + target.area.maxY) / 2);
        } else {
            target.area = entry.area;
            target.x = entry.x;
            target.y = entry.y;
        }
    }
    target.kind = std::max(target.kind, entry.kind);
    // Map, item number and position name one place together, so they are taken over as a set, and
    // from the first entry that has a position.
    if (target.position == 0 && entry.position != 0) {
        target.mapIndex = entry.mapIndex;
        target.itemNumber = entry.itemNumber;
        target.position = entry.position;
    }
    return index;
}

// Drops empty nodes but no entries, so the indexes that addChild answered still hold.
void AddressNode::prune()
{
    for (AddressNodeEntry& e : m_children) {
        if (!e.child)
            continue;
        if (e.child->isEmpty())
            e.child.reset();
        else
            e.child->prune();
    }
    m_children.shrink_to_fit();
}

// Writes the child tables first, because the records of this node need their positions, then one
// index for each kind that has entries, and last the node's own table: the mask of kinds, the
// index positions and a trailer. The answer is that table's position, or 0 when no kind was
// indexed, so the stream must not be at 0 when a table is written.
uint32_t AddressNode::writeTables(uint32_t depth, AddressBuildContext& context, os::OutputStream& out,
    os::Progress* progress)
{
    // The children are consumed here: no entry is added or merged afterwards.
    std::unordered_map<std::u16string, uint32_t>().swap(m_childByName);
    const uint32_t n = uint32_t(m_children.size());
    if (n == 0)
        return 0;
    os::DataWriter writer(out);
    uint32_t trailer = 0;
    uint32_t done = 0;
    for (AddressNodeEntry& e : m_children) {
        ++done;
        if (!e.child)
            continue;
        // The children get no progress, so only the node given one reports, and a cancel is
        // noticed between its children.
        const uint32_t r = e.child->writeTables(depth + 1, context, out, nullptr);
        e.position = r;
        if (depth == 3) {
            // The leaf record: a table with mask 0 whose trailer is the street list.
            e.position = uint32_t(out.position());
            writer.writeInt32(0);
            writer.writeInt32(int32_t(r));
            trailer = r;
        }
        // Freed as soon as its table is written, so the tree shrinks while the output grows.
        e.child.reset();
        // The child tables fill the first 75 percent: 2 of 4 children done gives 37.
        reportProgress(progress, int32_t(uint64_t(done) * 75 / n));
    }
    if (depth == 3) {
        // Numbers counted from 0 become numbers counted from 1. The entries themselves change, so
        // this must run once, before the records are made.
        for (AddressNodeEntry& e : m_children)
            ++e.itemNumber;
    }
    // In the order of the names ignoring case, as String::compareNoCase orders them (unit by
    // unit lower-cased, then the shorter first); each name is lower-cased once, not at each
    // comparison of a country-sized list.
    std::vector<char16_t> lowered;
    std::vector<uint32_t> loweredAt;
    loweredAt.reserve(size_t(n) + 1);
    for (const AddressNodeEntry& e : m_children) {
        loweredAt.push_back(uint32_t(lowered.size()));
        const os::Char* units = e.name.c_str();
        for (uint32_t i = 0; i < e.name.length(); ++i)
            lowered.push_back(os::lowerCaseOf(units[i]));
    }
    // The closing offset lets name i run from loweredAt[i] to loweredAt[i + 1] for the last name
    // too: "Ab" and "C" give 0, 2, 3.
    loweredAt.push_back(uint32_t(lowered.size()));
    std::vector<uint32_t> order(n);
    for (uint32_t i = 0; i < n; ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        const std::u16string_view x(lowered.data() + loweredAt[a], loweredAt[a + 1] - loweredAt[a]);
        const std::u16string_view y(lowered.data() + loweredAt[b], loweredAt[b + 1] - loweredAt[b]);
        return x < y;
    });
    // Pointers into m_children, good because no entry is added or moved from here on.
    std::vector<const AddressNodeEntry*> ordered;
    ordered.reserve(n);
    for (uint32_t i : order)
        ordered.push_back(&m_children[i]);

    uint32_t first = 0;
    uint32_t last = 0;
    indexedKinds(depth, first, last);
    uint32_t mask = 0;
    std::vector<uint32_t> positions;
    for (uint32_t kind = first; kind <= last; ++kind) {
        std::vector<AddressIndexRecord> records;
        uint32_t maxX = 0;
        uint32_t maxY = 0;
        for (const AddressNodeEntry* e : ordered) {
            if (e->kind != kind)
                continue;
            AddressIndexRecord r;
            r.position = e->position;
            r.point = {e->x, e->y};
            r.area = e->area;
            r.itemNumber = e->itemNumber;
            // Depths 0 and 1 both give 0; depth 3 gives 2.
            r.levelWord = depth == 0 ? 0 : depth - 1;
            r.fileNumber = e->mapIndex;
            os::String lower(e->name);
            lower.toLower();
            r.name.assign(lower.c_str(), lower.length());
            // A name of one unit gets two pads, so each record's name has at least three units.
            while (r.name.size() < 3)
                r.name.push_back(namePad);
            // As unsigned numbers negative coordinates turn large, so a maximum is 0 only when all
            // the coordinates of that axis are 0.
            maxX = std::max({maxX, uint32_t(r.point.x), uint32_t(r.area.minX), uint32_t(r.area.maxX)});
            maxY = std::max({maxY, uint32_t(r.point.y), uint32_t(r.area.minY), uint32_t(r.area.maxY)});
            records.push_back(std::move(r));
        }
        if (records.empty())
            continue;
        os::TempFile scratch(context.folder, u"multiplexor.tmp");
        std::unique_ptr<AddressIndexBuilder> builder(context.builders->createWithScratch(context.fileCount, context.scratch));
        builder->addRecords(std::move(records));
        if (builder->errorCode() != 0)
            throw CreateAtlasException(builder->errorCode());
        uint32_t indexKind = 4;
        // One axis that is 0 throughout is enough to keep kind 4.
        if (maxX != 0 && maxY != 0)
            indexKind = depth >= 3 ? 7 : 6;
        const uint32_t p = builder->merge(indexKind, out, nullptr);
        // Asked before the position is looked at: a 0 without an error just means that nothing was
        // written for this kind, which then gets no mask bit.
        if (builder->errorCode() != 0)
            throw CreateAtlasException(builder->errorCode());
        if (p == 0)
            continue;
        // The bit and the position are added together in ascending kind, so the positions follow
        // the order of the set bits: kinds 0 and 2 give mask 5 and two positions.
        mask |= 1u << kind;
        positions.push_back(p);
        // The kinds share the range from 75 to 95: of kinds 0 to 18, kind 9 gives 75 + 200 / 19 =
        // 85.
        reportProgress(progress, int32_t(75 + (kind - first + 1) * 20 / (last - first + 1)));
    }
    if (mask == 0)
        return 0;
    const uint32_t t = uint32_t(out.position());
    writer.writeInt32(int32_t(mask));
    for (uint32_t p : positions)
        writer.writeInt32(int32_t(p));
    writer.writeInt32(int32_t(depth == 3 ? trailer : 0));
    reportProgress(progress, 100);
    return t;
}

bool AddressLeaf::enumerate(uint32_t, AddressBuildContext&, const AddressNodeEntry& entry, AddressSource* source)
{
    IndexSourceRecord record;
    record.keyA = entry.mapIndex;
    // A link stores 16 bits of the item number. The search tells the links of a table apart
    // by their map and position, so a number past 16 bits loses nothing it reads.
    record.keyB = uint16_t(entry.itemNumber);
    record.value = entry.position;
    // A link is recorded only for an entry that ends at this depth; with a source the leaf stays
    // as it is.
    if (source)
        return !isEmpty();
    return m_references.add(0, 0, record, nullptr);
}

// The parent stores this answer as the street list of its leaf record.
uint32_t AddressLeaf::writeTables(uint32_t, AddressBuildContext&, os::OutputStream& out, os::Progress*)
{
    return m_references.write(out);
}

// Slot 0 of m_componentFiles is held for the index made from the tree itself; map m uses slot m +
// 1. The builder factory and the scratch buffer are kept by pointer and must outlive the indexer.
AddressIndexer::AddressIndexer(const os::Path& folder, uint32_t startDepth, AddressIndexBuilderFactory& builders,
    IndexScratchBuffer* scratch)
    : m_startDepth(startDepth)
    , m_componentFiles(1)
{
    m_context.folder = folder;
    m_context.builders = &builders;
    m_context.scratch = scratch;
}

AddressIndexer::~AddressIndexer() = default;

// Kept apart from m_schemePairs, whose positions must match those of m_children.
void AddressIndexer::onNestedRecord(uint32_t key, uint32_t scheme)
{
    m_nestedPairs.push_back({key, scheme});
}

// A map with its own index is only noted by path and offset and read when writeSection merges, so
// its file must still be there then. Other maps are walked into the tree at once. False means that
// the map has no address source or that the tree is still empty after the walk.
bool AddressIndexer::addMap(uint32_t mapIndex, Map& map)
{
    std::unique_ptr<AddressSource> source(map.addressSource(m_startDepth));
    if (!source)
        return false;
    uint32_t value = 0;
    uint32_t position = 0;
    if (source->ownIndex(value, position)) {
        // Map 3 uses slot 4 and so needs 5 slots; slots skipped on the way hold default entries.
        if (m_componentFiles.size() < mapIndex + 2)
            m_componentFiles.resize(mapIndex + 2);
        ComponentIndexFile& file = m_componentFiles[mapIndex + 1];
        file.path = map.path();
        file.location = map.offset();
        file.sectionPosition = position;
        gfx::Point origin;
        uint8_t bits = 31;
        if (map.coverageOrigin(origin, bits)) {
            file.originX = origin.x;
            file.originY = origin.y;
            file.precision = bits;
        } else {
            file.originX = map.rect().minX;
            file.originY = map.rect().minY;
            file.precision = 31;
        }
        return true;
    }
    map.loadSections(8);
    // Lent for the walk: enumerate takes the deeper sources from it and addChild the type scheme.
    // It is cleared afterwards because the map belongs to the caller.
    m_context.map = &map;
    AddressNodeEntry entry;
    entry.mapIndex = uint16_t(mapIndex);
    entry.area = gfx::Rect{0, 0, -1, -1};
    const bool added = enumerate(m_startDepth, m_context, entry, source.get());
    m_context.map = nullptr;
    return added;
}

// Serves the entries directly below the root, as deeper nodes are plain ones, and keeps pair j of
// m_schemePairs in step with child j.
uint32_t AddressIndexer::addChild(uint32_t depth, AddressBuildContext& context, AddressNodeEntry entry,
    AddressSource* source)
{
    uint32_t scheme = defaultScheme;
    if (context.map) {
        AddressItem* item = AddressItem::create(nullptr, entry.mapIndex, entry.itemNumber, 0, nullptr, nullptr, 0xFFFF,
            defaultScheme, 0, AddressItem::belowParent, 0);
        if (item)
            context.map->recordTypeScheme(scheme, *item);
    }
    // Read before the entry is moved into the base call.
    const uint16_t mapIndex = entry.mapIndex;
    // The pair's key holds a country's item number in its low 16 bits.
    const uint32_t itemNumber = entry.itemNumber & 0xFFFF;
    const size_t before = m_children.size();
    const uint32_t j = AddressNode::addChild(depth, context, std::move(entry), source);
    // Growth of the list tells a new entry from a merged one. A new one gets a key such as
    // 0x00020005 for map 2, item 5; a merged one adds its scheme bits to the existing pair, whose
    // key stays.
    if (m_children.size() > before)
        m_schemePairs.push_back({uint32_t(mapIndex) << 16 | itemNumber, scheme});
    else if (j < m_schemePairs.size())
        m_schemePairs[j].scheme |= scheme;
    return j;
}

// Answers the position of the section's head in the output, or 0 when there is neither an index
// nor a nested pair.
uint32_t AddressIndexer::writeSection(uint32_t fileCount, os::OutputStream& out, os::Progress* progress)
{
    m_context.fileCount = fileCount;
    m_droppedPairs = 0;
    os::TempFile tree(m_context.folder, u"hierarchy.tmp");
    os::TempFile oldTree(m_context.folder, u"hierarchyOld.tmp");
    // No table lies at position 0, which means "none".
    os::DataWriter& treeWriter = tree.writer(true);
    treeWriter.writeInt32(0);
    std::unique_ptr<os::Progress> tablesProgress;
    if (progress)
        tablesProgress.reset(new os::Progress(os::Progress::child(*progress, 0, 75, 0, 100)));
    uint32_t r = 0;
    // Slot 0 alone means that no map brought its own index, so the tree's tables go straight to
    // the file that the level merge reads.
    if (m_componentFiles.size() < 2) {
        r = writeTables(m_startDepth, m_context, treeWriter.stream(), tablesProgress.get());
    } else {
        uint32_t r0 = 0;
        if (!isEmpty()) {
            os::DataWriter& oldWriter = oldTree.writer(true);
            oldWriter.writeInt32(0);
            r0 = writeTables(m_startDepth, m_context, oldWriter.stream(), tablesProgress.get());
        }
        // The tree's tables join the file merge as one more component; position 0 tells that there
        // are none.
        m_componentFiles[0].sectionPosition = r0;
        if (r0 != 0) {
            m_componentFiles[0].path = oldTree.path().text();
            oldTree.reader();
        }
        FileMergeStage files(m_context, m_startDepth);
        r = files.mergeFiles(m_componentFiles, m_schemePairs, treeWriter.stream(), progress);
    }
    reportProgress(progress, 75);
    uint32_t h = 0;
    if (r != 0) {
        LevelMergeStage levels(m_context, m_startDepth);
        h = levels.mergeLevels(tree.reader(), r, out, progress);
    }
    os::DataWriter writer(out);
    if (h == 0) {
        // The pairs need a head to follow, so nested pairs alone cause one without an index to be
        // written.
        if (m_nestedPairs.empty())
            return 0;
        h = uint32_t(out.position());
        writer.writeInt32(1);
        writer.writeInt32(0);
        writer.writeInt32(0);
    }
    std::vector<AddressSchemeEntry> pairs;
    for (const std::vector<AddressSchemeEntry>* from : {&m_schemePairs, &m_nestedPairs}) {
        for (const AddressSchemeEntry& p : *from) {
            // A missing key reads as the default scheme.
            if (p.scheme != defaultScheme)
                pairs.push_back(p);
        }
    }
    // Sorted before the cut below, so the pairs dropped are those with the highest keys. Among
    // equal keys the tree's own pair stays ahead of the nested one.
    std::stable_sort(pairs.begin(), pairs.end(),
        [](const AddressSchemeEntry& a, const AddressSchemeEntry& b) { return a.key < b.key; });
    if (pairs.size() > maxHeadPairs) {
        m_droppedPairs = uint32_t(pairs.size() - maxHeadPairs);
        pairs.resize(maxHeadPairs);
    }
    // The count takes a single byte, which is why the list is cut to maxHeadPairs first;
    // m_droppedPairs keeps how many were lost.
    writer.writeByteRepeated(uint8_t(pairs.size()), 1);
    for (const AddressSchemeEntry& p : pairs) {
        writer.writeInt32(int32_t(p.key));
        writer.writeInt32(int32_t(p.scheme));
    }
    reportProgress(progress, 100);
    return h;
}
