#include "exchange/PlaceText.h"

#include "map/FoundObject.h"
#include "map/Map.h"
#include "map/ObjectHitList.h"
#include "map/PlaceRecord.h"
#include "map/layered/ObjectTypeSet.h"
#include "os/core/OwnedPtr.h"
#include "ui/settings/Settings.h"

namespace exchange {

namespace {

// The detail value the object search reads the hits with.
constexpr uint32_t placeDetail = 65535;
// The level handed to the object search, which reads the finest objects.
constexpr uint8_t placeSearchMode = 2;

}  // namespace

os::String placeAddress(const PlaceRecord& place)
{
    const bool streetFirst = Settings::instance().OptionPA_StreetAddressFormat.get() != 0;
    os::String line;
    const os::String& a = streetFirst ? place.street : place.house;
    const os::String& b = streetFirst ? place.house : place.street;
    line.append(a);
    if (!a.isEmpty() && !b.isEmpty())
        line.append(u", ");
    line.append(b);
    if (line.isEmpty())
        line = place.text;
    return line;
}

os::String placeName(const PlaceRecord& place)
{
    os::String address = placeAddress(place);
    return address.isEmpty() ? place.description : address;
}

os::String formatPlaceDetails(Map* map, const gfx::Point& point, float radiusMetres, bool search, uint16_t typeCode,
    bool usePlaceName, const os::String& fallback, uint16_t* outType)
{
    if (outType)
        *outType = 0xFFFF;
    if (!map || !search)
        return fallback;
    ObjectTypeSet types;
    if (typeCode == 0xFFFF) {
        types.addAll();
    } else {
        for (uint32_t kind = 0; kind < 4; ++kind)
            types.add(kind, typeCode);
    }
    try {
        const os::OwnedPtr<ObjectHitList> hits(
            map->findObjectsNear(placeSearchMode, true, point.x, point.y, radiusMetres, types, nullptr, nullptr));
        if (!hits)
            return fallback;
        hits->setReferencePoint(point);
        const uint16_t language = uint16_t(Settings::instance().MapLanguage.get());
        for (uint32_t i = 0; i < hits->count(); ++i) {
            FoundObject object;
            if (!hits->item(i, object, placeDetail))
                continue;
            PlaceRecord place;
            place.fromFoundObject(object, PlaceRecord::mapObjectKind, language, false, false);
            os::String text;
            if (usePlaceName)
                text = placeName(place);
            if (text.isEmpty()) {
                if (!place.name.isEmpty() && place.name != place.street && place.name != place.text)
                    text = place.name;
                else if (!place.street.isEmpty())
                    text = placeAddress(place);
                else
                    text = place.name;
            }
            if (!text.isEmpty()) {
                if (outType)
                    *outType = place.typeCode;
                return text;
            }
        }
    } catch (...) {
        // A map that cannot answer names nothing.
    }
    return fallback;
}

}  // namespace exchange
