/*
 * Keeps the user's waypoints in one linked list, carries them to and from a checksummed file and
 * raises alerts near them. A load empties the list, picks one of three candidate files and has its
 * records appended in file order; later additions go in at the head or merge into an equal record.
 * A save streams the visible records and commits them at the end, unless the last load met an
 * unreadable file. A second chain through the same records holds those near enough for an alert,
 * so whatever frees records must drop that chain too.
 */
#include "exchange/WaypointStore.h"

#include "gps/PositionFilter.h"
#include "nav/VoiceEvents.h"
#include "os/core/Exception.h"
#include "os/core/OwnedPtr.h"
#include "os/core/ScopedLock.h"
#include "os/io/ByteCursor.h"
#include "os/io/CrcFileWriter.h"
#include "os/io/CrcReadStream.h"
#include "os/io/FileFault.h"
#include "os/io/FileSystem.h"
#include "os/io/InputStream.h"
#include "os/io/OutputStream.h"
#include "os/text/Translator.h"
#include "render/geometry/GroundGeometry.h"
#include "ui/DataFolders.h"
#include "ui/FileNotices.h"
#include "ui/MessageBox.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr uint8_t headerKind = 0x57;     // "W"
constexpr uint8_t headerVersion = 0x31;  // "1"
constexpr uint32_t textsPerRecord = 4;
// Bodies past this size are no waypoint file of this device (about two million records).
constexpr uint64_t largestBody = 256u * 1024 * 1024;

void putU32(uint8_t* out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[i] = uint8_t(value >> (8 * i));
}

void putF32(uint8_t* out, float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    putU32(out, bits);
}

float toF32(uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

double toF64(uint64_t bits)
{
    double value;
    std::memcpy(&value, &bits, 8);
    return value;
}

// A counted UTF-16LE text; false when the count or the units run past the body.
bool readText(os::ByteCursor& cursor, os::String* out)
{
    uint32_t count = 0;
    if (!cursor.tryU32(count))
        return false;
    // Checked before the take and the allocation, so a damaged count reserves nothing. The product
    // is 64-bit because a count of 0x80000000 would double to 0 in 32 bits and pass.
    if (uint64_t(count) * 2 > cursor.remaining())
        return false;
    const uint8_t* units = cursor.take(size_t(count) * 2);
    if (!out)
        return true;
    std::vector<os::Char> text(count);
    for (uint32_t i = 0; i < count; ++i)
        text[i] = os::Char(units[2 * i] | (units[2 * i + 1] << 8));
    out->assign(text.data(), count);
    return true;
}

void appendText(std::vector<uint8_t>& out, const os::String& text)
{
    uint8_t count[4];
    putU32(count, text.length());
    out.insert(out.end(), count, count + 4);
    for (uint32_t i = 0; i < text.length(); ++i) {
        const os::Char unit = text.c_str()[i];
        out.push_back(uint8_t(unit));
        out.push_back(uint8_t(unit >> 8));
    }
}

// From the altitude on, both layouts hold the same fields.
void readRecordTail(os::ByteCursor& record, Waypoint& w)
{
    // The cursor comes by reference and goes on where the caller's fields ended. These 19 bytes
    // complete the 71-byte record after 52 bytes and the 39-byte one after 20.
    w.altitude = toF32(record.u32());
    w.proximity = toF32(record.u32());
    w.typeAndDisplay = record.u16();
    w.colour = record.u8();
    w.depth = toF32(record.u32());
    w.temperature = toF32(record.u32());
}

// The 71-byte record's fields, in file order. The day of the week, the day of the year and
// the two flag bytes are recomputed rather than read.
void readRecord(os::ByteCursor record, Waypoint& w)
{
    w.flags = record.u32();
    w.position.x = record.i32();
    w.position.y = record.i32();
    const int32_t second = record.i32();
    const int32_t minute = record.i32();
    const int32_t hour = record.i32();
    const int32_t day = record.i32();
    const int32_t month = record.i32();
    const int32_t year = record.i32();
    record.skip(8);
    const int32_t milliseconds = record.i32();
    record.skip(4);
    const bool plausible = year >= 1601 && year <= 30827 && month >= 1 && month <= 12 && day >= 1 && day <= 31
        && hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 60
        && milliseconds >= 0 && milliseconds <= 999;
    if (plausible) {
        w.time = os::DateTime(year, month, day, hour, minute, second, milliseconds, true);
    } else {
        // Kept as stored (an all-zero time among them): no calendar reckoning on nonsense.
        w.time.year = year;
        w.time.month = month;
        w.time.day = day;
        w.time.hour = hour;
        w.time.minute = minute;
        w.time.second = second;
        w.time.milliseconds = milliseconds;
    }
    readRecordTail(record, w);
}

void readOldRecord(os::ByteCursor record, Waypoint& w)
{
    w.flags = record.u32();
    w.position.x = record.i32();
    w.position.y = record.i32();
    // Old records hold the time as a double counting days from 30 December 1899, with the time of
    // day as the fraction: 2.5 is noon on 1 January 1900.
    w.time = os::DateTime::fromOleDate(toF64(record.u64()));
    readRecordTail(record, w);
}

bool hasAlert(const Waypoint& w)
{
    return std::fabs(w.proximity) >= 1.0f;
}

}  // namespace

