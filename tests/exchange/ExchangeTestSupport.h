/*
 * Carries test data between device paths, native paths, streams and text. A FolderHost owns the
 * device root, so files made through it are to be used while it lives. Waypoints made for a writer
 * are linked through their next pointers, those from a reader land in a vector, and both holders
 * delete theirs at the end of the scope. What gpsbabel prints is split into lines, then fields,
 * and is looked up by column name.
 */
#pragma once

// Shared pieces of the exchange format tests: a track writer host over a temporary device
// root, streams over files and bytes, waypoint lists and fixes.

#include "exchange/ExchangeFormatRegistry.h"
#include "exchange/TrackWriter.h"
#include "exchange/WaypointStore.h"
#include "gps/GpsFix.h"
#include "os/TempDeviceRoot.h"
#include "os/io/ByteBufferOutputStream.h"
#include "os/io/CachedFileInputStream.h"
#include "os/io/FileOutputStream.h"
#include "os/io/FileSystem.h"
#include "os/io/MemoryInputStream.h"
#include "render/view/MapUnits.h"
#include "support/CommandOutput.h"
#include "support/Text.h"
#include "support/Tools.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace exchangetest {

// Track files go to "Tracks" in the data folder of a fresh device root.
class FolderHost : public TrackWriterHost {
public:
    // The root member is built before this body runs. The folder has to exist early, because
    // directory_iterator throws on a missing one even when no track was written.
    FolderHost() { std::filesystem::create_directories(root.data("Tracks")); }
    os::Path tracksFolder() override { return os::Path(os::FileSystem::dataFolder(), os::String(u"Tracks")); }
    // Handed out by reference, so a change made by the writer shows at once in the public field,
    // which a test can also set beforehand.
    uint32_t& runningTrackNumber() override { return running; }
    int32_t storedTrackNumber() override { return stored; }
    void storeTrackNumber(int32_t number) override { stored = number; }
    uint32_t ticks() override { return tick; }

    // The one file in the tracks folder, as native path.
    std::string onlyFile() const
    {
        // Stays empty when there is no file. With several, the check fails without stopping the
        // test, and the last one seen is returned.
        std::string found;
        for (const auto& entry : std::filesystem::directory_iterator(root.data("Tracks"))) {
            EXPECT_TRUE(found.empty()) << "more than one track file";
            found = entry.path().string();
        }
        return found;
    }
    // The extension includes its dot, as std::filesystem reports it: "a.plt" matches ".plt" but
    // not "plt". No match gives an empty string, and among several matches the directory order
    // decides.
    std::string fileWithExtension(const std::string& extension) const
    {
        for (const auto& entry : std::filesystem::directory_iterator(root.data("Tracks"))) {
            if (entry.path().extension() == extension)
                return entry.path().string();
        }
        return std::string();
    }
    std::string native(const std::string& name) const { return root.data(name); }
    // The same file has two names: native() is for the standard library and outside programs, this
    // one for code that goes through os::FileSystem.
    os::String devicePath(const std::string& name) const
    {
        return os::Path(os::FileSystem::dataFolder(), wide(name)).text();
    }

    TempDeviceRoot root;
    uint32_t running = 0;
    int32_t stored = 0;
    uint32_t tick = 0;
};

