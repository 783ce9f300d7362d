/*
 * Turns a stored label name into the text a map shows. decodeMapLabel first picks out names that
 * are bare elevations and sends them through parseLabelNumber and formatLabelAltitude when the
 * map's unit differs from the user's. Other names go character by character through the control
 * codes, which cut, restart or join the text and mark a span. The stripLabelControls overloads
 * remove the codes without interpreting them.
 */
#include "map/common/MapLabel.h"


#include <cmath>
#include <cstdio>

namespace {

// Parses blanks, an optional sign, digits and an optional fraction that make up the whole
// text (blanks may follow).
bool parseLabelNumber(const char16_t* text, uint32_t capacity, double& value)
{
    uint32_t i = 0;
    // Reads at or past the capacity give 0, so a name without a terminator ends there.
    auto at = [&](uint32_t k) { return k < capacity ? text[k] : char16_t(0); };
    while (at(i) == u' ')
        ++i;
    bool negative = false;
    if (at(i) == u'-' || at(i) == u'+')
        negative = at(i++) == u'-';
    double v = 0;
    uint32_t digits = 0;
    while (at(i) >= u'0' && at(i) <= u'9') {
        v = v * 10 + (at(i++) - u'0');
        ++digits;
    }
    if (at(i) == u'.' || at(i) == u',') {
        ++i;
        double scale = 0.1;
        while (at(i) >= u'0' && at(i) <= u'9') {
            v += (at(i++) - u'0') * scale;
            scale /= 10;
            ++digits;
        }
    }
    while (at(i) == u' ')
        ++i;
    // Counting digits rejects a lone sign or point, and value is written only on success. "-12,5"
    // gives 12 + 5 * 0.1 and then -12.5.
    if (digits == 0 || at(i) != 0)
        return false;
    value = negative ? -v : v;
    return true;
}

// Converts from the value's unit (1 metres, 0 feet) into the user's and formats it.
uint32_t formatLabelAltitude(char16_t* out, uint32_t capacity, double value, uint32_t valueUnit,
    const UnitSettings& units, bool whole)
{
    if (capacity == 0)
        return 0;
    // 1000 metres for a user in feet become 3280.84, printed as 3281 when whole and as 3280.8 with
    // one decimal.
    if (valueUnit == 1 && units.elevationUnit == 0)
        value *= 3.28084;
    else if (valueUnit == 0 && units.elevationUnit == 1)
        value *= 0.3048;
    char text[64];
    if (whole) {
        // Heights come from the map file: any number, also one beyond the int range.
        const double rounded = std::floor(value + 0.5);
        if (std::fabs(rounded) < 2147483647.0)
            std::snprintf(text, sizeof text, "%d", int(rounded));
        else
            std::snprintf(text, sizeof text, "%.0f", rounded);
    } else
        std::snprintf(text, sizeof text, "%.1f", value);
    uint32_t n = 0;
    while (text[n] && n + 1 < capacity) {
        out[n] = char16_t(text[n]);
        ++n;
    }
    out[n] = 0;
    return n;
}

}

