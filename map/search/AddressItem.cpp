/*
 * Builds and relates the address records that a search finds: named objects on numbered levels,
 * linked upward through parent and sideways into rings of records that belong together. The cache
 * at the end owns the items in blocks and hands out one per key, so create either fills in a new
 * item or refreshes a found one. Comparing two items can also change them, since equal ones have
 * their rings or parents united, and the cache is told because parent groups are part of its keys.
 * Address texts are composed by climbing the parents. Item pointers stay valid until the cache is
 * cleared.
 */
#include "map/search/AddressItem.h"

#include "map/search/MultilingualName.h"

#include "map/Map.h"
#include "map/MapTypes.h"

#include <algorithm>
#include <bit>
#include <functional>
#include <new>
#include <utility>
#include <vector>

// Each item heads its own side chain until it is linked into another.
AddressItem::AddressItem()
    : sideChain(this)
    , head(this)
{
}

AddressItem::~AddressItem() = default;

// Returns null when the cache cannot allocate. For an item that already existed only language and
// house index offset are taken over; its geometry, code and match rank stay as the first call set
// them.
AddressItem* AddressItem::create(AddressItem* parent, uint16_t mapIndex, uint32_t entry, uint32_t houseIndexOffset,
    const gfx::Point* point, const gfx::Rect* rect, uint16_t language, uint32_t code, uint8_t matchRank,
    uint8_t level, uint8_t flag)
{
    // belowParent asks for the level to be derived: under a parent of level 3 the item gets 4,
    // without a parent 0. This must happen before the lookup, as the level is part of the key.
    if (level == belowParent)
        level = parent ? uint8_t(parent->level + 1) : 0;
    bool made = false;
    AddressItem* item =
        AddressItemCache::instance().findOrCreate(parent, mapIndex, entry, houseIndexOffset, level, flag, made);
    if (!item)
        return nullptr;
    if (!made) {
        item->takeFound(language, houseIndexOffset);
        return item;
    }
    item->language = language;
    // Streets are asked for their children later; other levels know from the offset.
    item->setMatchState(level == 5 ? 2 : (houseIndexOffset != 0 ? 1 : 0));
    item->setGeometry(point, rect);
    item->matchRank = matchRank;
    item->code = code;
    // belowParent stands for "no text cached yet", so the first addressText call composes one.
    item->textLevel = belowParent;
    return item;
}

// Refreshes an item found again. The language follows the latest request, while an offset is only
// adopted when the item has none and the new one is not 0; an offset once known is not replaced.
void AddressItem::takeFound(uint16_t givenLanguage, uint32_t givenOffset)
{
    language = givenLanguage;
    if (hasHouseIndex() || givenOffset == 0)
        return;
    houseIndexOffset = givenOffset;
    // A known offset means there are children, so state 0 becomes 1. Level 5 keeps its state,
    // because there it records the answer of the map in resolveKind.
    if (matchState() == 0 && level != 5)
        setMatchState(1);
    // An item kept by its offset now answers other keys.
    if (keyFlag)
        AddressItemCache::instance().noteKeysChanged();
}

AddressItem* AddressItem::createRoot(uint8_t level, uint16_t mapIndex, uint32_t entry, uint32_t houseIndexOffset,
    const gfx::Point* point, const gfx::Rect* rect, uint16_t language, uint32_t code, uint8_t matchRank, uint8_t flag)
{
    return create(nullptr, mapIndex, entry, houseIndexOffset, point, rect, language, code, matchRank, level, flag);
}