// A file that cannot be opened gives an empty string, not an error, so tests check the size or
// content of what they get.
inline std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Built from pointer and length, so NUL bytes inside binary output are kept.
inline std::string taken(os::ByteBufferOutputStream& out)
{
    os::Vector<uint8_t> bytes;
    out.takeBytes(bytes);
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Replaces an existing file. Binary mode stops any translation of line ends, which would spoil
// binary formats.
inline void writeAll(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

inline std::string fixture(const std::string& name)
{
    return readAll(std::string(KESTRUN_SOURCE_DIR) + "/tests/fixtures/exchange/" + name);
}

// A stream over bytes the caller keeps alive.
inline os::OwnedPtr<os::InputStream> memoryStream(const std::string& bytes)
{
    return os::OwnedPtr<os::InputStream>(new os::MemoryInputStream(bytes.data(), uint32_t(bytes.size())));
}

// Fixes hold floats: near 48 degrees neighbouring values are about 0.000004 apart, so compare with
// a tolerance or with the stored field.
inline GpsFix fixAt(double lat, double lon)
{
    GpsFix fix(GpsFix::PositionValid);
    fix.latitude = float(lat);
    fix.longitude = float(lon);
    return fix;
}

inline os::DateTime utcTime(int y, int mo, int d, int h, int mi, int s)
{
    return os::DateTime(y, mo, d, h, mi, s, 0, true);
}

// An owned, linked list of waypoints, as the store keeps them.
struct WaypointList {
    ~WaypointList()
    {
        for (Waypoint* w : items)
            delete w;
    }
    // Appends and links: the former last waypoint's next is set before the new one is stored, so
    // after A, B, C the chain runs A, B, C from first(). The vector holds pointers, so a returned
    // reference stays good while more are added.
    Waypoint& add(const char16_t* name, double lat, double lon)
    {
        Waypoint* w = WaypointStore::instance().create(gfx::Point{degreesToMapUnits(lon),
                                                            degreesToMapUnits(lat)},
            os::DateTime(), 0, false, name, u"", false);
        if (!items.empty())
            items.back()->next = w;
        items.push_back(w);
        return *w;
    }
    // Null for an empty list, which is also how a writer is told that there are no waypoints.
    const Waypoint* first() const { return items.empty() ? nullptr : items.front(); }

    std::vector<Waypoint*> items;
};

// Deletes what a reader appended.
struct ReadWaypoints {
    ~ReadWaypoints()
    {
        for (uint32_t i = 0; i < list.size(); ++i)
            delete list[i];
    }
    os::Vector<Waypoint*> list;
};

// Takes both kinds of line end and keeps blank lines: "a\r\n\nb" gives "a", "" and "b". A final
// line end adds no extra entry.
inline std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// A comma splits only outside quotes, and a doubled quote inside them stands for one: a,"b ""c"",
// d" gives the two fields a and b "c", d. The last field is added after the loop, so "P2," gives
// "P2" and an empty field. Fields must not contain line breaks, as the text is cut into lines
// first.
inline std::vector<std::string> splitCsv(const std::string& line)
{
    std::vector<std::string> fields;
    std::string field;
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        // Has to come before the plain quote test, which would otherwise see the pair as a close
        // and a reopen and lose the character.
        if (c == '"' && quoted && i + 1 < line.size() && line[i + 1] == '"') {
            field += '"';
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            fields.push_back(field);
            field.clear();
        } else {
            field += c;
        }
    }
    fields.push_back(field);
    return fields;
}

// gpsbabel's unicsv output as rows of named fields.
struct CsvTable {
    // The first line names the columns, and blank lines after it make no row. Empty text leaves
    // header and rows empty.
    explicit CsvTable(const std::string& text)
    {
        std::vector<std::string> lines = splitLines(text);
        if (lines.empty())
            return;
        header = splitCsv(lines[0]);
        for (size_t i = 1; i < lines.size(); ++i) {
            if (!lines[i].empty())
                rows.push_back(splitCsv(lines[i]));
        }
    }
    // An unknown column or a row that is too short gives an empty string, on which std::stod
    // throws. The row index is not checked, so assert the number of rows first.
    std::string at(size_t row, const std::string& name) const
    {
        for (size_t i = 0; i < header.size(); ++i) {
            if (header[i] == name)
                return i < rows[row].size() ? rows[row][i] : std::string();
        }
        return std::string();
    }
    bool hasColumn(const std::string& name) const
    {
        for (const std::string& h : header) {
            if (h == name)
                return true;
        }
        return false;
    }
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;
};

}  // namespace exchangetest
