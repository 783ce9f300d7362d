/*
 * Stands in front of a painter and writes down calls on their way to it. The drawing methods
 * append a record to m_calls with the call's name, the pass and a selection of the arguments, then
 * hand the full call to the target. Questions about visibility or style are answered by the target
 * and leave no record. json writes the records out in the order they were made, so the dump shows
 * the sequence of calls as well as their contents.
 */
#include "ObjectDump.h"

#include "map/StyledPolyline.h"

#include <cstdio>
#include <string_view>
#include <vector>

namespace rendermap {

ObjectDump::ObjectDump(MapPainter& target)
    : m_target(target)
{
}

// Looks a value up by name, comparing characters rather than pointers. The first entry with the
// name wins. A missing name gives the fallback, which the caller can't tell from a stored value
// equal to it.
int64_t DumpedCall::number(const char* key, int64_t fallback) const
{
    for (const auto& [name, value] : numbers)
        if (std::string_view(name) == key)
            return value;
    return fallback;
}

// Returns a reference into m_calls. Another begin may move the records, so the callers here finish
// filling theirs before they forward the call.
DumpedCall& ObjectDump::begin(const char* call)
{
    m_calls.emplace_back();
    DumpedCall& record = m_calls.back();
    record.call = call;
    record.pass = pass();
    return record;
}

void ObjectDump::points(DumpedCall& call, const gfx::Point* list, uint32_t count)
{
    // A null list adds no points, whatever the count. These points are flat, so z is set to 0.
    for (uint32_t i = 0; list && i < count; ++i)
        call.points.push_back({list[i].x, list[i].y, 0});
}

void ObjectDump::text(DumpedCall& call, const char16_t* label)
{
    // A null label leaves hasLabel off and json omits the key; an empty label is still written, as
    // an empty string.
    if (!label)
        return;
    call.label = label;
    call.hasLabel = true;
}

void ObjectDump::line(DumpedCall& call, const StyledPolyline& polyline)
{
    call.numbers = {{"type", polyline.objectType}, {"class", polyline.roadClass}, {"flags", polyline.flags},
        {"style", polyline.styleByte}};
    call.points.clear();
    if (polyline.range)
        polyline.range->copyPoints(call.points);
}

void appendJsonText(std::string& out, const std::u16string& value)
{
    out += '"';
    for (size_t i = 0; i < value.size(); ++i) {
        char32_t cp = value[i];
        // A high surrogate followed by a low one forms one character: D83D DE00 gives 0x10000 +
        // (0x3D << 10) + 0x200 = 0x1F600. The low unit is used up here, so the index has to step
        // over it.
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < value.size() && value[i + 1] >= 0xDC00 && value[i + 1] < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (char32_t(value[i + 1]) - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp < 0xE000) {
            // A surrogate without its partner has no valid UTF-8 form, so U+FFFD takes its place.
            cp = 0xFFFD;
        }
        if (cp == '"' || cp == '\\') {
            out += '\\';
            out += char(cp);
        } else if (cp < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", unsigned(cp));
            out += escape;
        } else if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            // Two bytes carry 5 and 6 bits: U+00E9 becomes C3 A9.
            out += char(0xC0 | (cp >> 6));
            out += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += char(0xE0 | (cp >> 12));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        } else {
            // Four bytes carry 3, 6, 6 and 6 bits: 0x1F600 becomes F0 9F 98 80.
            out += char(0xF0 | (cp >> 18));
            out += char(0x80 | ((cp >> 12) & 0x3F));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
    }
    out += '"';
}


std::string ObjectDump::json() const
{
    std::string out = "[";
    for (size_t i = 0; i < m_calls.size(); ++i) {
        const DumpedCall& c = m_calls[i];
        out += i ? ",\n{" : "\n{";
        // Call names go in unescaped, which works because the methods here pass plain literals
        // without quotes or backslashes.
        out += "\"call\":\"" + c.call + "\",\"pass\":" + std::to_string(c.pass);
        for (const auto& [name, value] : c.numbers)
            out += ",\"" + std::string(name) + "\":" + std::to_string(value);
        // Calls whose name starts with add or contains Line get a points list even when it is
        // empty, so a line object without a range shows as []. Others, such as fillPolygon, get
        // one only when they have points.
        if (!c.points.empty() || c.call.rfind("add", 0) == 0 || c.call.find("Line") != std::string::npos) {
            out += ",\"points\":[";
            for (size_t k = 0; k < c.points.size(); ++k) {
                const gfx::MapPoint& p = c.points[k];
                out += k ? ",[" : "[";
                out += std::to_string(p.x) + "," + std::to_string(p.y) + "," + std::to_string(p.z) + "]";
            }
            out += "]";
        }
        if (c.hasLabel) {
            out += ",\"label\":";
            appendJsonText(out, c.label);
        }
        out += "}";
    }
    out += m_calls.empty() ? "]\n" : "\n]\n";
    return out;
}

void ObjectDump::setPass(uint32_t newPass, uint32_t counter)
{
    // The target changes pass before begin reads pass(). The other recording methods here do it
    // the other way round, recording first and forwarding afterwards.
    forward([&](MapPainter& p) { p.setPass(newPass, counter); });
    begin("setPass");
}

void ObjectDump::flushDeferredAreas()
{
    // Recorded before the forward, so any calls that reach this object while the target flushes
    // are listed after this one.
    begin("flushDeferredAreas");
    forward([&](MapPainter& p) { p.flushDeferredAreas(); });
}

gfx::Point ObjectDump::viewCenter() const
{
    return forward([&](MapPainter& p) { return p.viewCenter(); });
}

bool ObjectDump::isRectVisible(const gfx::Rect& rect) const
{
    return forward([&](MapPainter& p) { return p.isRectVisible(rect); });
}

bool ObjectDump::isPointVisible(const gfx::Point& point) const
{
    return forward([&](MapPainter& p) { return p.isPointVisible(point); });
}

bool ObjectDump::isPointTypeShown(uint16_t type) const
{
    return forward([&](MapPainter& p) { return p.isPointTypeShown(type); });
}

void ObjectDump::addPoint(uint16_t type, const gfx::Point& point, const char16_t* label, const LabelResult* result,
    uint32_t nameRef, Map* map, uint32_t flag)
{
    DumpedCall& call = begin("addPoint");
    call.numbers = {{"type", type}};
    // A single point is stored as a list of one, so json writes it in the same form as the points
    // of a line. The result, name reference, map and flag are forwarded but not recorded.
    points(call, &point, 1);
    text(call, label);
    forward([&](MapPainter& p) { p.addPoint(type, point, label, result, nameRef, map, flag); });
}

void ObjectDump::addLine(uint16_t type, uint8_t roadClass, const gfx::Point* list, uint32_t count,
    const gfx::Rect& bounds, uint32_t direction, const LabelCodes& codes, const char16_t* label,
    const LabelResult* result, uint32_t nameRef, Map* map)
{
    DumpedCall& call = begin("addLine");
    call.numbers = {{"type", type}, {"class", roadClass}, {"direction", direction}};
    points(call, list, count);
    text(call, label);
    forward([&](MapPainter& p) {
        p.addLine(type, roadClass, list, count, bounds, direction, codes, label, result, nameRef, map);
    });
}

void ObjectDump::addArea(uint16_t type, const gfx::Point* list, uint32_t count, const gfx::Rect& bounds,
    const char16_t* label, const LabelResult* result, uint32_t nameRef, Map* map, bool parallelogram)
{
    DumpedCall& call = begin("addArea");
    call.numbers = {{"type", type}, {"parallelogram", parallelogram ? 1 : 0}};
    points(call, list, count);
    text(call, label);
    forward([&](MapPainter& p) { p.addArea(type, list, count, bounds, label, result, nameRef, map, parallelogram); });
}

void ObjectDump::addLineObject(os::RefPtr<StyledPolyline> polyline, const gfx::Rect& bounds, const LabelCodes& codes,
    const char16_t* label, const LabelResult* result, uint32_t nameRef, Map* map)
{
    DumpedCall& call = begin("addLineObject");
    // A null polyline is still recorded, with its label but without numbers, and is forwarded as
    // it came.
    if (polyline)
        line(call, *polyline);
    text(call, label);
    forward([&](MapPainter& p) { p.addLineObject(polyline, bounds, codes, label, result, nameRef, map); });
}

void ObjectDump::appendPendingLine(os::RefPtr<StyledPolyline> polyline)
{
    DumpedCall& call = begin("appendPendingLine");
    if (polyline)
        line(call, *polyline);
    forward([&](MapPainter& p) { p.appendPendingLine(polyline); });
}

void ObjectDump::drawLineObject(const StyledPolyline& polyline)
{
    line(begin("drawLineObject"), polyline);
    forward([&](MapPainter& p) { p.drawLineObject(polyline); });
}

void ObjectDump::fillAreaPolygon(const CoverageRaster& raster, const gfx::Point* list, uint32_t count,
    uint32_t colour, uint32_t flags)
{
    DumpedCall& call = begin("fillAreaPolygon");
    call.numbers = {{"colour", colour}, {"flags", flags}};
    points(call, list, count);
    forward([&](MapPainter& p) { p.fillAreaPolygon(raster, list, count, colour, flags); });
}

bool ObjectDump::objectStyleWidth(uint16_t type, uint8_t roadClass, uint32_t& width) const
{
    // The caller's width is passed on by reference, so whatever the target writes there reaches
    // the caller directly.
    return forward([&](MapPainter& p) { return p.objectStyleWidth(type, roadClass, width); });
}

bool ObjectDump::isPlainTopDown() const
{
    return forward([&](MapPainter& p) { return p.isPlainTopDown(); });
}

bool ObjectDump::hasPointStyle(uint16_t type) const
{
    return forward([&](MapPainter& p) { return p.hasPointStyle(type); });
}

bool ObjectDump::isLineTypeHidden(uint16_t type) const
{
    return forward([&](MapPainter& p) { return p.isLineTypeHidden(type); });
}

bool ObjectDump::isRectLargeEnough(const gfx::Rect& rect, int32_t pixels) const
{
    return forward([&](MapPainter& p) { return p.isRectLargeEnough(rect, pixels); });
}

void ObjectDump::setScreenArea(int32_t width, int32_t height, uint32_t word)
{
    // The third argument, word, goes to the target but is left out of the record.
    begin("setScreenArea").numbers = {{"width", width}, {"height", height}};
    forward([&](MapPainter& p) { p.setScreenArea(width, height, word); });
}

void ObjectDump::beginFrame()
{
    begin("beginFrame");
    forward([&](MapPainter& p) { p.beginFrame(); });
}

void ObjectDump::fillPolygon(const gfx::Point* list, uint32_t count)
{
    points(begin("fillPolygon"), list, count);
    forward([&](MapPainter& p) { p.fillPolygon(list, count); });
}

void ObjectDump::drawMap()
{
    begin("drawMap");
    forward([&](MapPainter& p) { p.drawMap(); });
}

void ObjectDump::afterPass()
{
    // Forwarded without a record, as are the label blocking and meridian calls below, so the dump
    // does not show when they happened.
    forward([&](MapPainter& p) { p.afterPass(); });
}

void ObjectDump::flushObjects()
{
    begin("flushObjects");
    forward([&](MapPainter& p) { p.flushObjects(); });
}

void ObjectDump::flushObjectsWithPending()
{
    begin("flushObjectsWithPending");
    forward([&](MapPainter& p) { p.flushObjectsWithPending(); });
}

bool ObjectDump::jamsAllowed() const
{
    return forward([&](MapPainter& p) { return p.jamsAllowed(); });
}

void ObjectDump::blockLabelsUnderBitmap(const os::Canvas& cells, uint32_t empty, int32_t cellSize, uint32_t flag)
{
    forward([&](MapPainter& p) { p.blockLabelsUnderBitmap(cells, empty, cellSize, flag); });
}

void ObjectDump::freeLabelsUnderBitmap(const os::Canvas& cells, uint32_t empty, int32_t cellSize, uint32_t flag)
{
    forward([&](MapPainter& p) { p.freeLabelsUnderBitmap(cells, empty, cellSize, flag); });
}

void ObjectDump::setMeridianSplit(uint8_t value)
{
    forward([&](MapPainter& p) { p.setMeridianSplit(value); });
}

void ObjectDump::clearMeridianSplit()
{
    forward([&](MapPainter& p) { p.clearMeridianSplit(); });
}

}  // namespace rendermap