// Stores what is given and derives the missing half from the other. A point at (0, 0) counts as
// unset; with both halves missing, nothing is derived and the geometry flag stays as it was.
void AddressItem::setGeometry(const gfx::Point* givenPoint, const gfx::Rect* givenRect)
{
    if (givenPoint || givenRect)
        flags |= flagGeometry;
    if (givenPoint)
        point = *givenPoint;
    if (givenRect)
        rect = *givenRect;
    const bool unsetPoint = point.x == 0 && point.y == 0;
    // An empty rect counts as missing only if one of its minima is 0 or less; one with positive
    // minima is kept even when empty. A missing rect shrinks to the point: (50, 60) gives {50, 60,
    // 50, 60}.
    if (rect.isEmpty() && (rect.minX <= 0 || rect.minY <= 0)) {
        if (!unsetPoint)
            rect = {point.x, point.y, point.x, point.y};
    } else if (unsetPoint) {
        point = {rect.centerX(), rect.centerY()};
        // A rect whose minX lies beyond its maxX gets its centre shifted by 0x40000000. The sum is
        // done unsigned because signed overflow would be undefined.
        if (rect.minX > rect.maxX)
            point.x = int32_t(uint32_t(point.x) + 0x40000000u);
    }
}

// Creates the name record on first use; the const readers test m_details instead and treat its
// absence as unnamed.
MultilingualName& AddressItem::details()
{
    if (!m_details)
        m_details.reset(new MultilingualName);
    return *m_details;
}

// The text is the default name. The language reported with it is that of the first listed text,
// else the record's own, and 0xFFFF when there is no record.
os::String AddressItem::displayName(uint16_t* outLanguage) const
{
    if (outLanguage)
        *outLanguage = 0xFFFF;
    if (!m_details)
        return os::String();
    const LanguageTextList& texts = m_details->names.texts();
    if (!texts.empty()) {
        if (outLanguage)
            *outLanguage = texts[0].language;
    } else if (outLanguage) {
        *outLanguage = m_details->language;
    }
    return m_details->defaultName;
}

os::String AddressItem::bestName() const
{
    if (m_details && !m_details->defaultName.isEmpty())
        return m_details->defaultName;
    return displayName();
}

os::String AddressItem::name() const
{
    return m_details ? m_details->defaultName : os::String();
}

// 0xFFFF as the item's language means no particular one, so the first text is taken. For a
// specific language there is no fallback: a missing text gives an empty string.
os::String AddressItem::matchedName() const
{
    if (!m_details || m_details->names.isEmpty())
        return os::String();
    if (language != 0xFFFF) {
        const os::String* text = m_details->names.find(language);
        return text ? *text : os::String();
    }
    return m_details->names.texts()[0].text;
}

bool AddressItem::hasNoName() const
{
    if (!m_details || m_details->names.isEmpty())
        return true;
    const os::String& first = m_details->names.texts()[0].text;
    return first.isEmpty() || first == noNameText;
}

os::String AddressItem::nameInLanguage(uint16_t wanted) const
{
    if (!m_details)
        return os::String();
    const os::String* text = m_details->names.find(wanted);
    return text ? *text : os::String();
}

// A side chain is a ring; a damaged one is walked no farther than this.
constexpr uint32_t maxSideChain = 1u << 16;

// An item holds itself, as the walk starts there. A null link, a full round or the step limit ends
// the search.
bool AddressItem::sideChainHolds(const AddressItem& other) const
{
    const AddressItem* at = this;
    for (uint32_t steps = 0; at && steps < maxSideChain; ++steps) {
        if (at == &other)
            return true;
        at = at->sideChain;
        if (at == this)
            return false;
    }
    return false;
}

namespace {

// The members of an item's group from its head, in chain order.
std::vector<AddressItem*> membersFromHead(const AddressItem& item);

// Links the members into one ring in their order, the first one its head.
void relinkGroup(const std::vector<AddressItem*>& members)
{
    // The modulo closes the ring: a, b, c become a -> b -> c -> a, and a single member points to
    // itself. An empty list changes no links.
    for (size_t i = 0; i < members.size(); ++i) {
        members[i]->sideChain = members[(i + 1) % members.size()];
        members[i]->head = members[0];
    }
    // Search parents are told apart by their groups.
    AddressItemCache::instance().noteKeysChanged();
}

}

