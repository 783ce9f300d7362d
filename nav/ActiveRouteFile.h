#pragma once

#include "map/route/RoadPosition.h"
#include "os/core/String.h"
#include "os/io/Path.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// A route as a file holds it: the start and the route points in order, up to three texts,
// and whether the points are a line to follow as they are rather than targets to route to.
struct RouteFileEntry {
    std::vector<route::RoadPosition> points;
    os::String texts[3];
    bool line = false;
};

// The active route file: a CRC-guarded body of a tag 'R', a version digit, a header of H
// further bytes (E, the extra block's size, and T, the text count, among them), the extra
// block, T texts, the record count N and N records. Map coordinates are stored doubled.
namespace activeroutefile {

enum class ReadResult { route, noRoute, damaged, missing };

// 1 to 4 for the tag 'R' followed by '1' to '4'; -1 otherwise.
int32_t routeFileVersion(uint8_t first, uint8_t second);

// The body of a session without a route ('R', '4', 2, 0, 0), or with the start followed
// by the route points.
std::vector<uint8_t> writeBody(const route::RoadPosition* start, const std::vector<route::RoadPosition>& points);

// Reads a body: every count and length is checked against the bytes left, so that a body
// that does not hold what it declares is damaged. noRoute for a body that ends with its
// header.
ReadResult readBody(const uint8_t* data, size_t size, RouteFileEntry& entry);

// The guarded file at path: missing, damaged (check, tag, version or layout) or read.
ReadResult readFile(const os::Path& path, RouteFileEntry& entry);

// Replaces the file at path with the body through the file system's atomic replace; throws
// os::IOException when that fails (the old file then stays).
void writeFile(const os::Path& path, const std::vector<uint8_t>& body);

}  // namespace activeroutefile
