/*
 * Reads the arguments once from left to right into the options record, then checks that together
 * they describe work to do. Small readers turn text into numbers and refuse text that is only
 * partly a number. The first bad argument ends the parse with a message, and fields set before it
 * keep their values, so the record is meaningful only after a true result. Help also returns true,
 * but before the final checks, so the caller must test it first.
 */
#include "RenderOptions.h"

#include <cerrno>
#include <cmath>
#include <algorithm>
#include <cstdlib>

namespace rendermap {

namespace {

// Accepts only text that is a number to its last character: "12.5x" stops at the x and is refused.
// The out value may be overwritten even when the result is false.
bool readDouble(const std::string& text, double& out)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    // strtod sets errno on a range error but never clears it, so an old error would make a good
    // number fail.
    errno = 0;
    out = std::strtod(text.c_str(), &end);
    // "nan" and "inf" parse without an error, hence the test for a finite value.
    return errno == 0 && end && *end == '\0' && std::isfinite(out);
}

// Unlike readDouble, this leaves out untouched on failure, so callers can pass an option field
// directly and keep its default. Base 10 reads "010" as 10 and refuses "0x10" at the x.
bool readInt(const std::string& text, long low, long high, int& out)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || !end || *end != '\0' || value < low || value > high)
        return false;
    out = int(value);
    return true;
}

// "A<sep>B" split at the first separator.
bool splitPair(const std::string& text, char separator, std::string& a, std::string& b)
{
    // Either half may come out empty, and further separators stay in b; the number readers refuse
    // both, so "1,2,3" fails on "2,3".
    const size_t at = text.find(separator);
    if (at == std::string::npos)
        return false;
    a = text.substr(0, at);
    b = text.substr(at + 1);
    return true;
}

bool readLatLon(const std::string& text, double& latitude, double& longitude)
{
    std::string lat, lon;
    return splitPair(text, ',', lat, lon) && readDouble(lat, latitude) && readDouble(lon, longitude) &&
           std::fabs(latitude) <= 90.0 && std::fabs(longitude) <= 180.0;
}

// "LAT,LON;LAT,LON;..." with at least two points.
bool readRoute(const std::string& text, std::vector<std::pair<double, double>>& out)
{
    out.clear();
    size_t from = 0;
    // The test is <= so that the piece after a final ';' is read as well: "1,2;3,4;" ends in an
    // empty piece and is refused, as is empty text. After the last real piece, from becomes size +
    // 1 and the loop ends.
    while (from <= text.size()) {
        const size_t end = std::min(text.find(';', from), text.size());
        double lat = 0.0, lon = 0.0;
        if (!readLatLon(text.substr(from, end - from), lat, lon))
            return false;
        out.emplace_back(lat, lon);
        from = end + 1;
    }
    return out.size() >= 2;
}

}  // namespace

const char* renderUsage()
{
    return "usage: kestrun-render-map MAP --centre LAT,LON [--level N | --zoom F]\n"
           "       [--rotation DEG] [--tilt DEG] [--night] [--smooth] [--size WxH] [--out FILE.png]\n"
           "       [--view-info] [--dump-objects FILE.json] [--dump-labels FILE.json]\n"
           "       [--no-labels] [--poi-filters] [--skin SKIN.qs2] [--repeat N]\n"
           "       [--route LAT,LON;LAT,LON;...] [--track Tracks.bin] [--position LAT,LON[,HEADING]]\n";
}