void Waypoint::setType(uint32_t value)
{
    if (value >= typeCount)
        value = defaultType;
    // The display in bits 8 and 9 is kept, the low type byte goes below it and type bits 8 to 13
    // move up by two. Type 18 with display 1 gives 0x0112.
    typeAndDisplay = uint16_t((typeAndDisplay & 0x0300u) | (value & 0xFFu) | ((value & 0x3F00u) << 2));
}

void Waypoint::setDisplay(uint32_t value)
{
    typeAndDisplay = uint16_t((typeAndDisplay & ~0x0300u) | ((value & 3u) << 8));
}

void Waypoint::writeRecord(uint8_t out[recordSize]) const
{
    // Bytes 50 and 51 belong to no field, so the clearing is what gives them a defined value in
    // the file.
    std::memset(out, 0, recordSize);
    putU32(out + 0, flags);
    // The file holds the positions doubled; the product wraps like the i32 it is.
    putU32(out + 4, uint32_t(position.x) * 2u);
    putU32(out + 8, uint32_t(position.y) * 2u);
    const int32_t times[9] = {time.second, time.minute, time.hour, time.day, time.month, time.year, time.weekday,
        time.dayOfYear, time.milliseconds};
    for (int i = 0; i < 9; ++i)
        putU32(out + 12 + 4 * i, uint32_t(times[i]));
    out[48] = time.isDst ? 1 : 0;
    out[49] = time.isUtc ? 1 : 0;
    putF32(out + 52, altitude);
    putF32(out + 56, proximity);
    out[60] = uint8_t(typeAndDisplay);
    out[61] = uint8_t(typeAndDisplay >> 8);
    out[62] = colour;
    putF32(out + 63, depth);
    putF32(out + 67, temperature);
}

// Leaves the four texts, the list links and the scratch fields alone, so add can refresh a record
// without moving it in the list; add copies the texts itself.
void Waypoint::copyRecord(const Waypoint& other)
{
    flags = other.flags;
    position = other.position;
    time = other.time;
    altitude = other.altitude;
    proximity = other.proximity;
    typeAndDisplay = other.typeAndDisplay;
    colour = other.colour;
    depth = other.depth;
    temperature = other.temperature;
}

WaypointStore& WaypointStore::instance()
{
    static WaypointStore store;
    return store;
}

WaypointStore::WaypointStore()
{
    setReporter(nullptr);
}

WaypointStore::~WaypointStore()
{
    clear();
}

void WaypointStore::setReporter(Reporter reporter)
{
    m_report = reporter ? std::move(reporter) : Reporter([](const os::String& text) { showMessageText(text); });
}

