/*
 * Keeps the whole hierarchy in one flat vector, filled by the constructor, where a place's index
 * is its identity: parents, entry numbers and positions all derive from it. Address searches walk
 * the tree down from a parent item, child searches list a street's buildings or crossings, and
 * both report the matches and typing hints through the caller's result info. Items are made only
 * when a search or a test first needs them, and are then remembered by pointer, which is how an
 * item passed back in is traced to its place. Once the items are gone, forgetItems must run before
 * the next search.
 */
#pragma once

// A small address hierarchy answering the map's address search in memory: two countries,
// a region and a parish, the sample town "Kest" with one district and the village
// "Eastbrook" with two, the sample town's streets, and buildings and crossings on some of
// them. Names match at word starts, case-insensitively, as the atlas's search does; each
// listed name adds the character after its match to the next-character hints.

#include "map/common/CharPattern.h"
#include "map/search/AddressItem.h"
#include "map/search/MultilingualName.h"
#include "map/search/NameSearchContext.h"
#include "map/search/ResultIterators.h"
#include "map/search/SearchResultList.h"
#include "support/NeutralMap.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class AddressTownMap : public NeutralMap {
public:
    struct Place {
        std::u16string name;
        uint8_t level = 0;
        int32_t parent = -1;
        // Buildings (0) and crossings (1) are the children of a street.
        int32_t childKind = -1;
        // A building's full house-number text, a crossing's street.
        std::u16string text;
        // Set for the countries only; the other places take over their parent's code when their
        // item is made.
        uint32_t code = AddressItem::noCode;
        gfx::Point point;
        // Not owned. Null until itemOf makes the item or loadObjectDetails adopts a record.
        AddressItem* item = nullptr;
    };

    // Present: all four middle levels; shown: region, city, district; kept (not skipped):
    // city and district.
    static constexpr uint32_t formatWord = 0xF | (0xD << 4) | (0xC << 8);

    AddressTownMap()
        : NeutralMap(MapLocation(os::String(u"\\Town.qm2"), 0, nullptr))
    {
        const int32_t kestland = add(u"Kestland", 0, -1);
        // Reached by index and not by a kept reference, since each add may move the vector's
        // contents.
        m_places[size_t(kestland)].code = formatWord;
        const int32_t otherland = add(u"Otherland", 0, -1);
        m_places[size_t(otherland)].code = formatWord;
        const int32_t shire = add(u"Kest Shire", 1, kestland);
        const int32_t parish = add(u"Mill Parish", 2, shire);
        const int32_t kest = add(u"Kest", 3, parish);
        const int32_t eastbrook = add(u"Eastbrook", 3, parish);
        // The inner calls run first, so the shire gets index 6, the parish 7 and the town 8: a
        // parent must exist before its child can name it.
        const int32_t far = add(u"Far", 3, add(u"Far Parish", 2, add(u"Far Shire", 1, otherland)));
        const int32_t centre = add(u"Kest Centre", 4, kest);
        const int32_t northEnd = add(u"North End", 4, eastbrook);
        const int32_t lakeSide = add(u"Lake Side", 4, eastbrook);
        add(u"Far Centre", 4, far);
        for (const char16_t* street : {u"Bridge Street", u"Church Street", u"Elm Row", u"High Street", u"Lake Road",
                 u"Market Road", u"Mill Lane", u"North Road", u"Oak Avenue", u"Ring Road", u"Station Road"})
            add(street, 5, centre);
        add(u"Mill Lane", 5, northEnd);
        add(u"Eastbrook Road", 5, lakeSide);
        add(u"Station Road", 5, lakeSide);
        // Looked up with the parent, because street names repeat: Mill Lane and Station Road each
        // occur in two districts.
        const int32_t oak = find(u"Oak Avenue", centre);
        building(u"12", u"12 east, Oak Avenue", oak);
        building(u"12", u"12 west, Oak Avenue", oak);
        building(u"3", u"3, Oak Avenue", oak);
        building(u"21", u"21, Oak Avenue", oak);
        building(u"3", u"3, Station Road", find(u"Station Road", centre));
        const int32_t bridge = find(u"Bridge Street", centre);
        building(u"21", u"21, Bridge Street", bridge);
        crossing(u"High Street", bridge);
        crossing(u"Mill Lane", bridge);
        crossing(u"Bridge Street", find(u"High Street", centre));
        // Gives each place a position of its own, from its index: Bridge Street, index 13, lies at
        // (1481, 2143). Adding a place earlier in the list shifts the later ones.
        for (Place& p : m_places)
            p.point = gfx::Point{1000 + 37 * int32_t(&p - m_places.data()), 2000 + 11 * int32_t(&p - m_places.data())};
    }

    // The places of a level (a street's buildings or crossings: level 6, with their kind).
    std::vector<const Place*> placesOf(uint8_t level, int32_t childKind = -1) const
    {
        // A negative kind takes all: level 6 alone gives nine places, with kind 0 the six
        // buildings. The pointers stay good because no place is added after construction.
        std::vector<const Place*> out;
        for (const Place& p : m_places)
            if (p.level == level && (childKind < 0 || p.childKind == childKind))
                out.push_back(&p);
        return out;
    }
    const Place& place(int32_t index) const { return m_places[size_t(index)]; }
    // Whether the place lies below the ancestor.
    bool isBelow(const Place& p, int32_t ancestor) const
    {
        // Starts at the parent, so a place does not lie below itself.
        for (int32_t at = p.parent; at >= 0; at = m_places[size_t(at)].parent)
            if (at == ancestor)
                return true;
        return false;
    }
    int32_t find(const std::u16string& name, int32_t parent) const
    {
        for (size_t i = 0; i < m_places.size(); ++i)
            if (m_places[i].name == name && m_places[i].parent == parent)
                return int32_t(i);
        return -1;
    }
    int32_t indexOf(const AddressItem* item) const
    {
        // Compares addresses, not contents. The test for null keeps a null item from matching the
        // places that have no item yet.
        for (size_t i = 0; i < m_places.size(); ++i)
            if (m_places[i].item == item && item)
                return int32_t(i);
        return -1;
    }

    void setStamp(uint32_t stamp) { m_stamp = stamp; }
    uint32_t dataStamp() override { return m_stamp; }
    bool hasAddressIndex() override { return true; }

    NameSearchContext* searchAddress(uint32_t, const CharPattern& pattern, SearchResultInfo& info,
        AddressItem* parent, uint32_t fromLevel, uint32_t toLevel) override
    {
        auto* context = new NameSearchContext(pattern);
        // A null parent gives -1, the parent index of the countries, so the search then covers the
        // whole tree. An item the map does not know does the same.
        walk(indexOf(parent), pattern, info, *context, fromLevel, toLevel);
        return context;
    }

    SearchResultIterator* searchChildren(AddressItem& street, const CharPattern& pattern, SearchResultInfo& info,
        uint32_t option, bool) override
    {
        const int32_t parent = indexOf(&street);
        auto* found = new ResultIdList;
        for (size_t i = 0; i < m_places.size(); ++i) {
            const Place& p = m_places[i];
            // The match is tested last because listed also adds hints and fragments, which must
            // come only from children of this street and kind.
            if (p.parent != parent || p.childKind != int32_t(option) || !listed(p, pattern, info))
                continue;
            found->append(itemOf(int32_t(i)));
        }
        return found;
    }

    bool hasChildren(AddressItem& record, uint32_t option) override
    {
        const int32_t parent = indexOf(&record);
        // Without the check on parent, an unknown record would be compared with the countries' -1.
        for (const Place& p : m_places)
            if (parent >= 0 && p.parent == parent && p.childKind == int32_t(option))
                return true;
        return false;
    }

    // A record read back from the settings names its place by entry number.
    void loadObjectDetails(AddressItem& record, uint32_t) override
    {
        if (record.entry >= m_places.size())
            return;
        fillDetails(record, int32_t(record.entry));
        // The first record read for a place becomes its item, so later searches can start from it
        // and itemOf hands it out instead of making a second one.
        if (!m_places[record.entry].item)
            m_places[record.entry].item = &record;
    }

    // The item of a place, made once, with its parents.
    AddressItem* itemOf(int32_t index)
    {
        Place& p = m_places[size_t(index)];
        if (p.item)
            return p.item;
        // Parents come first, up to the country, since an item is created under its parent's item.
        // The recursion adds no place, so the reference p stays valid.
        AddressItem* parent = p.parent >= 0 ? itemOf(p.parent) : nullptr;
        const gfx::Rect rect{p.point.x - 50, p.point.y - 50, p.point.x + 50, p.point.y + 50};
        p.item = parent ? AddressItem::create(parent, 0, uint32_t(index), 0, &p.point, &rect, 1033,
                              parent->code, 0, p.level, 0)
                        : AddressItem::createRoot(p.level, 0, uint32_t(index), 0, &p.point, &rect, 1033, p.code, 0, 0);
        if (!p.item)
            return nullptr;
        // The country's code thus passes down the chain: High Street gets Kestland's through
        // district, town, parish and shire.
        p.item->code = p.code != AddressItem::noCode ? p.code : (parent ? parent->code : p.code);
        fillDetails(*p.item, index);
        return p.item;
    }

    void fillDetails(AddressItem& item, int32_t index)
    {
        const Place& p = m_places[size_t(index)];
        MultilingualName& details = item.details();
        details.defaultName = os::String(p.name.c_str());
        // The two buildings numbered 12 share a default name; only this text, "12 east, Oak
        // Avenue" or "12 west, Oak Avenue", tells them apart.
        details.names.set(1033, os::String((p.text.empty() ? p.name : p.text).c_str()));
        details.point = p.point;
        details.language = 1033;
        details.objectType = p.level == 3 ? 10 : 0;
        item.flags |= AddressItem::flagDetailsLoaded;
        bool offers = false;
        // Buildings and crossings do not count: Kest Centre, with streets below it, gets state 1,
        // Oak Avenue with its buildings 0.
        for (const Place& child : m_places)
            offers = offers || (child.parent == index && child.childKind < 0);
        item.setMatchState(offers ? 1 : 0);
    }

    // Forgets the items (the cache drops them with its last user).
    void forgetItems()
    {
        // Nothing is deleted here. Old pointers would otherwise be handed out by itemOf; after
        // this it makes new items.
        for (Place& p : m_places)
            p.item = nullptr;
    }

