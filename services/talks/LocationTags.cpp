/*
 * Builds the tagged text for a position and reads five tagged forms back into a FriendsDataRecord.
 * In the three bracketed forms tagValue finds the tag and cuts its value at the next terminator;
 * the remaining fields are then looked up with valueOf from that point on. The other two forms are
 * scanned for numbers. A reader whose marker is absent returns false before it touches the record,
 * which lets readAnyLocationTag try one after the other on the same record. Once the marker is
 * found the reader returns true and sets the text, even when the coordinates are unusable.
 */
#include "services/talks/LocationTags.h"

#include "gps/ValueFormat.h"
#include "render/view/MapUnits.h"

#include "os/text/TextRange.h"

#include <algorithm>
#include <cmath>

namespace talks {

namespace {

constexpr const char16_t* ownTag = u"<KestrunLoc>";
// Letters that end a value when they follow '<'. The two sets differ: "<D" ends a value in our own
// tag but is ordinary text in a foreign one.
constexpr const char16_t* ownTerminators = u"NDR";
constexpr const char16_t* foreignTerminators = u"NATCG";
constexpr const char16_t* garminTag = u"<GarminLoc>";
constexpr const char16_t* peerPointTag = u"<PeerPoint>";
constexpr const char16_t* papagoMarker = u"PAPAGO:";
constexpr const char16_t* mapKingMarker = u"MapKing:";

// Where a tag's value ends: at the next '<' directly followed by one of the terminator
// letters, or at the end of the text.
uint32_t valueEnd(const os::String& text, uint32_t from, const os::String& terminators)
{
    // Stops one short so that the character after '<' can be read; a '<' at the very end therefore
    // belongs to the value. With the letters NDR, "a<b<N>c" read from 0 ends at 3, because "<b" is
    // no terminator.
    for (uint32_t at = from; at + 1 < text.length(); ++at) {
        if (text.c_str()[at] == u'<' && terminators.find(text.c_str()[at + 1]) != os::npos)
            return at;
    }
    return text.length();
}

// The value of the first tag at or after from; false when the tag is not there. end gets
// the index just past the value.
bool tagValue(const os::String& text, const char16_t* tag, const os::String& terminators, uint32_t from,
              os::String& value, uint32_t& end)
{
    const os::String needle(tag);
    const uint32_t at = text.find(needle, from);
    // Neither value nor end is changed here, so callers set both beforehand or stop on false.
    if (at == os::npos)
        return false;
    // In "<KestrunLoc>N1<N>Hi" the value starts at 12 and ends at 14, and the search for "<N>"
    // then goes on from 14.
    const uint32_t start = at + needle.length();
    end = valueEnd(text, start, terminators);
    value = text.substr(start, end - start);
    return true;
}

// A missing tag and an empty value both give an empty string; the callers treat the two alike.
os::String valueOf(const os::String& text, const char16_t* tag, const os::String& terminators, uint32_t from)
{
    os::String value;
    uint32_t end = 0;
    tagValue(text, tag, terminators, from, value, end);
    return value;
}

bool onTheGlobe(double longitude, double latitude)
{
    return std::isfinite(longitude) && std::isfinite(latitude) && std::fabs(longitude) <= 180.0 &&
           std::fabs(latitude) <= 90.0;
}

bool setPosition(FriendsDataRecord& record, double longitude, double latitude)
{
    // Cleared first, so that a refused pair does not leave an earlier position in the record.
    record.hasPosition = false;
    record.position = gfx::Point {};
    if (!onTheGlobe(longitude, latitude))
        return false;
    record.position = gfx::Point {degreesToMapUnits(longitude), degreesToMapUnits(latitude)};
    record.hasPosition = true;
    return true;
}

int hexDigit(os::Char c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// Eight hexadecimal digits at from: an angle of 2^32 units per full circle.
bool readAngle(const os::String& code, uint32_t from, int32_t& angle)
{
    // Collected unsigned so that the top bit can be filled by shifting; the cast at the end gives
    // the sign. "20000000" is 45 degrees, "C0000000" is -90.
    uint32_t value = 0;
    for (uint32_t i = 0; i < 8; ++i) {
        const int digit = hexDigit(code.c_str()[from + i]);
        if (digit < 0)
            return false;
        value = value << 4 | uint32_t(digit);
    }
    angle = int32_t(value);
    return true;
}

// The "<G>" code: character 7 is '2', y and x are eight hexadecimal digits each at fixed
// places. Anything short, unreadable or off the globe leaves the record without a position.
void readPositionCode(const os::String& code, uint32_t yAt, uint32_t xAt, FriendsDataRecord& record)
{
    record.hasPosition = false;
    // Places 8 and 16 need 24 characters, places 24 and 32 need 40. Either length also covers
    // character 7, which is why the length is tested first in the condition below.
    const uint32_t needed = std::max(xAt, yAt) + 8;
    int32_t x = 0, y = 0;
    if (code.length() < needed || code.c_str()[7] != u'2' || !readAngle(code, xAt, x) || !readAngle(code, yAt, y))
        return;
    // Map units are 2^31 per full circle: the angle shifted by one, keeping its sign.
    const int32_t mapX = x >> 1;
    const int32_t mapY = y >> 1;
    // Readable digits can still be off the globe: a y of "60000000" is 135 degrees and is refused
    // here.
    if (!onTheGlobe(mapUnitsToDegrees(mapX), mapUnitsToDegrees(mapY)))
        return;
    record.position = gfx::Point {mapX, mapY};
    record.hasPosition = true;
}

os::String joinedWithBlank(os::String base, const os::String& more)
{
    // Without this an absent field would leave a trailing blank.
    if (more.isEmpty())
        return base;
    base.append(u' ');
    base.append(more);
    return base;
}

// The text between the second and the third ';', empty when there are fewer than three.
os::String textAfterCoordinates(const os::String& text)
{
    // The first ';' separates the two coordinate groups, the second closes them and the third
    // closes the text: "PAPAGO:37,37,2.3;55,45,20.9;Cafe;" gives "Cafe".
    uint32_t second = os::npos;
    uint32_t count = 0;
    for (uint32_t at = 0; at < text.length(); ++at) {
        if (text.c_str()[at] != u';')
            continue;
        ++count;
        if (count == 2)
            second = at;
        else if (count == 3)
            return text.substr(second + 1, at - second - 1);
    }
    return os::String();
}

bool readDegreesText(const os::String& text, const char16_t* marker, const char16_t* pattern,
                     FriendsDataRecord& record)
{
    if (text.find(os::String(marker)) == os::npos)
        return false;
    int32_t v[8] = {};
    const uint32_t read = text.scanf(pattern, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7]);
    record.hasPosition = false;
    // Fewer than eight numbers leave the record without a position, but its text is still taken
    // below.
    if (read == 8) {
        const float x = float(v[0]) + float(v[1]) / 60.0f + (float(v[2]) + float(v[3]) / 10.0f) / 3600.0f;
        const float y = float(v[4]) + float(v[5]) / 60.0f + (float(v[6]) + float(v[7]) / 10.0f) / 3600.0f;
        setPosition(record, double(x), double(y));
    }
    record.text = textAfterCoordinates(text);
    return true;
}

}  // namespace

// Without a position the tag stays with an empty value: the text "Hi" becomes "<KestrunLoc><N>Hi",
// which parseLocationTags reads back as a text without a position.
os::String formatLocationTag(const os::String& text, bool hasPosition, const gfx::Point& position)
{
    os::String tag(ownTag);
    if (hasPosition)
        tag.append(formatCoordinates(position, 1));
    if (!text.isEmpty()) {
        tag.append(os::String(u"<N>"));
        tag.append(text);
    }
    return tag;
}

bool parseLocationTags(const os::String& text, FriendsDataRecord& record)
{
    const os::String terminators(ownTerminators);
    os::String coordinates;
    uint32_t end = 0;
    if (!tagValue(text, ownTag, terminators, 0, coordinates, end))
        return false;
    // Both fields are searched from the end of the coordinates, so they may come in either order.
    const os::String name = valueOf(text, u"<N>", terminators, end);
    const os::String description = valueOf(text, u"<D>", terminators, end);
    if (description.isEmpty()) {
        record.text = name;
    } else if (name.isEmpty()) {
        record.text = description;
    } else {
        record.text = description;
        record.text.append(u'\n');
        record.text.append(name);
    }
    // The record may come in with a position; from here on it has one only if the coordinates are
    // read and accepted.
    record.hasPosition = false;
    float longitude = 0, latitude = 0;
    // The longitude is the first output although the tag's text puts the latitude first.
    if (!coordinates.isEmpty() && os::TextRange::parseCoordinates(coordinates.c_str(), longitude, latitude))
        setPosition(record, double(longitude), double(latitude));
    return true;
}

bool readGarminLocTag(const os::String& text, FriendsDataRecord& record)
{
    const os::String terminators(foreignTerminators);
    os::String base;
    uint32_t end = 0;
    if (!tagValue(text, garminTag, terminators, 0, base, end))
        return false;
    // The "<A>" value goes before the "<T>" value wherever the two stand in the text.
    base = joinedWithBlank(base, valueOf(text, u"<A>", terminators, end));
    record.text = joinedWithBlank(base, valueOf(text, u"<T>", terminators, end));
    record.hasPosition = false;
    const os::String code = valueOf(text, u"<G>", terminators, end);
    // y takes characters 8 to 15 of the code and x 16 to 23.
    if (!code.isEmpty())
        readPositionCode(code, 8, 16, record);
    return true;
}

bool readPeerPointTag(const os::String& text, FriendsDataRecord& record)
{
    const os::String terminators(foreignTerminators);
    os::String value;
    uint32_t end = 0;
    if (!tagValue(text, peerPointTag, terminators, 0, value, end))
        return false;
    record.text = value;
    record.hasPosition = false;
    const os::String code = valueOf(text, u"<G>", terminators, end);
    // The same code with its angles further back: y in characters 24 to 31, x in 32 to 39.
    if (!code.isEmpty())
        readPositionCode(code, 24, 32, record);
    return true;
}

bool readPapagoText(const os::String& text, FriendsDataRecord& record)
{
    return readDegreesText(text, papagoMarker, u"PAPAGO:%d,%d,%d.%d;%d,%d,%d.%d", record);
}

bool readMapKingText(const os::String& text, FriendsDataRecord& record)
{
    return readDegreesText(text, mapKingMarker, u"MapKing:%d,%d,%d.%d;%d,%d,%d.%d", record);
}

bool readAnyLocationTag(const os::String& text, FriendsDataRecord& record)
{
    // The first form present ends the search even if its coordinates are unusable; later forms are
    // not tried for a position.
    return parseLocationTags(text, record) || readGarminLocTag(text, record) || readPeerPointTag(text, record) ||
           readPapagoText(text, record) || readMapKingText(text, record);
}

}
