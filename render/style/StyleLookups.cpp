/*
 * Turns object type numbers into the level records, colours, widths, images and line profiles used
 * for drawing. Area and point lookups take the level for the view passed in and cache it in the
 * style record under the zoom, while route colours and line profiles use the level last chosen for
 * the line. The returned levels point into the style tables and the profiles belong to the style,
 * so callers must not free them or keep them beyond it. The lookups write to these caches, which
 * is why they take the style as non-const, and they do no locking.
 */
#include "render/style/StyleLookups.h"

#include "os/core/ColorGradient.h"
#include "os/core/NamedColours.h"
#include "render/view/MapView.h"

#include <algorithm>
#include <bit>
#include <iterator>

namespace {

const LabelStyle g_defaultPointLabel{14, os::colourLightGray, 0, 0};

template <typename Level>
LabelStyle labelOf(const Level& level)
{
    LabelStyle out;
    out.font = level.labelFont;
    out.colour = level.labelColour;
    out.haloColour = level.labelHaloColour;
    // Level types without a labelFlag member still compile, and their flag stays 0.
    if constexpr (requires { level.labelFlag; })
        out.flag = level.labelFlag;
    return out;
}

bool hasAlpha(Colour colour)
{
    return (colour >> 24) != 0;
}

// Type 321 is used when the skin has a line style for it with kind 0, otherwise 273. Both route
// colours go through here, so line and casing come from the same style.
uint32_t routeLineType(SkinStyle& style)
{
    return style.hasLineStyle(styleKey(321, 0)) ? 321 : 273;
}

}  // namespace

const LabelStyle& defaultPointLabelStyle()
{
    return g_defaultPointLabel;
}

PolygonStyleLevel* polygonLevelFor(PolygonStyleTable& table, uint16_t key, const MapView& view)
{
    PolygonStyle* record = table.find(key);
    if (!record || record->levels.empty())
        return nullptr;
    // The exact bits of the zoom serve as the cache stamp, so 12.0 and 12.5 are different entries
    // even where they lead to the same level index.
    int32_t stamp = std::bit_cast<int32_t>(view.zoom);
    if (record->cachedStamp == stamp)
        return record->cachedLevel >= 0 ? &record->levels[uint32_t(record->cachedLevel)] : nullptr;
    uint32_t index = levelIndexFor(record->levels, view.level);
    // Stamped before the fill is prepared, so that a failure is remembered too: later calls at
    // this zoom find cachedLevel -1 and return null without trying again. A different zoom starts
    // a new attempt.
    record->cachedStamp = stamp;
    PolygonStyleLevel& level = record->levels[index];
    // A fill that cannot be prepared is not handed out, also not from the cache.
    if (!prepareFill(table, level)) {
        record->cachedLevel = -1;
        return nullptr;
    }
    record->cachedLevel = int32_t(index);
    return &level;
}

PointStyleLevel* pointLevelFor(PointStyleTable& table, uint16_t key, const MapView& view)
{
    PointStyle* record = table.find(key);
    if (!record || record->levels.empty())
        return nullptr;
    int32_t stamp = std::bit_cast<int32_t>(view.zoom);
    // Unlike the polygon cache, a negative cachedLevel means nothing has been chosen yet, so it
    // forces a lookup even when the stamp matches.
    if (record->cachedStamp != stamp || record->cachedLevel < 0) {
        record->cachedLevel = int32_t(levelIndexFor(record->levels, view.level));
        record->cachedStamp = stamp;
    }
    return &record->levels[uint32_t(record->cachedLevel)];
}

PolylineStyleLevel* polylineLevelFor(SkinStyle& style, uint32_t type, uint32_t kind, uint32_t* levelIndex)
{
    if (type == 65535)
        return nullptr;
    PolylineStyle* record = style.polylineStyles.find(styleKey(type, kind));
    if (!record || record->levels.empty())
        return nullptr;
    // A chosen level may be unset or lie past the end of the levels. objectStyle then chooses for
    // the global view, and chosenLevel is read again afterwards because that call is relied on to
    // have set it.
    if (record->chosenLevel < 0 || uint32_t(record->chosenLevel) >= record->levels.size()) {
        if (!objectStyle(style, globalMapView(), type, kind))
            return nullptr;
    }
    uint32_t index = uint32_t(record->chosenLevel);
    // Written on success alone; after a null result the caller's index is unchanged.
    if (levelIndex)
        *levelIndex = index;
    return &record->levels[index];
}

bool lineLabelStyle(SkinStyle& style, const MapView& view, uint32_t type, uint32_t kind, LabelStyle& out)
{
    // Goes by the view passed in, not by the level chosen last as polylineLevelFor does. When no
    // level is found, out keeps its contents.
    PolylineStyleLevel* level = lineStyle(style.polylineStyles, styleKey(type, kind), view);
    if (!level)
        return false;
    out = labelOf(*level);
    return true;
}

