/*
 * Writes the result of the painter's label placement as one JSON array. labelJson goes through the
 * placer's label records first and its placed road names second, and both loops share the flag
 * that decides whether a comma is due. A record gets an entry only if it has an icon or visible
 * text to report. Everything is read from the painter's current state, so the call belongs after
 * placement, while the placer still holds the frame's labels.
 */
#include "LabelDump.h"

#include "ObjectDump.h"
#include "render/painter/MapPainter.h"

namespace rendermap {

namespace {

const char* kindName(uint32_t kind)
{
    switch (kind) {
    case render::pointLabel: return "point";
    case render::roadNumberLabel: return "road_number";
    case render::areaLabel: return "area";
    default: return "text";
    }
}

void appendBox(std::string& out, const char* name, int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    // The leading comma means a box can only follow an earlier member of the same object.
    out += std::string(",\"") + name + "\":[" + std::to_string(x0) + "," + std::to_string(y0) + "," +
           std::to_string(x1) + "," + std::to_string(y1) + "]";
}

}  // namespace

std::string labelJson(const render::MapPainter& painter)
{
    std::string out = "[";
    bool first = true;
    if (!painter.labelPlacer)
        return "[]\n";
    for (const render::LabelRecord& r : painter.labelPlacer->records()) {
        if (!r.placed())
            continue;
        const render::IconHit* icon = nullptr;
        if (r.kind == render::pointLabel) {
            // The search runs on after a match, so of several hits with the same position and type
            // the last one is written.
            for (const render::IconHit& hit : painter.iconHits)
                if (hit.mapX == r.mapX && hit.mapY == r.mapY && hit.type == r.type)
                    icon = &hit;
        }
        // A negative textY counts as no drawn text. Records of kind textLabel leave no entry: they
        // fail here and get no icon above.
        const bool textShown = r.hasObject() && r.textY >= 0 && r.kind != render::textLabel;
        if (!icon && !textShown)
            continue;
        out += first ? "\n" : ",\n";
        first = false;
        out += std::string("{\"kind\":\"") + kindName(r.kind) + "\",\"type\":" + std::to_string(r.type);
        out += ",\"text\":";
        appendJsonText(out, std::u16string(r.text.c_str(), r.text.length()));
        if (r.kind == render::pointLabel)
            out += ",\"map\":[" + std::to_string(r.mapX) + "," + std::to_string(r.mapY) + "]";
        if (textShown) {
            // For a point with textY 100 and text height 12 the box runs from 88 to 100, for an
            // area name from 100 to 112. The icon offset moves only point texts that report an
            // overlap.
            const int32_t x = r.textX + (r.kind == render::pointLabel && r.overlap() ? r.iconOffset : 0);
            // Point texts stand on their y; area names and road numbers hang from it.
            const int32_t top = r.kind == render::pointLabel ? r.textY - r.textHeight() : r.textY;
            appendBox(out, "box", x, top, x + r.textWidth, top + r.textHeight());
        }
        if (icon)
            appendBox(out, "icon", icon->rect.minX, icon->rect.minY, icon->rect.maxX, icon->rect.maxY);
        out += "}";
    }
    // Road names: the stretch of path their glyphs cover, left to right, and how far left of
    // it the glyphs' centre line runs.
    const render::LabelPlacer& placer = *painter.labelPlacer;
    for (const render::PlacedRoadLabel& road : placer.placedRoadLabels) {
        // A road name finds its record by index; an index past the end has no record to read.
        if (road.labelIndex >= placer.lineRecords().size())
            continue;
        const render::LineLabelRecord& r = placer.lineRecords()[road.labelIndex];
        out += first ? "\n" : ",\n";
        first = false;
        out += "{\"kind\":\"road_name\",\"type\":" + std::to_string(r.type) + ",\"text\":";
        appendJsonText(out, std::u16string(r.text, r.glyphCount));
        out += ",\"object\":" + std::to_string(r.objectId) + ",\"width\":" + std::to_string(r.textWidth) +
               ",\"height\":" + std::to_string(r.textHeight) +
               ",\"centre_offset\":" + std::to_string(road.centreOffset) + ",\"path\":[";
        for (uint32_t i = 0; i < road.path.size(); ++i)
            out += std::string(i ? "," : "") + "[" + std::to_string(road.path[i].x) + "," +
                   std::to_string(road.path[i].y) + "]";
        out += "]}";
    }
    out += first ? "]\n" : "\n]\n";
    return out;
}

}  // namespace rendermap