bool parseRenderOptions(int argc, char** argv, RenderOptions& options, std::string& error)
{
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument whatever it looks like, which lets "--rotation -90" work, and
        // moves i past it so that the loop does not read it as an option.
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) {
                error = arg + " needs a value";
                return false;
            }
            out = argv[++i];
            return true;
        };
        std::string v;
        if (arg == "--help") {
            options.help = true;
            return true;
        } else if (arg == "--night") {
            options.night = true;
        } else if (arg == "--view-info") {
            options.viewInfo = true;
        } else if (arg == "--smooth") {
            options.smooth = true;
        } else if (arg == "--no-labels") {
            options.labels = false;
        } else if (arg == "--poi-filters") {
            options.poiFilters = true;
        } else if (arg == "--skin") {
            if (!value(options.skinPath))
                return false;
        } else if (arg == "--out") {
            if (!value(options.outPath))
                return false;
        } else if (arg == "--dump-labels") {
            if (!value(options.labelsPath))
                return false;
        } else if (arg == "--dump-objects") {
            if (!value(options.dumpPath))
                return false;
        } else if (arg == "--centre") {
            std::string lat, lon;
            if (!value(v))
                return false;
            if (!splitPair(v, ',', lat, lon) || !readDouble(lat, options.latitude) ||
                !readDouble(lon, options.longitude) || std::fabs(options.latitude) > 90.0 ||
                std::fabs(options.longitude) > 180.0) {
                error = "--centre takes LAT,LON in degrees: " + v;
                return false;
            }
            // Set only once both numbers are read and in range; the check after the loop relies on
            // it.
            options.hasCentre = true;
        } else if (arg == "--level") {
            int level = 0;
            if (!value(v))
                return false;
            if (!readInt(v, 0, 28, level)) {
                error = "--level takes a whole number from 0 to 28: " + v;
                return false;
            }
            // --level and --zoom write the same field, so the later one on the line wins.
            options.zoom = float(level);
        } else if (arg == "--zoom") {
            double zoom = 0.0;
            if (!value(v))
                return false;
            // NaN was already refused by readDouble, so these two comparisons cover the whole
            // range.
            if (!readDouble(v, zoom) || zoom < 0.0 || zoom > 28.0) {
                error = "--zoom takes a number from 0 to 28: " + v;
                return false;
            }
            options.zoom = float(zoom);
        } else if (arg == "--rotation") {
            if (!value(v))
                return false;
            if (!readInt(v, -360, 360, options.rotation)) {
                error = "--rotation takes whole degrees from -360 to 360: " + v;
                return false;
            }
        } else if (arg == "--tilt") {
            if (!value(v))
                return false;
            if (!readInt(v, 0, 90, options.tilt)) {
                error = "--tilt takes whole degrees from 0 to 90: " + v;
                return false;
            }
        } else if (arg == "--route") {
            if (!value(v))
                return false;
            if (!readRoute(v, options.route)) {
                error = "--route takes two or more LAT,LON points separated by ';': " + v;
                return false;
            }
        } else if (arg == "--track") {
            if (!value(options.trackPath))
                return false;
        } else if (arg == "--position") {
            if (!value(v))
                return false;
            std::string place = v, heading;
            // Looks for the comma after the first one: in "52.5,13.4,90" the first is at 4 and the
            // second at 9, leaving "90" as the heading. With no comma at all, npos + 1 wraps to 0,
            // nothing is found, and readLatLon refuses the whole text.
            const size_t second = v.find(',', v.find(',') + 1);
            if (second != std::string::npos) {
                place = v.substr(0, second);
                heading = v.substr(second + 1);
            }
            // Assigned rather than only switched on, so a later --position without a heading
            // cancels an earlier one. A trailing comma counts as no heading.
            options.hasHeading = !heading.empty();
            if (!readLatLon(place, options.positionLatitude, options.positionLongitude) ||
                (options.hasHeading && !readDouble(heading, options.heading))) {
                error = "--position takes LAT,LON or LAT,LON,HEADING in degrees: " + v;
                return false;
            }
            options.hasPosition = true;
        } else if (arg == "--repeat") {
            if (!value(v))
                return false;
            // Starts at 1 because 0 is the default that means no timing was asked for.
            if (!readInt(v, 1, 100000, options.repeat)) {
                error = "--repeat takes a whole number of frames from 1 to 100000: " + v;
                return false;
            }
        } else if (arg == "--size") {
            std::string w, h;
            if (!value(v))
                return false;
            if (!splitPair(v, 'x', w, h) || !readInt(w, 1, 8192, options.width) ||
                !readInt(h, 1, 8192, options.height)) {
                error = "--size takes WxH, each from 1 to 8192: " + v;
                return false;
            }
        } else if (!arg.empty() && arg[0] == '-') {
            // Must stay below the known options, since it catches whatever else begins with '-'. A
            // map file with such a name needs a path in front, as in "./-name".
            error = "unknown option " + arg;
            return false;
        } else if (options.mapPath.empty()) {
            options.mapPath = arg;
        } else {
            error = "more than one map file: " + arg;
            return false;
        }
    }
    // The remaining checks wait until the loop is done, so the options and the map may come in any
    // order.
    if (options.mapPath.empty()) {
        error = "no map file given";
        return false;
    }
    if (!options.hasCentre) {
        error = "no centre given (--centre LAT,LON)";
        return false;
    }
    // Each output is enough alone; --view-info and --repeat print to the standard output and so
    // need no path.
    if (options.outPath.empty() && options.dumpPath.empty() && options.labelsPath.empty() && !options.viewInfo &&
        options.repeat == 0) {
        error = "nothing to write: give --out, --dump-objects, --dump-labels, --view-info or --repeat";
        return false;
    }
    return true;
}

}  // namespace rendermap