Waypoint* WaypointStore::create(const gfx::Point& position, const os::DateTime& time, float altitude,
    bool altitudeValid, const os::Char* name, const os::Char* description, bool add)
{
    os::OwnedPtr<Waypoint> w(new Waypoint);
    w->position = position;
    w->time = time;
    w->altitude = altitude;
    if (!altitudeValid)
        w->flags |= Waypoint::NoAltitude;
    w->setDisplay(1);
    w->setType(Waypoint::defaultType);
    // Only null asks for a number. An empty string stays an empty name, and a given name is not
    // checked for duplicates here.
    if (name) {
        w->name = os::String(name);
    } else {
        makeUniqueName(w->name);
    }
    if (description)
        w->description = os::String(description);
    if (!add)
        return w.release();
    return this->add(w.release());
}

Waypoint* WaypointStore::add(Waypoint* waypoint)
{
    // From here the store owns the waypoint: it is deleted when its data merges into a match and
    // released only when it is linked in.
    os::OwnedPtr<Waypoint> w(waypoint);
    // Imported types past the last symbol would make the next load call the file damaged.
    if (w->type() >= Waypoint::typeCount)
        w->setType(Waypoint::defaultType);
    for (Waypoint* match = m_first; match; match = match->next) {
        // Hidden records are compared too, so adding a deleted waypoint again finds its old
        // record.
        if (match->name != w->name || match->position != w->position || match->type() != w->type())
            continue;
        // The flags come along, so Hidden and ProximityAlerted take the incoming values; this is
        // what makes a deleted record visible again.
        match->copyRecord(*w);
        match->description = w->description;
        match->link = w->link;
        match->text4 = w->text4;
        rebuildProximityCandidates();
        return match;
    }
    Waypoint* added = w.release();
    added->next = m_first;
    m_first = added;
    if (!m_last)
        m_last = added;
    rebuildProximityCandidates();
    return added;
}

// Keeps file order in constant time during a load. It neither looks for duplicates nor rebuilds
// the alert candidates, unlike add.
void WaypointStore::append(Waypoint* waypoint)
{
    waypoint->next = nullptr;
    if (m_last)
        m_last->next = waypoint;
    else
        m_first = waypoint;
    m_last = waypoint;
}

bool WaypointStore::nameExists(const os::String& name) const
{
    for (const Waypoint* w = m_first; w; w = w->next) {
        if (!w->isHidden() && w->name == name)
            return true;
    }
    return false;
}

void WaypointStore::makeUniqueName(os::String& name) const
{
    if (name.isEmpty()) {
        // Three digits are a minimum, so 1000 follows 999. With n visible waypoints a free number
        // turns up by n + 1 at the latest.
        for (int32_t number = 1;; ++number) {
            os::String candidate = os::String::format(u"%03d", number);
            if (!nameExists(candidate)) {
                name = candidate;
                return;
            }
        }
    }
    if (!nameExists(name))
        return;
    // Each number is put on the original name, so "Home" leads to "Home (1)" and then "Home (2)",
    // not to "Home (1) (2)".
    const os::String base = name;
    for (int32_t number = 1;; ++number) {
        os::String candidate = os::String::format(u"%ls (%d)", base, number);
        if (!nameExists(candidate)) {
            name = candidate;
            return;
        }
    }
}

void WaypointStore::clear()
{
    m_candidates = nullptr;
    Waypoint* w = m_first;
    m_first = nullptr;
    m_last = nullptr;
    while (w) {
        Waypoint* next = w->next;
        delete w;
        w = next;
    }
}

os::Path WaypointStore::folder() const
{
    return m_folders ? m_folders->gpsDataFolder() : os::Path();
}

