/*
 * Turns a GPX or NMEA text into a list of position fixes. The loader picks the format from the
 * first significant character, parses the text, and then fills in missing speed and course from
 * neighbouring fixes. NaN marks an unknown value throughout, so a parser can leave gaps for that
 * last step. NMEA sentences carry a time of day but not always a date, so their fixes are
 * collected first and dated once all lines have been read.
 */
#include "host/GpsTrack.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <limits>
#include <sstream>

namespace host {

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr int64_t millisPerDay = 86400000;
// One knot is 1852 metres an hour, about 0.5144 metres a second.
constexpr double knot = 1852.0 / 3600.0;
constexpr double earthRadius = 6371000.0;
constexpr double pi = 3.14159265358979323846;

// A decimal number filling the whole text; NaN otherwise.
double number(std::string_view text)
{
    while (!text.empty() && std::isspace(uint8_t(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(uint8_t(text.back())))
        text.remove_suffix(1);
    if (text.empty() || text.size() > 64)
        return nan;
    // strtod needs a terminating zero, which a string_view does not promise.
    std::string copy(text);
    char* end = nullptr;
    double value = std::strtod(copy.c_str(), &end);
    // Text left over after the number, as in "12abc", makes the whole field invalid, as do
    // infinities.
    if (*end != 0 || !std::isfinite(value))
        return nan;
    return value;
}

// count decimal digits at at; more than nine could overflow the value and are refused.
bool digits(std::string_view text, size_t at, size_t count, int& value)
{
    // A count of zero succeeds with the value 0, so callers that need a digit must test for empty
    // text themselves.
    if (count > 9 || at + count > text.size())
        return false;
    value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (!std::isdigit(uint8_t(text[i])))
            return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

std::vector<std::string_view> splitFields(std::string_view text)
{
    std::vector<std::string_view> fields;
    size_t start = 0;
    // Runs one step past the end to close the last field. Empty fields are kept, so positions stay
    // fixed, and even empty text gives one field.
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == ',') {
            fields.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return fields;
}

// "ddmm.mmmm" or "dddmm.mmmm" with its hemisphere letter; NaN beyond limit degrees.
double coordinate(std::string_view value, std::string_view hemisphere, int degreeDigits, double limit,
                  char negative, char positive)
{
    // At least two characters must follow the degrees, for the whole minutes.
    if (value.size() < size_t(degreeDigits) + 2 || hemisphere.size() != 1)
        return nan;
    int degrees;
    if (!digits(value, 0, size_t(degreeDigits), degrees))
        return nan;
    double minutes = number(value.substr(size_t(degreeDigits)));
    if (std::isnan(minutes) || minutes < 0 || minutes >= 60)
        return nan;
    // "4807.038" with two degree digits is 48 + 7.038 / 60, about 48.1173 degrees.
    double result = degrees + minutes / 60;
    if (result > limit)
        return nan;
    // The letter is accepted in either case; one that is neither side gives NaN rather than a
    // guessed sign.
    char side = char(std::toupper(uint8_t(hemisphere[0])));
    if (side == negative)
        return -result;
    return side == positive ? result : nan;
}

// "hhmmss" or "hhmmss.sss" to milliseconds of the day; -1 when malformed.
int64_t timeOfDay(std::string_view text)
{
    int hours, minutes, seconds;
    if (!digits(text, 0, 2, hours) || !digits(text, 2, 2, minutes) || !digits(text, 4, 2, seconds))
        return -1;
    // Second 60 is let through for leap seconds.
    if (hours > 23 || minutes > 59 || seconds > 60)
        return -1;
    // Milliseconds from the digits after the point; further digits are dropped.
    int64_t millis = 0;
    if (text.size() > 6) {
        if (text[6] != '.' || text.size() == 7)
            return -1;
        // The scale runs 100, 10, 1, then 0, so ".5" gives 500 and ".1239" gives 123.
        int64_t scale = 100;
        for (size_t i = 7; i < text.size(); ++i) {
            if (!std::isdigit(uint8_t(text[i])))
                return -1;
            millis += (text[i] - '0') * scale;
            scale /= 10;
        }
    }
    // "123519" gives 12 x 3600 + 35 x 60 + 19 = 45319 seconds, so 45319000.
    return (int64_t(hours) * 3600 + minutes * 60 + seconds) * 1000 + millis;
}

// Checks the "*hh" checksum when present and strips it.
bool checkSentence(std::string_view& sentence)
{
    if (sentence.size() < 2 || sentence[0] != '$')
        return false;
    sentence.remove_prefix(1);
    size_t star = sentence.find('*');
    // The checksum is optional: a sentence without a star is accepted as it stands.
    if (star == std::string_view::npos)
        return true;
    std::string_view given = sentence.substr(star + 1);
    while (!given.empty() && std::isspace(uint8_t(given.back())))
        given.remove_suffix(1);
    if (given.size() != 2 || !std::isxdigit(uint8_t(given[0])) || !std::isxdigit(uint8_t(given[1])))
        return false;
    // The checksum is the XOR of the characters between the dollar sign and the star, both
    // excluded.
    uint8_t sum = 0;
    for (size_t i = 0; i < star; ++i)
        sum ^= uint8_t(sentence[i]);
    unsigned expected = unsigned(std::strtoul(std::string(given).c_str(), nullptr, 16));
    // Cut off here so that the last field does not carry the checksum.
    sentence = sentence.substr(0, star);
    return sum == expected;
}

// Collects fixes while the lines are read. The four lists run in parallel, with one entry per fix
// at the same index, and must grow together.
struct NmeaState {
    std::vector<GpsFix> fixes;
    std::vector<int64_t> timesOfDay;  // per fix; -1 unknown
    std::vector<int64_t> knownDays;   // per fix, from its RMC; -1 unknown
    std::vector<int64_t> rollovers;   // per fix: midnights passed before it
    int64_t lastTime = -1;
    int64_t rolloverCount = 0;

    // The fix for this time of day: the last one when it has the same time, else a new one.
    GpsFix& fixAt(int64_t time)
    {
        // GGA and RMC sentences with the same time fill one fix, each adding what the other lacks.
        // A sentence without a usable time cannot be matched and gets its own fix.
        if (fixes.empty() || time < 0 || time != lastTime) {
            // A time far before the last one is on the next day.
            if (time >= 0 && lastTime >= 0 && time < lastTime - millisPerDay / 2)
                ++rolloverCount;
            fixes.emplace_back();
            timesOfDay.push_back(time);
            knownDays.push_back(-1);
            rollovers.push_back(rolloverCount);
        }
        if (time >= 0)
            lastTime = time;
        return fixes.back();
    }
};

void parseGga(const std::vector<std::string_view>& f, NmeaState& state)
{
    if (f.size() < 10)
        return;
    int quality;
    // Quality 0 means the receiver has no fix. The test for empty text is needed because digits
    // accepts a count of zero.
    if (!digits(f[6], 0, f[6].size(), quality) || f[6].empty() || quality == 0)
        return;
    double latitude = coordinate(f[2], f[3], 2, 90, 'S', 'N');
    double longitude = coordinate(f[4], f[5], 3, 180, 'W', 'E');
    // The position is checked before fixAt is called, so a bad sentence adds no empty fix.
    if (std::isnan(latitude) || std::isnan(longitude))
        return;
    // The reference points into the fixes vector and holds only until another fix is added.
    GpsFix& fix = state.fixAt(timeOfDay(f[1]));
    fix.latitude = latitude;
    fix.longitude = longitude;
    fix.hdop = number(f[8]);
    fix.altitude = number(f[9]);
    if (f.size() > 11)
        fix.geoidSeparation = number(f[11]);
}

void parseRmc(const std::vector<std::string_view>& f, NmeaState& state)
{
    // Status A marks valid data; sentences with another status are skipped.
    if (f.size() < 10 || f[2] != "A")
        return;
    double latitude = coordinate(f[3], f[4], 2, 90, 'S', 'N');
    double longitude = coordinate(f[5], f[6], 3, 180, 'W', 'E');
    if (std::isnan(latitude) || std::isnan(longitude))
        return;
    GpsFix& fix = state.fixAt(timeOfDay(f[1]));
    int day, month, year;
    // fixAt has just returned the last fix, so back() is its entry. Two-digit years 80 to 99 fall
    // in the 1900s and 00 to 79 in the 2000s. A bad date leaves the day unknown but keeps the
    // position.
    if (f[9].size() == 6 && digits(f[9], 0, 2, day) && digits(f[9], 2, 2, month) && digits(f[9], 4, 2, year) &&
        day >= 1 && day <= 31 && month >= 1 && month <= 12)
        state.knownDays.back() = daysFromCivil(year < 80 ? 2000 + year : 1900 + year, month, day);
    fix.latitude = latitude;
    fix.longitude = longitude;
    double speed = number(f[7]);
    fix.speed = std::isnan(speed) ? nan : speed * knot;
    fix.course = number(f[8]);
}

// The text between <name ...> and </name> inside element; empty when absent.
std::string_view childText(std::string_view element, std::string_view name)
{
    std::string open = "<" + std::string(name);
    size_t at = 0;
    while ((at = element.find(open, at)) != std::string_view::npos) {
        size_t after = at + open.size();
        // The character after the name must end it, so a search for "ele" does not stop at
        // "<elevation>". An element written as "<ele/>" is passed over too.
        if (after < element.size() && (element[after] == '>' || std::isspace(uint8_t(element[after])))) {
            size_t start = element.find('>', after);
            if (start == std::string_view::npos)
                return {};
            size_t end = element.find("</" + std::string(name), start);
            if (end == std::string_view::npos)
                return {};
            return element.substr(start + 1, end - start - 1);
        }
        at = after;
    }
    return {};
}

// The value of attribute name in a start tag, either quote.
std::string_view attribute(std::string_view tag, std::string_view name)
{
    size_t at = 0;
    while ((at = tag.find(name, at)) != std::string_view::npos) {
        // White space must come before the name, so that "lat" is not found at the end of a longer
        // attribute name.
        bool boundary = at > 0 && std::isspace(uint8_t(tag[at - 1]));
        size_t i = at + name.size();
        while (i < tag.size() && std::isspace(uint8_t(tag[i])))
            ++i;
        if (boundary && i < tag.size() && tag[i] == '=') {
            ++i;
            while (i < tag.size() && std::isspace(uint8_t(tag[i])))
                ++i;
            if (i < tag.size() && (tag[i] == '"' || tag[i] == '\'')) {
                // Only the same kind of quote ends the value, so the other kind may appear inside
                // it.
                size_t end = tag.find(tag[i], i + 1);
                if (end == std::string_view::npos)
                    return {};
                return tag.substr(i + 1, end - i - 1);
            }
        }
        at += name.size();
    }
    return {};
}

std::vector<GpsFix> gpxPoints(std::string_view text, std::string_view name)
{
    std::vector<GpsFix> fixes;
    std::string open = "<" + std::string(name);
    std::string close = "</" + std::string(name) + ">";
    size_t at = 0;
    while ((at = text.find(open, at)) != std::string_view::npos) {
        size_t after = at + open.size();
        // Skips longer element names that merely begin with the wanted one.
        if (after >= text.size() || !(std::isspace(uint8_t(text[after])) || text[after] == '>' || text[after] == '/')) {
            at = after;
            continue;
        }
        size_t tagEnd = text.find('>', after);
        // A tag cut off at the end of the text stops the search but keeps the points found so far.
        if (tagEnd == std::string_view::npos)
            break;
        std::string_view tag = text.substr(at, tagEnd - at);
        std::string_view body;
        size_t next = tagEnd + 1;
        // The tag text excludes the closing bracket, so a final slash marks an element without a
        // body; its child values all stay unknown.
        if (tag.back() != '/') {
            size_t end = text.find(close, tagEnd);
            if (end == std::string_view::npos)
                break;
            body = text.substr(tagEnd + 1, end - tagEnd - 1);
            next = end + close.size();
        }
        // Moves on before the checks below, so that a rejected point is not found again.
        at = next;
        GpsFix fix;
        fix.latitude = number(attribute(tag, "lat"));
        fix.longitude = number(attribute(tag, "lon"));
        if (std::isnan(fix.latitude) || std::isnan(fix.longitude) || std::fabs(fix.latitude) > 90 ||
            std::fabs(fix.longitude) > 180)
            continue;
        // A missing child gives empty text, which number turns into NaN.
        fix.altitude = number(childText(body, "ele"));
        fix.speed = number(childText(body, "speed"));
        fix.course = number(childText(body, "course"));
        fix.hdop = number(childText(body, "hdop"));
        fix.hasTime = parseIsoTime(childText(body, "time"), fix.utcMillis);
        fixes.push_back(fix);
    }
    return fixes;
}

double radians(double degrees)
{
    return degrees * pi / 180;
}

}

// Optional values start as NaN rather than 0, because 0 is a real altitude, speed and course;
// completeMotion fills only those still NaN.
GpsFix::GpsFix()
    : altitude(nan)
    , geoidSeparation(nan)
    , course(nan)
    , speed(nan)
    , hdop(nan)
{
}

// Days from 1970-01-01, negative before it. Years are counted from March so that a leap day comes
// last and does not shift the other months. For 1970-01-01 the year becomes 1969, era 4, year 369
// of the era and day 306 of the year; the sum is 719468, and the result 0.
int64_t daysFromCivil(int year, int month, int day)
{
    int64_t y = int64_t(year) - (month <= 2 ? 1 : 0);
    // Division truncates towards zero, so negative years are shifted first to round down to their
    // 400-year era.
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yearOfEra = y - era * 400;
    // The formula gives the days before the month, with March as month 0: 0 for March, 31 for
    // April, 61 for May.
    int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

// Takes a date and time with optional fraction and zone. utcMillis is written only on success.
bool parseIsoTime(std::string_view text, int64_t& utcMillis)
{
    while (!text.empty() && std::isspace(uint8_t(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(uint8_t(text.back())))
        text.remove_suffix(1);
    int year, month, day, hour, minute, second;
    // The length test comes first because the separators are then read by index.
    if (text.size() < 19 || !digits(text, 0, 4, year) || text[4] != '-' || !digits(text, 5, 2, month) ||
        text[7] != '-' || !digits(text, 8, 2, day) || (text[10] != 'T' && text[10] != ' ') ||
        !digits(text, 11, 2, hour) || text[13] != ':' || !digits(text, 14, 2, minute) || text[16] != ':' ||
        !digits(text, 17, 2, second))
        return false;
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return false;
    size_t i = 19;
    int64_t millis = 0;
    if (i < text.size() && text[i] == '.') {
        size_t start = ++i;
        int64_t scale = 100;
        while (i < text.size() && std::isdigit(uint8_t(text[i]))) {
            millis += (text[i] - '0') * scale;
            scale /= 10;
            ++i;
        }
        if (i == start)
            return false;
    }
    // A time without a zone is taken as UTC.
    int64_t offsetMinutes = 0;
    if (i < text.size()) {
        if (text[i] == 'Z' && i + 1 == text.size()) {
            ++i;
        } else if (text[i] == '+' || text[i] == '-') {
            int hours, minutes;
            // The exact length is checked before text[i + 3] is read; only the form "+hh:mm"
            // passes.
            if (!digits(text, i + 1, 2, hours) || i + 6 != text.size() || text[i + 3] != ':' ||
                !digits(text, i + 4, 2, minutes))
                return false;
            offsetMinutes = (hours * 60 + minutes) * (text[i] == '-' ? -1 : 1);
            i = text.size();
        } else {
            return false;
        }
    }
    int64_t seconds = daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    // A zone east of Greenwich is ahead of UTC, so its offset is subtracted: 12:00+02:00 gives
    // 10:00 UTC.
    utcMillis = (seconds - offsetMinutes * 60) * 1000 + millis;
    return true;
}

std::vector<GpsFix> parseNmea(std::string_view text, int64_t fallbackDay)
{
    NmeaState state;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.remove_suffix(1);
        // Text before the dollar sign, such as a logger's prefix, is ignored.
        size_t dollar = line.find('$');
        if (dollar == std::string_view::npos)
            continue;
        line.remove_prefix(dollar);
        if (!checkSentence(line))
            continue;
        std::vector<std::string_view> fields = splitFields(line);
        if (fields[0].size() < 5)
            continue;
        // The last three letters name the sentence and those before them the talker, so GPGGA and
        // GNGGA are handled alike.
        std::string_view type = fields[0].substr(fields[0].size() - 3);
        if (type == "GGA")
            parseGga(fields, state);
        else if (type == "RMC")
            parseRmc(fields, state);
    }

    // A date seen anywhere in the file dates every fix, counting midnights from it.
    int64_t anchorDay = fallbackDay;
    for (size_t i = 0; i < state.fixes.size(); ++i) {
        if (state.knownDays[i] >= 0) {
            // The anchor is the day on which the first fix falls. If the first date is day 20000
            // after one midnight, the anchor is 19999, and fixes from before that midnight get
            // 19999.
            anchorDay = state.knownDays[i] - state.rollovers[i];
            break;
        }
    }
    for (size_t i = 0; i < state.fixes.size(); ++i) {
        if (state.timesOfDay[i] < 0)
            continue;
        // A fix's own date wins over the counted one.
        int64_t day = state.knownDays[i] >= 0 ? state.knownDays[i] : anchorDay + state.rollovers[i];
        state.fixes[i].hasTime = true;
        state.fixes[i].utcMillis = day * millisPerDay + state.timesOfDay[i];
    }
    return state.fixes;
}

std::vector<GpsFix> parseGpx(std::string_view text)
{
    // Track points come first, then route points, then waypoints. The first kind with valid points
    // is returned alone, so the kinds are never mixed.
    for (std::string_view name : {"trkpt", "rtept", "wpt"}) {
        std::vector<GpsFix> fixes = gpxPoints(text, name);
        if (!fixes.empty())
            return fixes;
    }
    return {};
}

// Speed and course are worked out from positions and times alone, so values filled in for one fix
// do not affect the next. Values already present are kept.
void completeMotion(std::vector<GpsFix>& fixes)
{
    for (size_t i = 0; i < fixes.size(); ++i) {
        GpsFix& fix = fixes[i];
        if (!std::isnan(fix.speed) && !std::isnan(fix.course))
            continue;
        // Motion towards the next fix; the last one keeps the motion that led to it.
        const GpsFix* from = &fix;
        const GpsFix* to = i + 1 < fixes.size() ? &fixes[i + 1] : nullptr;
        // A single fix has no neighbour on either side and stays without motion.
        if (!to && i > 0) {
            from = &fixes[i - 1];
            to = &fix;
        }
        // Both times are needed and must increase; this also keeps the division below from meeting
        // zero.
        if (!to || !from->hasTime || !to->hasTime || to->utcMillis <= from->utcMillis)
            continue;
        double lat1 = radians(from->latitude), lat2 = radians(to->latitude);
        double dLat = lat2 - lat1, dLon = radians(to->longitude - from->longitude);
        // The haversine formula, which stays accurate for the short distances between neighbouring
        // fixes.
        double a = std::sin(dLat / 2) * std::sin(dLat / 2) +
                   std::cos(lat1) * std::cos(lat2) * std::sin(dLon / 2) * std::sin(dLon / 2);
        double distance = 2 * earthRadius * std::atan2(std::sqrt(a), std::sqrt(1 - a));
        if (std::isnan(fix.speed))
            fix.speed = distance / (double(to->utcMillis - from->utcMillis) / 1000);
        // Two fixes at the same place have no direction, so the course stays unknown while the
        // speed becomes 0.
        if (std::isnan(fix.course) && distance > 0) {
            double y = std::sin(dLon) * std::cos(lat2);
            double x = std::cos(lat1) * std::sin(lat2) - std::sin(lat1) * std::cos(lat2) * std::cos(dLon);
            double bearing = std::atan2(y, x) * 180 / pi;
            // atan2 gives -180 to 180 degrees; a westward bearing of -90 becomes 270.
            fix.course = bearing < 0 ? bearing + 360 : bearing;
        }
    }
}

bool loadGpsTrack(const std::string& path, std::vector<GpsFix>& fixes, std::string& error)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot open " + path;
        return false;
    }
    std::ostringstream content;
    content << file.rdbuf();
    std::string text = content.str();
    // Leading white space and the bytes of a UTF-8 byte order mark are passed over; a "<" after
    // them selects GPX, and other content is read as NMEA.
    size_t first = text.find_first_not_of(" \t\r\n\xEF\xBB\xBF");
    if (first != std::string::npos && text[first] == '<') {
        fixes = parseGpx(text);
    } else {
        // Today's UTC day dates NMEA files that hold no date of their own.
        int64_t today = int64_t(std::time(nullptr)) / 86400;
        fixes = parseNmea(text, today);
    }
    if (fixes.empty()) {
        error = "no positions in " + path;
        return false;
    }
    completeMotion(fixes);
    return true;
}

}