private:
    int32_t add(const char16_t* name, uint8_t level, int32_t parent)
    {
        Place p;
        p.name = name;
        p.level = level;
        p.parent = parent;
        m_places.push_back(p);
        return int32_t(m_places.size() - 1);
    }
    void building(const char16_t* number, const char16_t* text, int32_t street)
    {
        add(number, 6, street);
        m_places.back().childKind = 0;
        m_places.back().text = text;
    }
    void crossing(const char16_t* other, int32_t street)
    {
        add(other, 6, street);
        m_places.back().childKind = 1;
        // The name is the other street and the text the street it hangs under: the crossing under
        // Bridge Street named High Street has the text Bridge Street.
        m_places.back().text = m_places[size_t(street)].name;
    }

    bool listed(const Place& p, const CharPattern& pattern, SearchResultInfo& info) const
    {
        const os::String name(p.name.c_str());
        uint32_t offset = 0;
        // A name without a match leaves the result info untouched.
        if (!pattern.find(name, offset, true))
            return false;
        if (pattern.isEmpty()) {
            // Nothing typed: the first letter of any word may be typed, as the maps offer.
            for (uint32_t c = 0; c < name.length(); ++c)
                if ((c == 0 || *name.charAt(c - 1) == u' ') && *name.charAt(c) != u' ')
                    info.nextCharacters.push_back(*name.charAt(c));
            return true;
        }
        // For "ma", Market Road adds the hint "r" and the fragment "Ma". A match that reaches the
        // end of the name adds a fragment but no hint.
        if (offset + pattern.length() < name.length())
            info.nextCharacters.push_back(*name.charAt(offset + pattern.length()));
        info.fragments.push_back(name.substr(offset, pattern.length()));
        return true;
    }

    // Goes depth first and makes one list for each parent with matches. "mill" at level 5 from the
    // top gives two lists of one street, for Kest Centre and for North End.
    void walk(int32_t parent, const CharPattern& pattern, SearchResultInfo& info, NameSearchContext& context,
        uint32_t from, uint32_t to)
    {
        std::unique_ptr<SearchResultList> results;
        uint32_t level = 0;
        for (size_t i = 0; i < m_places.size(); ++i) {
            const Place& p = m_places[i];
            if (p.parent != parent || p.childKind >= 0)
                continue;
            // Children of one parent share a level, so the last one seen holds for the whole list.
            level = p.level;
            if (p.level >= from && p.level <= to && listed(p, pattern, info)) {
                if (!results)
                    results.reset(new SearchResultList);
                results->addItem(itemOf(int32_t(i)));
            }
            // Goes down whether or not the place itself matched, as a street may match where its
            // town does not.
            if (p.level < to)
                walk(int32_t(i), pattern, info, context, from, to);
        }
        // Deeper lists are added before this one, and a parent without matches adds none, not an
        // empty one.
        if (results)
            context.addResults(level, results.release());
    }

    // The order is also the order of the results.
    std::vector<Place> m_places;
    uint32_t m_stamp = 0x5EED;
};