bool WaypointStore::loadBody(const uint8_t* body, size_t size, bool old)
{
    os::ByteCursor cursor(body, size);
    uint8_t kind = 0, version = 0, headerBytes = 0, recordBytes = 0, texts = 0;
    if (!cursor.tryU8(kind) || !cursor.tryU8(version) || kind != headerKind || version != headerVersion)
        return false;
    // The body starts with kind, version and n, then n header bytes, so the records begin at 3 +
    // n. The extra bytes of a longer header are skipped.
    if (!cursor.tryU8(headerBytes) || !cursor.trySeek(3 + size_t(headerBytes)))
        return false;
    // The two bytes after n exist whenever n says so; a shorter header is damaged.
    if (headerBytes < 2)
        return false;
    recordBytes = body[3];
    texts = body[4];
    // A longer record is accepted: the sub-cursor below takes recordBytes, and the readers use
    // just the first 71 or 39 of them.
    const uint32_t needed = old ? Waypoint::oldRecordSize : Waypoint::recordSize;
    if (recordBytes < needed)
        return false;
    while (!cursor.atEnd()) {
        os::ByteCursor record;
        if (!cursor.trySub(record, recordBytes))
            return false;
        os::OwnedPtr<Waypoint> w(new Waypoint);
        if (old)
            readOldRecord(record, *w);
        else
            readRecord(record, *w);
        if (w->type() >= Waypoint::typeCount)
            return false;
        // Undoes the doubling of writeRecord: 10 gives 5 and -10 gives -5.
        w->position.x >>= 1;
        w->position.y >>= 1;
        os::String* targets[textsPerRecord] = {&w->name, &w->description, &w->link, &w->text4};
        // The header decides how many texts follow. Fewer than four leave the remaining fields
        // empty; those past the fourth are read and dropped to reach the next record.
        for (uint32_t i = 0; i < texts; ++i) {
            if (!readText(cursor, i < textsPerRecord ? targets[i] : nullptr))
                return false;
        }
        append(w.release());
    }
    return true;
}

void WaypointStore::writeBody(os::OutputStream& out) const
{
    // Five header bytes: the 2 counts the two that follow it, so loadBody finds the first record
    // at offset 5. An empty list still writes them, which loads as a valid empty file.
    std::vector<uint8_t> bytes = {headerKind, headerVersion, 2, uint8_t(Waypoint::recordSize), textsPerRecord};
    for (const Waypoint* w = m_first; w; w = w->next) {
        if (w->isHidden())
            continue;
        uint8_t record[Waypoint::recordSize];
        w->writeRecord(record);
        bytes.insert(bytes.end(), record, record + Waypoint::recordSize);
        appendText(bytes, w->name);
        appendText(bytes, w->description);
        appendText(bytes, w->link);
        appendText(bytes, w->text4);
        // Whole entries go out a few kilobytes at a time.
        if (bytes.size() >= 4096) {
            os::writeAll(out, bytes.data(), uint32_t(bytes.size()));
            bytes.clear();
        }
    }
    if (!bytes.empty())
        os::writeAll(out, bytes.data(), uint32_t(bytes.size()));
}

void WaypointStore::reportDamaged(const os::Path& path, const os::Path& copy)
{
    os::String text =
        os::String::format(ui::translatedFormat(u"File %ls (with waypoints) is damaged.").c_str(), path.text());
    if (copy.isValid()) {
        text.append(u' ');
        text.append(os::String::format(ui::translatedFormat(u"A copy of it was kept as %ls.").c_str(), copy.text()));
    }
    m_report(text);
}

void WaypointStore::load()
{
    clear();
    resetProximity();
    const os::Path dataFolder = folder();
    if (!dataFolder.isValid())
        return;
    const os::Path target(dataFolder, os::String(fileName));
    const os::Path temporary = os::FileSystem::temporaryFor(target);
    const os::Path older(dataFolder, os::String(oldFileName));

    os::Path path = target;
    bool old = false;
    os::OwnedPtr<os::CrcReadStream> file;
    m_keepFile = false;
    if (os::FileSystem::exists(target)) {
        // A file that cannot be read is not damaged: it is told as such and never replaced.
        os::String cause;
        if (os::probeReadable(target, &cause) == os::FileFault::unreadable) {
            m_keepFile = true;
            m_report(ui::unreadableFileText(target, cause));
            return;
        }
        file.reset(os::CrcReadStream::open(target.text()));
    } else {
        // A replace that stopped between its two renames left the new file under ".tmp";
        // one cut off while writing fails its check and is passed over.
        if (os::FileSystem::exists(temporary))
            file.reset(os::CrcReadStream::open(temporary.text()));
        if (file) {
            path = temporary;
        } else if (os::FileSystem::exists(older)) {
            path = older;
            old = true;
            file.reset(os::CrcReadStream::open(older.text()));
        } else {
            return;
        }
    }
    if (!file) {
        // The next save would replace a damaged current file, so a copy is kept first. The older
        // file needs none, as save writes under the other name.
        reportDamaged(path, old ? os::Path() : os::keepDamagedCopy(path));
        return;
    }
    const uint64_t size = file->size();
    std::vector<uint8_t> body;
    // Comes before the allocation, whose size is taken from the file, and keeps the size within
    // the 32 bits readFully is given.
    if (size > largestBody) {
        reportDamaged(path, os::Path());
        return;
    }
    body.resize(size_t(size));
    if (size) {
        os::OwnedPtr<os::InputStream> stream(file->openStream(0, 0));
        // The file opened, so a short read is a stream error and goes to the caller instead of
        // being reported as damage.
        if (!stream || !os::readFully(*stream, body.data(), uint32_t(size)))
            throw os::IOException(path.text());
    }
    file.reset();
    if (!loadBody(body.data(), body.size(), old)) {
        reportDamaged(path, old ? os::Path() : os::keepDamagedCopy(path));
        return;
    }
    if (old)
        save();
}