uint32_t decodeMapLabel(uint32_t family, uint16_t type, uint32_t mapUnit, uint32_t option, const char16_t* name,
    uint32_t nameCapacity, char16_t* out, uint32_t outCapacity, LabelSpan& span, const UnitSettings& units)
{
    span = LabelSpan{};
    if (!out || outCapacity == 0)
        return 0;
    out[0] = 0;
    if (!name)
        return 0;
    // The map's unit (0 metres) differs from the user's (1 metres) when the numbers agree.
    const bool convert = mapUnit == units.elevationUnit;
    // formatLabelAltitude numbers the units the other way round, so the map's 0 for metres becomes
    // 1 here.
    const uint32_t valueUnit = mapUnit == 0 ? 1 : 0;
    const bool point = family == 0;
    const bool line = family == 1;
    if (convert) {
        const bool wholeLine = line && type >= 32 && type <= 34;
        const bool tenthLine = line && type >= 35 && type <= 37;
        const bool wholePoint = point && type >= 0x6300 && type <= 0x63FF;
        const bool tenthPoint = point && type >= 0x6200 && type <= 0x62FF;
        if (wholeLine || tenthLine || wholePoint || tenthPoint) {
            double value = 0;
            if (parseLabelNumber(name, nameCapacity, value))
                return formatLabelAltitude(out, outCapacity, value, valueUnit, units, wholeLine || wholePoint);
            // A name that is no number is copied as stored, without applying its control codes.
            uint32_t n = 0;
            while (n < nameCapacity && name[n] && n + 1 < outCapacity) {
                out[n] = name[n];
                ++n;
            }
            out[n] = 0;
            return n;
        }
    }

    uint32_t o = 0;
    auto append = [&](char16_t c) {
        // One unit stays free for the terminator, so out[o] after the loop lies inside the buffer
        // even when the text is cut.
        if (o + 1 < outCapacity)
            out[o++] = c;
    };
    for (uint32_t i = 0; i < nameCapacity && name[i]; ++i) {
        const char16_t c = name[i];
        if (c >= 32) {
            append(c);
            continue;
        }
        // The next control code closes a marked span: code 2, "12", then code 31 gives start 0 and
        // length 2. With no further control the length stays -1.
        if (span.code != 0 && span.length == -1)
            span.length = int32_t(o) - span.start;
        bool stop = false;
        if (c >= 1 && c <= 6) {
            span.code = c;
        } else if (c == 9 || c == 10 || c == 13) {
            append(c);
        } else if (c == 27) {
            if (line && option == 0)
                o = 0;
        } else if (c == 28) {
            stop = line && option == 0;
        } else if (c == 30) {
            // For a line named "A", 30, "B", 31, "C", option 0 drops what came before 30 and stops
            // at 31, leaving "B"; another option gives "A B C".
            if (line) {
                if (option != 0)
                    append(u' ');
                else
                    o = 0;
            }
        } else if (c == 31) {
            if (line) {
                if (option == 0)
                    stop = true;
                else
                    append(u' ');
            } else if (point && type >= 0x6400 && type <= 0x66FF) {
                // A height follows the name here: "Peak", 31, "1000" in metres becomes "Peak 3281"
                // for a user in feet. Without conversion the loop goes on and copies the height as
                // stored.
                append(u' ');
                if (convert) {
                    double value = 0;
                    const uint32_t rest = nameCapacity - i - 1;
                    // With fewer than 11 units left the height is left off rather than cut.
                    if (outCapacity > o && outCapacity - o >= 11 && parseLabelNumber(name + i + 1, rest, value))
                        o += formatLabelAltitude(out + o, outCapacity - o, value, valueUnit, units, true);
                    stop = true;
                }
            } else if (point) {
                stop = true;
            }
        }
        if (stop)
            break;
        if (span.code != 0 && span.start == -1)
            span.start = int32_t(o);
    }
    out[o] = 0;
    return o;
}

void stripLabelControls(char16_t* text)
{
    if (!text)
        return;
    // Writing in place works because the write pointer never gets ahead of the read pointer.
    char16_t* to = text;
    for (const char16_t* from = text; *from; ++from) {
        if (*from >= 32)
            *to++ = *from;
        else if (*from == 30 || *from == 31)
            *to++ = u' ';
    }
    *to = 0;
}

void stripLabelControls(os::String& out, const os::String& text)
{
    // The result is built apart, so out and text may be the same string.
    os::String result;
    for (uint32_t i = 0; i < text.length(); ++i) {
        const char16_t c = text.c_str()[i];
        if (c >= 32)
            result.append(c);
        else if (c == 30 || c == 31)
            result.append(u' ');
    }
    out = result;
}

void stripLabelControls(os::String& text)
{
    // Looking for a control first leaves a text without any untouched and spares the rebuild.
    bool controls = false;
    for (uint32_t i = 0; i < text.length() && !controls; ++i)
        controls = text.c_str()[i] < 32;
    if (!controls)
        return;
    os::String stripped;
    stripLabelControls(stripped, text);
    text = stripped;
}