// Does nothing when both are already in one ring; joining them again would list members twice.
// With groups A, B and C, D, merging D into B gives A, B, C, D under head A.
void AddressItem::mergeSideChain(AddressItem& other)
{
    if (!sideChain || !other.sideChain || sideChainHolds(other))
        return;
    // Other's whole group goes after the last member of this one, under this one's head.
    std::vector<AddressItem*> members = membersFromHead(*this);
    const std::vector<AddressItem*> appended = membersFromHead(other);
    members.insert(members.end(), appended.begin(), appended.end());
    relinkGroup(members);
    // Flag and state are updated on this item, not on the head. The one-argument resolveKind reads
    // the state already known and asks no map.
    if (level == 5) {
        if ((other.flags & sharedNameFlag) != 0)
            flags |= sharedNameFlag;
    } else if (matchState() != 1 && other.resolveKind(0)) {
        setMatchState(1);
    }
}

// Sets the language even if the item already is the head. In a group A, B, C, making C the head
// gives the order C, B, A.
void AddressItem::makeHead(uint16_t wanted)
{
    language = wanted;
    // Kept in a local because relinkGroup overwrites head in each member, and the old head's
    // hidden bit is still needed afterwards.
    AddressItem* oldHead = head;
    if (!oldHead || oldHead == this)
        return;
    std::vector<AddressItem*> members = membersFromHead(*this);
    const auto at = std::find(members.begin(), members.end(), this);
    if (at == members.end())
        return;
    // The item and the old head exchange places; the item takes the head's hidden bit.
    std::iter_swap(members.begin(), at);
    relinkGroup(members);
    flags = (flags & ~hiddenFlag) | (oldHead->flags & hiddenFlag);
}

namespace {

// The members of an item's group, the item first.
std::vector<AddressItem*> groupOf(const AddressItem& item);

// The head is the group's first member; a chain that does not hold its head (damaged) is
// walked from the item instead.
std::vector<AddressItem*> membersFromHead(const AddressItem& item)
{
    const AddressItem* start = item.head && item.sideChainHolds(*item.head) ? item.head : &item;
    return groupOf(*start);
}

// The result starts with the item itself, so it is not empty. A null link or a ring that does not
// lead back to the item ends at the step limit at the latest.
std::vector<AddressItem*> groupOf(const AddressItem& item)
{
    std::vector<AddressItem*> members;
    const AddressItem* at = &item;
    for (uint32_t steps = 0; at && steps < maxSideChain; ++steps) {
        members.push_back(const_cast<AddressItem*>(at));
        at = at->sideChain;
        if (at == &item)
            break;
    }
    return members;
}

// 0 named alike (or both unnamed), 1 named otherwise in a shared language, 2 not comparable.
int nameRelation(const AddressItem& a, const AddressItem& b)
{
    const MultilingualName* da = a.detailsIfAny();
    const MultilingualName* db = b.detailsIfAny();
    const bool unnamedA = !da || da->names.isEmpty() || da->names.texts()[0].text == AddressItem::noNameText;
    const bool unnamedB = !db || db->names.isEmpty() || db->names.texts()[0].text == AddressItem::noNameText;
    if (unnamedA || unnamedB)
        return unnamedA && unnamedB ? 0 : 2;
    // Unnamed cases are settled above, so here 0 means equal names, and a missing common language
    // is kept apart from a real difference: only the latter speaks against the same place.
    const int byName = LocalizedText::compareNames(da->names, db->names);
    return byName == 0 ? 0 : byName == LocalizedText::noSharedLanguage ? 2 : 1;
}

// Parents stand on lower levels: a deeper test is a damaged chain.
constexpr uint32_t maxPlaceDepth = 8;

// Two items are the same place if their groups share a name and their parents, level by level, are
// the same place too. A positive answer has a side effect: the parents are united on the way back
// down, which happens only once the whole chain has matched.
bool isSamePlaceAt(AddressItem* a, AddressItem* b, uint32_t depth)
{
    // Also true for two nulls; a null against an item fails in the next test.
    if (a == b)
        return true;
    if (!a || !b || depth >= maxPlaceDepth)
        return false;
    bool same = false;
    for (AddressItem* ma : groupOf(*a)) {
        for (AddressItem* mb : groupOf(*b)) {
            const int relation = nameRelation(*ma, *mb);
            // A contradiction met before the first match rejects the pair at once. Pairs that are
            // not comparable are passed over, and after the first match no further pairs are
            // looked at.
            if (relation == 1)
                return false;
            if (relation == 0) {
                same = true;
                break;
            }
        }
        if (same)
            break;
    }
    if (!same)
        return false;
    if (!a->parent || !b->parent)
        return !a->parent && !b->parent;
    if (!isSamePlaceAt(a->parent, b->parent, depth + 1))
        return false;
    AddressItem::uniteParents(*a, *b);
    return true;
}

}