void WaypointStore::save()
{
    os::ScopedLock lock(m_lock);
    const os::Path dataFolder = folder();
    if (!dataFolder.isValid() || m_keepFile)
        return;
    os::CrcFileWriter writer(os::Path(dataFolder, os::String(fileName)));
    writeBody(writer.stream());
    writer.commit();
}

void WaypointStore::rebuildProximityCandidates()
{
    if (!m_filter)
        return;
    gfx::Point present;
    float course = 0, speed = 0;
    bool speedValid = false, courseValid = false;
    if (!m_filter->extrapolate(present, course, speed, speedValid, courseValid))
        return;
    // An unknown speed counts as 60 and a slow one as 5, so the margin does not shrink to nothing
    // at a standstill.
    if (!speedValid || !std::isfinite(speed))
        speed = 60.0f;
    else if (speed < 5.0f)
        speed = 5.0f;
    // The way covered in one minute, in metres, for a speed in km/h: 60 gives 1000 and the lower
    // limit 5 gives about 83.
    m_margin = speed * 60.0f / 3.6f;
    m_candidates = nullptr;
    for (Waypoint* w = m_first; w; w = w->next) {
        w->nextCandidate = nullptr;
        if (w->isHidden() || !hasAlert(*w))
            continue;
        // Until the position has moved by the margin from here, a record left out cannot come
        // within its own distance. With a margin of 1000, a distance of 500 lets in a waypoint
        // 1400 metres away and leaves out one at 1600.
        if (mapDistanceMetres(present, w->position) < w->proximity + m_margin) {
            w->nextCandidate = m_candidates;
            m_candidates = w;
        }
    }
    m_reference = present;
}

void WaypointStore::updateProximityAlerts()
{
    if (!m_filter)
        return;
    gfx::Point present;
    float course = 0;
    if (!m_filter->estimatePosition(present, course))
        return;
    // resetProximity leaves a margin of 0, which forces the first build; after that a new one is
    // due once the position has left the circle the candidates were chosen for.
    if (std::fabs(m_margin) < 1.0f || mapDistanceMetres(m_reference, present) >= m_margin)
        rebuildProximityCandidates();
    for (Waypoint* w = m_candidates; w; w = w->nextCandidate) {
        // A record may have been hidden or had its distance changed since the chain was built.
        if (w->isHidden() || !hasAlert(*w))
            continue;
        const float d = mapDistanceMetres(present, w->position);
        // The flag lets an alert fire once per approach. For 500 metres it fires below 500 and is
        // rearmed beyond 600; between the two nothing changes, so jitter at the border does not
        // repeat it. The flag is set even without a voice queue.
        if (d < w->proximity && !(w->flags & Waypoint::ProximityAlerted)) {
            w->flags |= Waypoint::ProximityAlerted;
            if (m_voice)
                m_voice->fire(VoiceEventSource::proximity(uint16_t(w->type())));
        } else if (d > 1.2f * w->proximity && (w->flags & Waypoint::ProximityAlerted)) {
            w->flags &= ~uint32_t(Waypoint::ProximityAlerted);
        }
    }
}

void WaypointStore::resetProximity()
{
    m_candidates = nullptr;
    m_margin = 0;
    m_reference = gfx::Point();
}