int32_t lineWidthFor(SkinStyle& style, const MapView& view, uint32_t type, uint32_t kind)
{
    if (type == 304) {
        // Both widths are cut to their low byte before they are added. With 2 for colour 14 and 3
        // for colour 15 the result is 3 + 2 * 2 = 7.
        int32_t w14 = evaluateWidth(view, style.colourWidthSpec(14)) & 0xFF;
        int32_t w15 = evaluateWidth(view, style.colourWidthSpec(15)) & 0xFF;
        return w15 + 2 * w14;
    }
    PolylineStyleLevel* level = lineStyle(style.polylineStyles, styleKey(type, kind), view);
    // The substitute keeps the requested kind, so 280 with kind 1 looks for 273 with kind 1.
    if (!level && type >= 277 && type <= 287)
        level = lineStyle(style.polylineStyles, styleKey(273, kind), view);
    return level ? level->evaluated.pixelWidthA : 0;
}

Colour routeLineColour(SkinStyle& style)
{
    // No view is passed, so the colour follows the level last chosen for the route line. A
    // negative lineKindA gives the zero colour even though the level exists.
    PolylineStyleLevel* level = polylineLevelFor(style, routeLineType(style), 0, nullptr);
    return level && level->lineKindA >= 0 ? level->evaluated.colourA : Colour{};
}

Colour routeLineCasingColour(SkinStyle& style)
{
    PolylineStyleLevel* level = polylineLevelFor(style, routeLineType(style), 0, nullptr);
    return level && level->lineKindA >= 0 ? level->evaluated.colourB : Colour{};
}

Colour areaColour(SkinStyle& style, uint32_t type)
{
    // A missing level and a fill of kind none both end in the skin's default area colour.
    // areaFillColour differs: it depends on the view and gives the zero colour when there is no
    // usable level.
    PolygonStyleLevel* level = polygonStyle(style.polygonStyles, styleKey(type, 0));
    return level && level->fill.kind != FillSpec::none ? level->fill.colour : style.defaultAreaFill.colour;
}

Colour areaFillColour(SkinStyle& style, uint32_t type, const MapView& view)
{
    PolygonStyleLevel* level = polygonLevelFor(style.polygonStyles, styleKey(type, 0), view);
    return level ? level->fillColour : Colour{};
}

Colour areaOutlineColour(SkinStyle& style, uint32_t type, const MapView& view)
{
    PolygonStyleLevel* level = polygonLevelFor(style.polygonStyles, styleKey(type, 0), view);
    return level ? level->edgeColour : Colour{};
}

bool areaLabelStyle(SkinStyle& style, uint32_t type, const MapView& view, LabelStyle& out)
{
    PolygonStyleLevel* level = polygonLevelFor(style.polygonStyles, styleKey(type, 0), view);
    if (!level)
        return false;
    out = labelOf(*level);
    return true;
}

void pointImagesAt(SkinStyle& style, uint32_t type, const MapView& view, PointImages& out)
{
    // The level may be null here and is handed on like that; selectPointImages fills out in either
    // case.
    PointStyleLevel* level = pointLevelFor(style.pointStyles, styleKey(type, 0), view);
    selectPointImages(style, level, view.isTilted(), out);
}

void pointImagesFor(SkinStyle& style, uint32_t type, const MapView& view, int32_t screenHeight, int32_t y,
                    PointImages& out)
{
    if (!view.isTilted()) {
        pointImagesAt(style, type, view, out);
        return;
    }
    // Depth is measured from the third depression row, or from the top of the screen when that row
    // lies above it. With the row at 120, a screen height of 480 and a point at y 200, depthLevel
    // gets 360 and 80.
    int32_t r = view.depressionRowY[2] > 0 ? view.depressionRowY[2] : 0;
    int32_t level = depthLevel(style, screenHeight - r, y - r, view.level);
    if (level == view.level) {
        pointImagesAt(style, type, view, out);
        return;
    }
    // A level other than the view's cannot go through pointLevelFor, because that cache is keyed
    // by the zoom alone and would return the level of the view.
    selectPointImages(style, pointStyle(style.pointStyles, styleKey(type, 0), level), true, out);
}

LabelStyle pointLabelStyle(SkinStyle& style, uint32_t type, const MapView& view)
{
    PointStyleLevel* level = pointLevelFor(style.pointStyles, styleKey(type, 0), view);
    return level ? labelOf(*level) : g_defaultPointLabel;
}

void pointTypeImages(SkinStyle& style, uint32_t type, int32_t& first, int32_t& second)
{
    // These are the results when nothing matches. A skin with any interface points stops at them:
    // the point levels are not consulted, even if no record matches.
    first = -1;
    second = style.interfaceImages[0];
    uint16_t wanted = uint16_t(type);
    const os::Vector<InterfacePointStyle>& points = style.interfacePoints;
    if (!points.empty()) {
        // The last record that starts at or below the type, then back over the records
        // whose ranges may still reach it.
        const InterfacePointStyle* end = points.end();
        const InterfacePointStyle* found = std::upper_bound(
            points.begin(), end, wanted, [](uint16_t t, const InterfacePointStyle& p) { return t < p.typeFirst; });
        // The search needs the records sorted by typeFirst. With starts 10, 20 and 30 and type 28,
        // it stops at 30 and the walk tries 20, then 10, so among matching records the one with
        // the nearest start wins.
        while (found != points.begin()) {
            --found;
            if (found->matches(wanted)) {
                first = found->firstImage;
                second = found->secondImage;
                return;
            }
        }
        return;
    }
    if (PointStyleLevel* level = firstPointLevel(style.pointStyles, styleKey(type, 0))) {
        // Note the order: image2 becomes the first image and image the second.
        first = level->image2;
        second = level->image;
    }
}