bool AddressItem::isSamePlace(AddressItem* a, AddressItem* b) { return isSamePlaceAt(a, b, 0); }

// Identity is map, entry and level, not the address: two items made for one record under different
// search parents are not different objects.
bool AddressItem::isDifferentObject(const AddressItem& a, const AddressItem& b)
{
    return &a != &b && (a.mapIndex != b.mapIndex || a.entry != b.entry || a.level != b.level);
}

// Compares in the first of a's languages that b has as well, and by best name if there is none.
// Items of the same record are equal whatever their names.
int AddressItem::compare(const AddressItem& a, const AddressItem& b)
{
    if (!isDifferentObject(a, b))
        return 0;
    const NameComparator& order = NameComparator::plain();
    if (a.m_details && b.m_details) {
        for (const auto& text : a.m_details->names.texts()) {
            if (const os::String* other = b.m_details->names.find(text.language))
                return order.compare(text.text, *other);
        }
    }
    return order.compare(a.bestName(), b.bestName());
}

namespace {

// The address levels: no parent chain is longer.
constexpr uint32_t maxParentDepth = 8;

// Orders by name, then by parents, with a parentless item before one with a parent. A result of 0
// merges b's ring into a's, so sorting with this comparison also gathers duplicates.
int compareWithParentsAt(AddressItem& a, AddressItem& b, uint32_t depth)
{
    const int byName = AddressItem::compare(a, b);
    if (byName != 0)
        return byName;
    AddressItem* pa = a.parent;
    AddressItem* pb = b.parent;
    if (pa && pb && pa != pb) {
        // A chain longer than the address levels is not followed further.
        if (depth + 1 >= maxParentDepth)
            return std::less<const AddressItem*>()(pa, pb) ? -1 : 1;
        const int byParent = compareWithParentsAt(*pa, *pb, depth + 1);
        if (byParent != 0)
            return byParent;
    } else if (!pa != !pb) {
        return pa ? 1 : -1;
    }
    a.mergeSideChain(b);
    return 0;
}

} // namespace

int AddressItem::compareWithParents(AddressItem& a, AddressItem& b) { return compareWithParentsAt(a, b, 0); }

// Joins the two parents' rings and lets b point straight at a's parent. searchParent is left
// alone: the cache still finds b by it, because it compares groups.
void AddressItem::uniteParents(AddressItem& a, AddressItem& b)
{
    if (!a.parent || !b.parent || a.parent == b.parent)
        return;
    a.parent->mergeSideChain(*b.parent);
    b.parent = a.parent;
}

void AddressItem::mergeDuplicateParents()
{
    std::vector<AddressItem*> members;
    const AddressItem* at = this;
    for (uint32_t steps = 0; at && steps < maxSideChain; ++steps) {
        members.push_back(const_cast<AddressItem*>(at));
        at = at->sideChain;
        if (at == this)
            break;
    }
    // Parentless members come first and are equal among themselves, which keeps the ordering
    // strict as std::stable_sort requires. Only the local list is sorted; the ring keeps its
    // order.
    const auto parentBefore = [](const AddressItem* a, const AddressItem* b) {
        if (!a->parent || !b->parent)
            return !a->parent && b->parent;
        return compare(*a->parent, *b->parent) < 0;
    };
    std::stable_sort(members.begin(), members.end(), parentBefore);
    // Sorting has put equal parents side by side. As b takes a's parent, a run of equals passes
    // the first parent along: P1, P2, P3 with one name all end at P1.
    for (size_t i = 1; i < members.size(); ++i) {
        AddressItem& a = *members[i - 1];
        AddressItem& b = *members[i];
        if (a.parent && b.parent && compare(*a.parent, *b.parent) == 0)
            uniteParents(a, b);
    }
}

