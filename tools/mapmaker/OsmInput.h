#pragma once

#include "OsmData.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

// OpenStreetMap extracts read through libosmium: OSM XML, bzip2- or gzip-compressed XML and
// PBF, from a file or from memory.
namespace mapmaker {

// What was read besides the data: the problems met, element by element, and the newest
// timestamp of the elements (seconds since 1970, 0 without timestamps).
struct OsmReport {
    std::vector<std::string> warnings;
    int64_t newest = 0;
};

// Raised for input that cannot be read at all (a file that does not open, is empty, cut
// short, or not OSM data); its text names the file and the fault.
class OsmInputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads the file, its format from its name (".osm", ".osm.bz2", ".osm.gz", ".pbf"). Nodes
// outside the coordinate range, tag values that are not UTF-8 (dropped), duplicate ids (the
// first kept) and relation members of the wrong kind are told in the report. With progress,
// a progress bar goes to the terminal's standard error. Throws OsmInputError.
mapwriter::OsmData readOsmFile(const std::string& path, OsmReport& report, bool progress);

// The same from memory; format "xml" or "pbf".
mapwriter::OsmData readOsmBuffer(const char* data, size_t size, const std::string& format, OsmReport& report);

// True when the text is well-formed UTF-8.
bool isUtf8(const char* text, size_t length);

}