const LineProfile* lineProfile(SkinStyle& style, uint32_t type)
{
    uint32_t index = 0;
    PolylineStyleLevel* level = polylineLevelFor(style, type, 0, &index);
    if (!level || level->lineKindA < 0 || !hasAlpha(level->sideColourA) || !hasAlpha(level->sideColourB))
        return nullptr;
    // The key is level index and type, without the colours or the weight. A cached profile
    // therefore keeps the ramp it was built with, and the list has to be emptied if those values
    // change.
    for (const os::OwnedPtr<LineProfile>& profile : style.lineProfiles) {
        if (profile->levelIndex == index && profile->type == type)
            return profile.get();
    }
    LineProfile* profile = new LineProfile;
    os::ColorGradient::setTwoStop(profile->ramp, level->sideColourB, level->evaluated.colourA, level->sideColourA,
                                  style.profileParams.weight);
    profile->levelIndex = index;
    profile->type = type;
    // The list holds owning pointers to separate objects, so profiles handed out earlier stay
    // where they are when the list grows.
    style.lineProfiles.push_back(os::OwnedPtr<LineProfile>(profile));
    return profile;
}

const LineProfilePair* lineProfilePair(SkinStyle& style, uint32_t type, uint32_t secondType, bool flip)
{
    uint32_t index = 0;
    PolylineStyleLevel* first = polylineLevelFor(style, type, 0, &index);
    if (!first || first->lineKindA < 0 || !hasAlpha(first->sideColourA) || !hasAlpha(first->sideColourB))
        return nullptr;
    PolylineStyleLevel* second = polylineLevelFor(style, secondType, 0, nullptr);
    // The requirements differ: the first line needs both line kinds and both side colours, the
    // second just its side colours.
    if (!second || !hasAlpha(second->sideColourA) || !hasAlpha(second->sideColourB) || first->lineKindB < 0)
        return nullptr;
    for (const os::OwnedPtr<LineProfilePair>& pair : style.lineProfilePairs) {
        // The second line's level index is not part of the key; a pair is found by the first
        // line's level, the two types and the flip.
        if (pair->levelIndex == index && pair->type == type && pair->secondType == secondType &&
            pair->flip == uint8_t(flip))
            return pair.get();
    }
    LineProfilePair* pair = new LineProfilePair;
    uint32_t weight = style.profileParams.weight;
    // Flipping swaps the side colours within both lines and takes the weight from the other end of
    // the scale, while the first line stays first.
    if (flip) {
        os::ColorGradient::setPaired(pair->ramp, first->sideColourA, first->evaluated.colourA, first->sideColourB,
                                     second->sideColourA, second->evaluated.colourA, second->sideColourB,
                                     os::ColorGradient::scaleSteps - weight);
    } else {
        os::ColorGradient::setPaired(pair->ramp, first->sideColourB, first->evaluated.colourA, first->sideColourA,
                                     second->sideColourB, second->evaluated.colourA, second->sideColourA, weight);
    }
    pair->levelIndex = index;
    pair->type = type;
    pair->secondType = secondType;
    pair->flip = uint8_t(flip);
    style.lineProfilePairs.push_back(os::OwnedPtr<LineProfilePair>(pair));
    return pair;
}

// Type 7 is missing from the ranges on purpose of the split: isRoadLikeType adds it together with
// 22, 26, 27 and 72.
bool isRoadType(int32_t type)
{
    return (type >= 0 && type <= 6) || (type >= 8 && type <= 12) || type == 66 || type == 67 || type == 73;
}

bool isRoadLikeType(int32_t type)
{
    return isRoadType(type) || type == 7 || type == 22 || type == 26 || type == 27 || type == 72;
}

// The rank is the position in the list plus one: 72 gives 1, 10 gives 2 and 27 gives 19. All types
// accepted by isRoadType are listed; of the road-like ones 22 is not, so it ranks 0.
int32_t roadTypeRank(int32_t type)
{
    static const int32_t order[] = {72, 10, 66, 7, 6, 5, 2, 3, 11, 4, 1, 8, 9, 12, 67, 0, 73, 26, 27};
    for (int32_t i = 0; i < int32_t(std::size(order)); ++i) {
        if (order[i] == type)
            return i + 1;
    }
    return 0;
}

bool isSpecialPointType(int32_t type)
{
    return type == 6 || type == 19 || (type >= 108 && type <= 111);
}