bool AddressItem::resolveKind(uint32_t) const { return matchState() == 1; }

// For level 5 the answer is cached on the head: state 2 means not asked, and childListFlag tells
// which list the answer was for. There is one slot, so switching between side 1 and another value
// asks the map again.
bool AddressItem::resolveKind(Map& map, uint32_t side)
{
    if (level != 5)
        return matchState() == 1;
    AddressItem* first = head ? head : this;
    const bool listOne = side == 1;
    if (first->matchState() != 2 && ((first->flags & childListFlag) != 0) == listOne)
        return first->matchState() == 1;
    // Every member from this one along the chain is asked until one has children.
    bool found = false;
    const AddressItem* at = this;
    for (uint32_t steps = 0; at && steps < maxSideChain; ++steps) {
        if (map.hasChildren(*const_cast<AddressItem*>(at), side)) {
            found = true;
            break;
        }
        at = at->sideChain;
        if (at == first)
            break;
    }
    first->flags = listOne ? (first->flags | childListFlag) : (first->flags & ~childListFlag);
    first->setMatchState(found ? 1 : 0);
    return found;
}

// Looks the parent up in the map on first need and stores it. A deep call for a level 5 item
// checks whether the group agrees on the parent, and steps up one level if it does not.
AddressItem* AddressItem::addressParent(Map& map, bool deep)
{
    if (!parent && level != 0)
        parent = map.recordParent(*this);
    if (!deep || level != 5 || !parent)
        return parent;
    for (AddressItem* member : membersFromHead(*this)) {
        if (member == this)
            continue;
        // Asked without deep, so members do not start checking each other in turn. A member
        // without a parent counts as disagreement, and each agreement unites the two parents.
        AddressItem* other = member->addressParent(map, false);
        if (!isSamePlace(other, parent))
            return parent->addressParent(map, false);
    }
    return parent;
}

// True only when the position was borrowed from a later member of the ring. False covers both an
// own position, which is already in the outputs, and none found. Both coordinates must be nonzero
// to count.
bool AddressItem::displayPosition(gfx::Point& outPoint, uint8_t& outScale) const
{
    outPoint = m_details ? m_details->point : gfx::Point{};
    outScale = m_details ? m_details->scale : 0;
    if (outPoint.x != 0 && outPoint.y != 0)
        return false;
    // The later members along the chain, up to the group's end.
    const AddressItem* first = head ? head : this;
    const AddressItem* at = sideChain;
    for (uint32_t steps = 0; at && at != first && at != this && steps < maxSideChain; ++steps, at = at->sideChain) {
        const MultilingualName* d = at->m_details.get();
        if (d && d->point.x != 0 && d->point.y != 0) {
            outPoint = d->point;
            outScale = d->scale;
            return true;
        }
    }
    return false;
}

