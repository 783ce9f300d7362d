#pragma once

#include "ObjectMapFixture.h"

#include "map/search/AddressItem.h"

namespace maptest {

// Name ids of the address fixture.
enum AddressName : int32_t {
    nameKestria,
    nameOtherland,
    nameNorth,
    nameSouth,
    nameParishA,
    nameParishB,
    nameTown,
    nameVillage,
    nameOldTown,
    nameHighStreet,
    nameMillLane,
    nameTen,
    nameTwo,
    nameOneA,
    nameSeaside,
};

inline const std::vector<std::u16string>& addressNameTexts()
{
    static const std::vector<std::u16string> texts = {u"Kestria", u"Otherland", u"North", u"South", u"Parish A",
        u"Parish B", u"Town", u"Village", u"Old Town", u"High Street", u"Mill Lane", u"10", u"2", u"1a",
        u"Sea\u0001side", u"Lake"};
    return texts;
}

// Levels of two countries down to two streets; entry i of a level lists its parent index
// (0-based) and name, and the code of level 0 or the type of levels 3 and 4.
inline mapwriter::AddressLevelsScene addressLevels(bool richer = true)
{
    mapwriter::AddressLevelsScene s;
    s.richer = richer;
    s.levels[0] = {{0, nameKestria, 0x114}, {0, nameOtherland, 0xA03}};
    s.levels[1] = {{0, nameNorth, 0}, {1, nameSouth, 0}, {0, nameSeaside, 0}};
    s.levels[2] = {{0, nameParishA, 0}, {1, nameParishB, 0}};
    s.levels[3] = {{0, nameTown, 7}, {1, nameVillage, 3}, {0, -1, 0}};
    s.levels[4] = {{0, nameOldTown, 2}, {1, nameVillage, 4}};
    s.levels[5] = {{0, nameHighStreet, 0}, {0, nameMillLane, 0}, {1, nameVillage, 0}};
    return s;
}

// A version-18 (or other) grid map with the address levels, house objects and roads in
// its fine level and, when asked, a house-number index.
inline mapwriter::OwnMapScene addressScene(uint32_t version, bool withHouseIndex = true)
{
    using mapwriter::SceneObject;
    std::vector<SceneObject> objects;
    objects.push_back(sceneObject(0, 0x2800, {{100, 10}}, nameTen));
    objects.push_back(sceneObject(0, 0x2800, {{120, 10}}, nameTwo));
    objects.push_back(sceneObject(0, 0x2800, {{140, 10}}, nameOneA));
    objects.push_back(sceneObject(0, 0x2800, {{160, 10}}, -1));
    // The street's line in two roads: (0, 0) to (1700, 0).
    objects.push_back(sceneObject(1, 1, {{0, 0}, {400, 0}, {800, 0}}, nameHighStreet));
    objects.push_back(sceneObject(1, 1, {{800, 0}, {1300, 0}, {1700, 0}}, nameHighStreet));
    mapwriter::OwnMapScene s = objectScene(version, objects);
    mapwriter::NameLanguageScene en;
    en.language = english;
    std::vector<std::u16string> first(addressNameTexts().begin(), addressNameTexts().end() - 1);
    en.groups = {{{{0, first}}}, {{{0, {u"Lake"}}}}};
    s.names = mapwriter::NameAreaScene{};
    s.names.languages = {en};
    s.nameTexts = addressNameTexts();
    s.addressBlock = true;
    s.withAddressLevels = true;
    s.addressLevels = addressLevels(version >= 18);
    // Houses are placed at precision 28.
    s.header.scaleLimit = 28;
    if (withHouseIndex) {
        s.withHouseIndex = true;
        mapwriter::HouseIndexScene& h = s.houseIndex;
        h.version = 4;
        h.precision = 28;
        h.xBits = 8;
        h.yBits = 8;
        mapwriter::StreetHousesScene street;
        street.houses = {{1, 0}, {1, 1}, {1, 2}, {1, 3}};
        street.points = {{nameOneA, 3, 4, 5, 6, {{1, 2}}}, {nameTen, 7, 8, 9, 10, {}}};
        mapwriter::HouseGroupScene group;
        group.roads = {{1, 4}, {1, 5}};
        group.ranges = {{0, 3, 1, 9, 2, 10}};
        street.groups = {group};
        h.streets = {street};
    }
    return s;
}

constexpr uint32_t addressSections = drawingSections;

// A street item whose house-number record lies at the offset, inside the rectangle.
inline AddressItem* streetItem(uint32_t entry, uint32_t houseOffset, const gfx::Rect& rect)
{
    return AddressItem::create(nullptr, 0, entry, houseOffset, nullptr, &rect, 0xFFFF, AddressItem::noCode, 0, 5, 0);
}

}
