#include "FuzzSupport.h"

#include "services/talks/LocationTags.h"

#include "render/view/MapUnits.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

// Any bytes as the UTF-16 text of an incoming text message, tried against every tag form:
// a position read is on the globe; our own tag written with it reads back.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    os::String text;
    for (size_t i = 0; i + 1 < size; i += 2)
        text.append(os::Char(data[i] | data[i + 1] << 8));
    talks::FriendsDataRecord record;
    if (!talks::readAnyLocationTag(text, record))
        return 0;
    if (record.hasPosition) {
        const double longitude = mapUnitsToDegrees(record.position.x);
        const double latitude = mapUnitsToDegrees(record.position.y);
        if (!(std::fabs(longitude) <= 180.0001) || !(std::fabs(latitude) <= 90.0001))
            fuzz::fail("a position read lies on the globe");
    }
    talks::FriendsDataRecord again;
    if (!talks::parseLocationTags(talks::formatLocationTag(record.text, record.hasPosition, record.position), again))
        fuzz::fail("our own tag reads back");
    return 0;
}