// Without deep, the item's own geometry and whether it was given. With deep, the union of the
// group's rects and the point of the best-ranked member; the answer then tells whether a point was
// found, and the outputs keep the item's own values if no member contributes.
bool AddressItem::bounds(gfx::Point& outPoint, gfx::Rect& outRect, bool deep) const
{
    outPoint = point;
    outRect = rect;
    if (!deep)
        return (flags & flagGeometry) != 0;
    bool haveRect = false;
    bool havePoint = false;
    uint8_t bestRank = 0;
    for (const AddressItem* member : groupOf(*this)) {
        if ((member->flags & flagGeometry) == 0)
            continue;
        const gfx::Rect& r = member->rect;
        if (r.isEmpty() && r.minX == 0 && r.minY == 0)
            continue;
        if (!haveRect)
            outRect = r;
        else
            gfx::Rect::extendByRect(outRect, r);
        haveRect = true;
        // On equal rank the later member wins: ranks 3, 5, 5 give the third member's point. The
        // first usable point is taken whatever its rank.
        if ((member->point.x != 0 || member->point.y != 0) && (!havePoint || member->matchRank >= bestRank)) {
            outPoint = member->point;
            bestRank = member->matchRank;
            havePoint = true;
        }
    }
    return havePoint;
}

// The item itself counts, so asking for its own level returns it. Null when no item of that level
// is in the chain.
AddressItem* AddressItem::ancestor(uint8_t wanted)
{
    AddressItem* item = this;
    // Parents stand on lower levels, so the chain is at most six items long.
    for (uint32_t steps = 0; item && steps < 8; ++steps, item = item->parent)
        if (item->level == wanted)
            return item;
    return nullptr;
}

namespace {

// Parents stand on lower levels: a longer climb is a damaged chain.
constexpr uint32_t maxClimb = 8;

bool isUsableName(const os::String& name) { return !name.isEmpty() && name != AddressItem::noNameText; }

}

namespace {

// Whether the street name opens a label span that it leaves open.
bool leavesLabelOpen(const os::String& name, const AddressLabelContext& labels)
{
    char16_t out[64];
    LabelSpan span;
    decodeMapLabel(labels.family, labels.type, labels.mapUnit, labels.option, name.c_str(), name.length(), out, 64,
        span, labels.units);
    return span.code != 0 && span.length == -1;
}

}

// Joins names from this item up to the wanted level, such as "Main Street, Town, Country". The
// returned reference points into the item and changes when another level is asked for; the empty
// result is static so that its reference stays valid.
const os::String& AddressItem::addressText(uint8_t wanted, const AddressLabelContext* labels)
{
    static const os::String empty;
    if (level < wanted)
        return empty;
    if (textLevel == wanted)
        return cachedText;
    os::String text;
    os::String previous;
    uint32_t steps = 0;
    for (AddressItem* item = this; item && item->level >= wanted && steps < maxClimb; item = item->parent, ++steps) {
        const os::String name = item->displayName();
        // Skips unnamed levels and a name equal, apart from case, to the last one written: a city
        // Berlin in a region Berlin appears once.
        if (!isUsableName(name) || name.compareNoCase(previous) == 0)
            continue;
        if (!text.isEmpty())
            text.append(os::String(u", "));
        const os::String best = item->bestName();
        text.append(best);
        // The mark goes directly behind the street name, ahead of the separator that the next name
        // would add.
        if (labels && item->level == 5 && leavesLabelOpen(best, *labels))
            text.append(os::String(u"\u001F"));
        previous = name;
    }
    cachedText = text;
    textLevel = wanted;
    return cachedText;
}

void AddressItem::composeAddress(os::String& out, uint8_t wanted) { composeAddressAt(out, wanted, 0); }

