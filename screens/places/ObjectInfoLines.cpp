/*
 * Turns the raw fields of a place into what a properties page shows and what its buttons act on:
 * label texts, phone numbers, a web address and a distance. The functions keep no state, and input
 * they cannot use gives an empty result or 0, not an error. One check can thus decide both whether
 * a button appears and what it does.
 */
#include "screens/places/ObjectInfoLines.h"

#include "gps/UnitOptions.h"
#include "gps/ValueFormat.h"
#include "map/PlaceRecord.h"
#include "os/core/FastMath.h"
#include "os/net/Url.h"
#include "os/sys/Phone.h"
#include "render/geometry/GroundGeometry.h"

#include <cmath>

namespace places {

namespace {

// Addresses longer than this are not handed to the browser.
constexpr uint32_t longestWebAddress = 2048;

bool isBlankOrControl(os::Char c)
{
    return c <= 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F);
}

os::String trimmedPiece(const os::String& text, uint32_t from, uint32_t to)
{
    while (from < to && isBlankOrControl(text.c_str()[from]))
        ++from;
    while (to > from && isBlankOrControl(text.c_str()[to - 1]))
        --to;
    return text.substr(from, to - from);
}

bool startsWithScheme(const os::String& text, const char* scheme)
{
    uint32_t i = 0;
    for (; scheme[i] != 0; ++i) {
        if (i >= text.length())
            return false;
        os::Char c = text.c_str()[i];
        if (c >= u'A' && c <= u'Z')
            c = os::Char(c - u'A' + u'a');
        if (c != os::Char(scheme[i]))
            return false;
    }
    return true;
}

}  // namespace

LabeledValueTexts labeledValueTexts(const std::vector<LabeledValue>& lines, const os::String& suffix,
                                    const os::String& separator)
{
    LabeledValueTexts out;
    for (size_t i = 0; i < lines.size(); ++i) {
        out.labels.push_back(os::String::format(u"%ls%ls ", lines[i].label, suffix));
        const bool last = i + 1 == lines.size();
        out.values.push_back(os::String::format(u"%ls%ls", lines[i].value, last ? os::String() : separator));
    }
    return out;
}

std::vector<os::String> phoneChoices(const os::String& line)
{
    std::vector<os::String> out;
    if (line.isEmpty())
        return out;
    uint32_t from = 0;
    const uint32_t length = line.length();
    // The loop runs one past the last character, so that the end closes the last piece as a comma
    // would: "12, 34," gives "12", "34" and an empty piece.
    for (uint32_t i = 0; i <= length; ++i) {
        if (i < length && line.c_str()[i] != u',')
            continue;
        out.push_back(trimmedPiece(line, from, i));
        from = i + 1;
    }
    return out;
}

os::String dialableNumber(const os::String& choice)
{
    const os::String number = os::Phone::filterNumber(choice);
    // What the filter leaves counts only with a digit in it, so a lone "+" is not dialled.
    for (uint32_t i = 0; i < number.length(); ++i)
        if (number.c_str()[i] >= u'0' && number.c_str()[i] <= u'9')
            return number;
    return os::String();
}

bool hasDialableNumber(const os::String& line)
{
    for (const os::String& choice : phoneChoices(line))
        if (!dialableNumber(choice).isEmpty())
            return true;
    return false;
}

os::String webButtonAddress(const os::String& text)
{
    if (text.isEmpty() || text.length() > longestWebAddress)
        return os::String();
    if (!startsWithScheme(text, "http://") && !startsWithScheme(text, "https://"))
        return os::String();
    for (uint32_t i = 0; i < text.length(); ++i)
        if (isBlankOrControl(text.c_str()[i]))
            return os::String();
    try {
        const os::Url url(text);
        if (!url.isValid() || url.host().isEmpty())
            return os::String();
    } catch (const os::Exception&) {
        return os::String();
    }
    return text;
}

float placeDistanceMetres(const PlaceRecord& place, const gfx::Point* position)
{
    float metres = 0;
    if (position) {
        metres = mapDistanceMetres(place.position, *position);
    } else if (place.distanceSquared > 0) {
        const uint64_t squared = uint64_t(place.distanceSquared);
        // Below, a root above 0xFFFFFFFF is stepped down before it is squared, since its square
        // would wrap in 64 bits.
        uint64_t root = os::isqrt64(squared);
        // The floor of the root: the rounded one may lie one above.
        while (root > 0 && (root > 0xFFFFFFFFull || root * root > squared))
            --root;
        // 2^30 map units span half the equator, so one unit is about 0.01866 m: a squared distance
        // of 10000000000 has the root 100000, which gives 1866 m.
        const float metresPerUnit = float(3.14159265358979323846 * 6378137.0 / 1073741824.0);
        metres = float(root) * metresPerUnit;
    }
    // Written this way round, the test turns NaN into 0 as well.
    if (!(metres > 0))
        return 0;
    return std::floor(metres + 0.5f);
}

os::String placeDistanceText(float metres, const UnitOptions& units)
{
    os::String number, unit;
    formatDistanceParts(metres, units, number, unit);
    return os::String::format(u"%ls %ls", number, unit);
}

}  // namespace places