// Writes the address above the item, without its own name; level 0 has nothing above it. A street
// with the shared-name flag lists the parents of its whole group, then continues above its own
// parent: parents A and B under C give "A, B, C".
void AddressItem::composeAddressAt(os::String& out, uint8_t wanted, uint32_t depth)
{
    out = os::String();
    if (level == 0 || depth >= maxClimb)
        return;
    if (level == 5 && (flags & sharedNameFlag) != 0) {
        if (!parent)
            return;
        if (isUsableName(parent->bestName())) {
            // The parents of every street of the shared name, each once, in a fixed order.
            std::vector<AddressItem*> parents{parent};
            for (AddressItem* member : groupOf(*this)) {
                if (member->parent)
                    parents.push_back(member->parent);
            }
            // std::unique drops only neighbours, so the pointers must be sorted first.
            std::sort(parents.begin(), parents.end(), std::less<AddressItem*>());
            parents.erase(std::unique(parents.begin(), parents.end()), parents.end());
            for (AddressItem* p : parents) {
                const os::String name = p->bestName();
                if (!isUsableName(name))
                    continue;
                if (!out.isEmpty())
                    out.append(os::String(u", "));
                out.append(name);
            }
            // With 4 wanted, the list of parents is the complete answer; lower levels add what
            // lies above.
            if (wanted == 4)
                return;
            os::String above;
            parent->composeAddressAt(above, wanted, depth + 1);
            if (!above.isEmpty()) {
                out.append(os::String(u", "));
                out.append(above);
            }
            return;
        }
    }
    const os::String own = displayName();
    uint32_t steps = 0;
    for (AddressItem* item = parent; item && steps < maxClimb; item = item->parent, ++steps) {
        const os::String name = item->displayName();
        // An ancestor named like the item would repeat what the caller already shows, so the climb
        // goes on to the first one that differs and takes its text.
        if (name == noNameText || name == own)
            continue;
        out = item->addressText(wanted);
        return;
    }
}

AddressItemCache& AddressItemCache::instance()
{
    static AddressItemCache cache;
    return cache;
}

// Items live in fixed arrays, so pointers to them survive the growth of the block list.
struct AddressItemCache::Block {
    AddressItem items[blockSize];
};

AddressItemCache::~AddressItemCache() { clear(); }

namespace {

// The head of the search parent's group; null for none.
const AddressItem* searchGroup(const AddressItem* parent)
{
    return parent ? (parent->head ? parent->head : parent) : nullptr;
}

}

// Decides whether a cached item answers a request. Offsets matter only if the item or the request
// carries the flag; then 0 and 0xFFFFFFFF are the same, so a flagged item with offset 0 answers
// 0xFFFFFFFF but not 8.
bool AddressItemCache::sameKey(const AddressItem& item, AddressItem* parent, uint16_t mapIndex, uint32_t entry,
    uint32_t houseIndexOffset, uint8_t level, uint8_t flag)
{
    if (item.entry != entry || item.mapIndex != mapIndex || item.level != level)
        return false;
    // Search parents that were found apart and later united count as one.
    if (searchGroup(item.searchParent) != searchGroup(parent))
        return false;
    if (!item.keyFlag && !flag)
        return true;
    auto plain = [](uint32_t v) { return v == 0xFFFFFFFF ? 0u : v; };
    return plain(item.houseIndexOffset) == plain(houseIndexOffset);
}

// The three parts occupy separate bits, so different triples cannot collide: map 2, level 5, entry
// 7 give 0x0500020000000007. Items sharing a key therefore differ only in search parent or offset.
uint64_t AddressItemCache::keyHash(uint16_t mapIndex, uint32_t entry, uint8_t level)
{
    return (uint64_t(mapIndex) << 40) ^ (uint64_t(level) << 56) ^ entry;
}

// Must be called with m_mutex held. Null when memory runs out.
AddressItem* AddressItemCache::allocate()
{
    if (m_free.empty()) {
        os::OwnedPtr<Block> block(new (std::nothrow) Block);
        // Room for the whole block is reserved up front, before the block is added and its items
        // are listed.
        if (!block || !m_free.reserve(blockSize))
            return nullptr;
        Block* raw = block.get();
        if (!m_blocks.push_back(std::move(block)))
            return nullptr;
        // The last item goes straight to the caller, so one fewer than blockSize enters the free
        // list.
        for (uint32_t i = 0; i + 1 < blockSize; ++i)
            m_free.push_back(&raw->items[i]);
        return &raw->items[blockSize - 1];
    }
    AddressItem* item = m_free.back();
    m_free.resize(m_free.size() - 1);
    return item;
}

AddressItem* AddressItemCache::findOrCreate(AddressItem* parent, uint16_t mapIndex, uint32_t entry,
    uint32_t houseIndexOffset, uint8_t level, uint8_t flag, bool& made)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    made = false;
    const uint64_t key = keyHash(mapIndex, entry, level);
    // Keeps the table at most half full, so probing finds an empty slot: 64 slots take 32 keys,
    // and the next request grows them. Growing must come before slotOf, whose reference would
    // otherwise dangle.
    if (m_slots.empty() || (m_keys + 1) * 2 > m_slots.size())
        growSlots();
    Slot& slot = slotOf(key);
    if (slot.first) {
        if (sameKey(*slot.first, parent, mapIndex, entry, houseIndexOffset, level, flag))
            return slot.first;
        for (uint32_t at = slot.more; at != noMore; at = m_more[at].next)
            if (sameKey(*m_more[at].item, parent, mapIndex, entry, houseIndexOffset, level, flag))
                return m_more[at].item;
    }
    // Allocated before the table is touched, so a failure leaves slot and counts unchanged.
    AddressItem* item = allocate();
    if (!item)
        return nullptr;
    if (!slot.first) {
        slot.key = key;
        slot.first = item;
        ++m_keys;
    } else {
        // Further items of a key are chained by index, as m_more may move when it grows. Appending
        // at the tail keeps them in order of creation.
        const uint32_t added = uint32_t(m_more.size());
        m_more.push_back({item, noMore});
        if (slot.moreTail == noMore)
            slot.more = added;
        else
            m_more[slot.moreTail].next = added;
        slot.moreTail = added;
    }
    ++m_itemCount;
    item->parent = parent;
    // parent may later be replaced when parents are united; searchParent keeps the one the item
    // was requested under.
    item->searchParent = parent;
    item->mapIndex = mapIndex;
    item->entry = entry;
    item->houseIndexOffset = houseIndexOffset;
    item->level = level;
    item->keyFlag = flag;
    made = true;
    return item;
}

// Returns the key's slot, or the empty one where it belongs. The size must be a power of two and a
// slot must be free, or the probing would not end.
AddressItemCache::Slot& AddressItemCache::slotOf(uint64_t key)
{
    const size_t mask = m_slots.size() - 1;
    // Keys differ mostly in their low bits (entry numbers): the top bits of the product
    // take all of them, where a window in the middle left runs of neighbours colliding.
    const int shift = 64 - std::countr_zero(m_slots.size());
    size_t at = size_t((key * 0x9E3779B97F4A7C15ull) >> shift);
    while (m_slots[at].first && m_slots[at].key != key)
        at = (at + 1) & mask;
    return m_slots[at];
}

void AddressItemCache::growSlots()
{
    // Starting at 64 and doubling keeps the size a power of two. Slots are placed anew because the
    // index depends on the size; their indices into m_more stay valid.
    std::vector<Slot> old(std::max<size_t>(64, m_slots.size() * 2));
    old.swap(m_slots);
    for (const Slot& s : old)
        if (s.first)
            slotOf(s.key) = s;
}

void AddressItemCache::addUser()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_users;
}

// The last user to leave empties the cache; a release without a user is ignored. The inner scope
// gives up the lock first, since clear takes the same non-recursive mutex.
void AddressItemCache::releaseUser()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_users == 0 || --m_users != 0)
            return;
    }
    clear();
}

// Destroys the items, so pointers held outside become invalid. Swapping with an empty vector also
// gives back the memory that a plain clear would keep.
void AddressItemCache::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<Slot>().swap(m_slots);
    std::vector<MoreItem>().swap(m_more);
    m_keys = 0;
    m_itemCount = 0;
    m_free.resize(0);
    m_blocks.resize(0);
    m_clearCount.fetch_add(1, std::memory_order_relaxed);
    // Runs with m_mutex held, so noteKeysChanged must not lock it itself.
    noteKeysChanged();
}

uint32_t AddressItemCache::blockCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_blocks.size();
}

// Counts the items handed out since the last clear, not those waiting in the free list.
uint32_t AddressItemCache::size() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_itemCount;
}
