/*
 * Stretches pictures that carry a one-pixel marker border and derives the layout record that goes
 * with them. The top and left lines mark which columns and rows stretch, the bottom and right
 * lines mark the content area and its states, and the corners give alignment and colours. render
 * creates the target canvas and has stretchPicture copy it band by band, while layoutFor returns a
 * stored record or has buildLayout make one. Records stay in m_records, found through
 * m_recordIndex, until clearRecords. Within buildSkinBox the content runs must be scanned before
 * the insets are grown, because growing depends on the state mode the scan sets.
 */
#include "skin/box/NinePatchRenderer.h"

#include "skin/images/ImageCache.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

bool markerSet(const os::Canvas& picture, int32_t x, int32_t y)
{
    // A marker is a pixel that is not fully transparent; its colour does not matter here.
    return (picture.bitmap().pixelRGB(x, y) >> 24) != 0;
}

bool isOpaqueBlack(uint32_t pixel)
{
    return pixel == 0xFF000000u;
}

// Whether the picture can carry a marker border at all.
bool hasBorder(const os::Canvas& picture)
{
    // Three pixels leave one content pixel between the border lines, so layOutLine yields at least
    // one band for a picture that passes.
    return picture.isValid() && picture.format() == os::format32 && picture.width() >= 3 && picture.height() >= 3;
}

int32_t clampToInt(int64_t value)
{
    return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// One direction of the band layout. marker(i) tells whether content pixel i (1 .. length)
// of the marker line is set.
template <typename Marker>
void layOutLine(int32_t sourceSide, int32_t targetSide, float factor, Marker marker, os::Vector<StretchBand>& bands)
{
    // Content pixels are grouped into alternating fixed and stretch bands, then placed end to end
    // on the target. Fixed bands keep their length and stretch bands share the rest. Example: side
    // 12 with markers at 4 to 6 and target 30 gives 7 fixed pixels and 23 to share, so the bands
    // land on 0-2, 3-25 and 26-29.
    bands.resize(0);
    if (sourceSide < 3)
        return;
    // The arithmetic is 64-bit so that products of lengths do not overflow; results are clamped
    // when stored.
    int64_t target = std::max(targetSide, 1);
    int32_t fixedPixels = 0, stretchBands = 0, lastStretch = -1;
    for (int32_t i = 1; i < sourceSide - 1; ++i) {
        int32_t kind = marker(i) ? StretchBand::BandStretch : StretchBand::BandFixed;
        if (kind == StretchBand::BandFixed)
            ++fixedPixels;
        if (bands.empty() || bands.back().kind != kind) {
            StretchBand band;
            band.kind = kind;
            band.sourceFirst = band.sourceLast = i;
            bands.push_back(band);
            if (kind == StretchBand::BandStretch) {
                ++stretchBands;
                lastStretch = int32_t(bands.size()) - 1;
            }
        } else {
            bands.back().sourceLast = i;
        }
    }
    int64_t stretchable = int64_t(sourceSide - 2) - fixedPixels;
    // The share is at least the source length of the stretch bands, so a small target does not
    // squeeze them. The layout then runs past the target: the 12-pixel example with target 5 still
    // covers 10 pixels, and stretchPicture skips bands starting outside.
    int64_t available = std::max(target - fixedPixels, stretchable);
    int64_t pos = 0;
    for (uint32_t i = 0; i < bands.size(); ++i) {
        StretchBand& band = bands[i];
        int64_t length = band.sourceLength();
        int64_t last;
        if (band.kind == StretchBand::BandFixed) {
            last = pos + length - 1;
        } else if (int32_t(i) != lastStretch || target < 2) {
            // The factor counts when exactly two stretch bands exist and sets the first one's part
            // of the share: 20 pixels at 0.25 give it 5, and the last band takes what remains. A
            // negative factor selects the proportional split.
            if (factor >= 0 && stretchBands == 2) {
                float end = float(pos) + float(available) * factor - 1.0f;
                // The upper bound is the largest float below 2^31, so a huge factor still gives a
                // position in the 32-bit range.
                last = int64_t(std::clamp(end, -2147483648.0f, 2147483520.0f));
            } else {
                // Reached for stretch bands alone, so stretchable is at least 1 and the division
                // is defined.
                last = pos + (length * available) / stretchable - 1;
            }
        } else {
            // The last stretch band ends where the rest of the target begins, which absorbs
            // rounding: 5 pixels over two one-pixel bands become 2 and 3. Kinds alternate, so at
            // most one fixed band follows it, and that is bands.back().
            last = i + 1 == bands.size() ? target - 1 : target - bands.back().sourceLength() - 1;
            // In a target too small for the picture the computed end may even lie before pos; the
            // band then keeps its source length.
            if (last - pos + 1 < length)
                last = pos + length - 1;
        }
        band.targetFirst = clampToInt(pos);
        band.targetLast = clampToInt(last);
        pos = last + 1;
    }
}

// Undoes premultiplied alpha by scaling the colour channels with 255 / alpha: a channel of 64 at
// alpha 128 becomes 127. Alpha 0 must return early, as it would divide by zero.
uint32_t decodeMarkerColour(uint32_t pixel)
{
    uint32_t alpha = pixel >> 24;
    if (alpha == 0 || alpha == 255)
        return pixel;
    uint32_t result = pixel & 0xFF000000u;
    // The mask keeps a channel larger than its alpha from spilling into the next one.
    for (int shift = 0; shift < 24; shift += 8)
        result |= ((((pixel >> shift) & 0xFF) * 255 / alpha) & 0xFF) << shift;
    return result;
}

uint32_t markerColourAt(const os::Canvas& picture, int32_t x, int32_t y)
{
    return decodeMarkerColour(picture.bitmap().pixelRGB(x, y));
}

// Returns a reference so growInsets can change the inset in place. State 0 lives in the plain pads
// and later states in the arrays at state - 1. On the axis that does not carry the states, they
// share the plain pad.
int32_t& leadingInset(SkinBox& box, int32_t state, bool vertical)
{
    int32_t mode = vertical ? SkinBox::StateModeRows : SkinBox::StateModeColumns;
    if (state != 0 && box.stateMode == mode)
        return box.statePadStart[state - 1];
    return vertical ? box.padTop : box.padLeft;
}

int32_t& trailingInset(SkinBox& box, int32_t state, bool vertical)
{
    int32_t mode = vertical ? SkinBox::StateModeRows : SkinBox::StateModeColumns;
    if (state != 0 && box.stateMode == mode)
        return box.statePadEnd[state - 1];
    return vertical ? box.padBottom : box.padRight;
}

// Widens the insets of every state by the growth of the stretch bands lying outside the
// content area (the part outside for a band across its edge).
void growInsets(SkinBox& box, const os::Vector<StretchBand>& bands, int32_t sourceSide, bool vertical)
{
    int32_t alongMode = vertical ? SkinBox::StateModeRows : SkinBox::StateModeColumns;
    // Across the state axis the states share one pair of insets, so a single pass is made; more
    // passes would add the growth repeatedly. Without states nothing is grown.
    int32_t states = box.stateMode == SkinBox::StateModeNone ? 0
                     : box.stateMode == alongMode             ? int32_t(box.stateCount)
                                                              : 1;
    for (int32_t s = 0; s < states; ++s) {
        int32_t& lead = leadingInset(box, s, vertical);
        int32_t& trail = trailingInset(box, s, vertical);
        int64_t acc = 0;
        for (const StretchBand& band : bands) {
            if (band.kind != StretchBand::BandStretch)
                continue;
            int64_t slen = band.sourceLength();
            int64_t growth = int64_t(band.targetLength()) - slen;
            // Band positions start at 1 because of the border, so they are compared less 1. With
            // side 12 and trail 2 the last content pixel is 7. A band at source 7 to 10 that grows
            // by 8 has 2 of its 4 pixels beyond it, so trail gains 4 and becomes 6.
            int64_t last = int64_t(sourceSide - 2) - trail - 1;
            if (band.sourceFirst - 1 > last)
                trail = clampToInt(trail + growth);
            else if (band.sourceLast - 1 > last)
                trail = clampToInt(trail + growth * (band.sourceLast - 1 - last) / slen);
            int64_t edge = vertical ? lead - acc : lead;
            if (band.sourceLast - 1 < edge)
                acc += growth;
            else if (band.sourceFirst - 1 < edge)
                acc += growth * (int64_t(lead) - band.sourceFirst + 1) / slen;
        }
        // Growth on the leading side is collected first and added once, so lead keeps its source
        // value during the loop.
        if (acc >= 1)
            lead = clampToInt(lead + acc);
    }
}

bool anyStretch(const os::Vector<StretchBand>& bands)
{
    return std::any_of(bands.begin(), bands.end(),
                       [](const StretchBand& band) { return band.kind == StretchBand::BandStretch; });
}

}

void layOutBands(const os::Canvas& picture, const ImageKey& key, os::Vector<StretchBand>& columns,
                 os::Vector<StretchBand>& rows)
{
    columns.resize(0);
    rows.resize(0);
    // Both lists stay empty without a border, so callers must check before they use the first or
    // last band.
    if (!hasBorder(picture))
        return;
    const ImageKey::StretchedBody& body = key.body.stretched;
    layOutLine(
        picture.width(), body.width, body.factorX, [&](int32_t x) { return markerSet(picture, x, 0); }, columns);
    layOutLine(
        picture.height(), body.height, body.factorY, [&](int32_t y) { return markerSet(picture, 0, y); }, rows);
}

// Reads the bottom line for columns and the right line for rows, where a run is an unbroken
// stretch of visible pixels. The first run gives the main insets, later ones those of the
// alternate states. The result holds the first run's insets even when another run becomes the main
// one in the box.
ContentInsets scanContentRuns(SkinBox& box, const os::Canvas& picture, const gfx::Rect& area)
{
    // Runs after the third of a line are ignored: the record holds state 0 and two
    // alternates.
    constexpr int32_t maxRuns = 3;
    ContentInsets found;
    const os::Bitmap& bitmap = picture.bitmap();
    int32_t w = picture.width(), h = picture.height();

    int32_t horizontalRuns = 0, selectedColumn = 0;
    for (int32_t x = area.minX; x < area.maxX;) {
        if ((bitmap.pixelRGB(x, h - 1) >> 24) == 0) {
            ++x;
            continue;
        }
        int32_t run = horizontalRuns;
        // Taken from the first pixel, which decides for the whole run.
        bool black = isOpaqueBlack(bitmap.pixelRGB(x, h - 1));
        int32_t first = x;
        while (x < area.maxX && (bitmap.pixelRGB(x, h - 1) >> 24) != 0)
            ++x;
        if (run >= maxRuns)
            continue;
        ++horizontalRuns;
        // A black alternate is to become the main run; among several black ones the last wins. The
        // first run is the main one already.
        if (run > 0 && black)
            selectedColumn = run;
        if (run == 0) {
            // first - 1 drops the border pixel, and x now lies one past the run. In a picture 12
            // wide, a run from 3 to 8 leaves x at 9 and gives left 2 and right 2, which with 6 run
            // pixels make up the 10 content pixels.
            box.padLeft = found.left = first - 1;
            box.padRight = found.right = (w - 1) - x;
        } else {
            box.statePadStart[run - 1] = first - 1;
            box.statePadEnd[run - 1] = (w - 1) - x;
        }
    }

    int32_t verticalRuns = 0, selectedRow = 0;
    for (int32_t y = area.minY; y < area.maxY;) {
        if ((bitmap.pixelRGB(w - 1, y) >> 24) == 0) {
            ++y;
            continue;
        }
        int32_t run = verticalRuns;
        bool black = isOpaqueBlack(bitmap.pixelRGB(w - 1, y));
        int32_t first = y;
        while (y < area.maxY && (bitmap.pixelRGB(w - 1, y) >> 24) != 0)
            ++y;
        if (run >= maxRuns)
            continue;
        ++verticalRuns;
        if (run > 0 && black)
            selectedRow = run;
        if (run == 0) {
            box.padTop = found.top = first - 1;
            box.padBottom = found.bottom = (h - 1) - y;
        } else {
            // Both scans write alternates to the same arrays. The row scan comes second and
            // replaces the column values, which fits the mode choice below, where rows win.
            box.statePadStart[run - 1] = first - 1;
            box.statePadEnd[run - 1] = (h - 1) - y;
        }
    }

    // States need a run on both lines. Three row runs and two column runs give row mode with 3
    // states. If a line has no run, there are no states, but insets already found stay in the box.
    if (verticalRuns >= 2 && horizontalRuns >= 1) {
        box.stateMode = SkinBox::StateModeRows;
        box.stateCount = uint32_t(verticalRuns);
    } else if (horizontalRuns >= 2 && verticalRuns == 1) {
        box.stateMode = SkinBox::StateModeColumns;
        box.stateCount = uint32_t(horizontalRuns);
    } else if (horizontalRuns == 1 && verticalRuns == 1) {
        box.stateMode = SkinBox::StateModeSingle;
        box.stateCount = 1;
    } else {
        box.stateMode = SkinBox::StateModeNone;
        box.stateCount = 0;
    }

    // The main run is taken on the line whose runs make the states.
    if (box.stateMode == SkinBox::StateModeColumns && selectedColumn > 0) {
        // Exchanged rather than copied, so the former main run survives as the alternate.
        std::swap(box.padLeft, box.statePadStart[selectedColumn - 1]);
        std::swap(box.padRight, box.statePadEnd[selectedColumn - 1]);
    } else if (box.stateMode == SkinBox::StateModeRows && selectedRow > 0) {
        std::swap(box.padTop, box.statePadStart[selectedRow - 1]);
        std::swap(box.padBottom, box.statePadEnd[selectedRow - 1]);
    }
    // Not swapped along with the box: readMarkerColours needs the place of the first run to find
    // its pixels.
    return found;
}

// Expects the insets as scanned from the first run, not the grown ones in the box, since they are
// turned back into pixel positions in the source picture.
void readMarkerColours(SkinBox& box, const os::Canvas& picture, const ContentInsets& insets)
{
    int32_t w = picture.width(), h = picture.height();
    box.alignment = SkinBox::AlignCentreX | SkinBox::AlignCentreY;
    box.naturalWidth = w - 2;
    box.naturalHeight = h - 2;
    for (SkinBoxColours& set : box.colours)
        set.corner = 0xFFFFFFFFu;

    box.colours[0].column = markerColourAt(picture, w - 1, insets.top + 1);
    box.colours[0].row = markerColourAt(picture, insets.left + 1, h - 1);
    // Needs a run of three pixels so that the first, the last but one and the last are distinct.
    // With height 12 and a run from 3 to 8, the samples are taken at 3, 7 and 8.
    if (box.naturalHeight - insets.bottom - insets.top >= 3) {
        box.colours[1].column = markerColourAt(picture, w - 1, box.naturalHeight - insets.bottom - 1);
        box.colours[2].column = markerColourAt(picture, w - 1, box.naturalHeight - insets.bottom);
    }
    if (box.naturalWidth - insets.right - insets.left >= 3) {
        box.colours[1].row = markerColourAt(picture, box.naturalWidth - insets.right - 1, h - 1);
        box.colours[2].row = markerColourAt(picture, box.naturalWidth - insets.right, h - 1);
    }
    for (SkinBoxColours& set : box.colours) {
        // An opaque pixel is taken as a mere marker without a colour; partly transparent ones
        // carry a colour. The corners read below are not filtered this way.
        if ((set.column >> 24) == 255)
            set.column = 0;
        if ((set.row >> 24) == 255)
            set.row = 0;
    }

    // The newest corner goes to slot 0 and pushes the others back. With four corners set, the
    // bottom left one, read first, drops out.
    auto pushCorner = [&](uint32_t colour) {
        box.colours[2].corner = box.colours[1].corner;
        box.colours[1].corner = box.colours[0].corner;
        box.colours[0].corner = colour;
    };
    const os::Bitmap& bitmap = picture.bitmap();
    if (uint32_t pixel = bitmap.pixelRGB(0, h - 1); pixel >> 24) {
        // Replaces the whole alignment, so this corner must be handled before the others, which
        // adjust single bits.
        box.alignment = SkinBox::AlignRight | SkinBox::AlignCentreY;
        pushCorner(decodeMarkerColour(pixel));
    }
    if (uint32_t pixel = bitmap.pixelRGB(w - 1, h - 1); pixel >> 24) {
        box.alignment = (box.alignment & ~uint32_t(SkinBox::AlignCentreY)) | SkinBox::AlignBottom;
        pushCorner(decodeMarkerColour(pixel));
    }
    if (uint32_t pixel = bitmap.pixelRGB(w - 1, 0); pixel >> 24) {
        // The right corners work as a pair: the bottom one alone aligns to the bottom, the top one
        // alone clears both vertical bits, and both together give the centre again.
        if (box.alignment & SkinBox::AlignBottom)
            box.alignment = (box.alignment | SkinBox::AlignCentreY) & ~uint32_t(SkinBox::AlignBottom);
        else
            box.alignment &= ~uint32_t(SkinBox::AlignCentreY);
        pushCorner(decodeMarkerColour(pixel));
    }
    if (uint32_t pixel = bitmap.pixelRGB(0, 0); pixel >> 24) {
        // The left corners do the same horizontally: bottom left alone means right, top left alone
        // clears both bits, and both together centre.
        if (box.alignment & SkinBox::AlignRight)
            box.alignment = (box.alignment | SkinBox::AlignCentreX) & ~uint32_t(SkinBox::AlignRight);
        else
            box.alignment &= ~uint32_t(SkinBox::AlignCentreX);
        pushCorner(decodeMarkerColour(pixel));
    }
}

// Mixes the same five fields that operator== compares, as equal identities must give equal hashes
// for the index lookup.
uint32_t NinePatchRenderer::RecordIdentity::hash() const
{
    // -0.0 and 0.0 are equal factors, so they hash alike.
    auto bitsOf = [](float value) {
        if (value == 0.0f)
            value = 0.0f;
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        return bits;
    };
    uint32_t h = id;
    for (uint32_t part : {uint32_t(width), uint32_t(height), bitsOf(factorX), bitsOf(factorY)})
        h = h * 31 + part;
    return h;
}

bool NinePatchRenderer::RecordIdentity::operator==(const RecordIdentity& other) const
{
    return id == other.id && width == other.width && height == other.height && factorX == other.factorX &&
           factorY == other.factorY;
}

NinePatchRenderer::RecordIdentity NinePatchRenderer::identityOf(const ImageKey& key)
{
    const ImageKey::StretchedBody& body = key.body.stretched;
    return {body.source.id, body.width, body.height, body.factorX, body.factorY};
}

// Asks the cache for the unstretched picture by its id. Callers keep the returned reference for as
// long as they use its canvas.
ImageRef NinePatchRenderer::sourceOf(const ImageKey& key, ImageKey::Effect effect)
{
    ImageKey source;
    ImageKey::initNamed(source, nullptr, key.body.stretched.source.id, 1);
    source.effect = effect;
    return m_cache.get(source);
}

void stretchPicture(const os::Canvas* picture, const ImageKey& key, os::Canvas& canvas)
{
    if (!picture || !hasBorder(*picture)) {
        // Nothing to stretch: the target size, transparent.
        canvas.fillRect(canvas.bitmap().bounds(), 0);
        return;
    }
    os::Vector<StretchBand> columns, rows;
    layOutBands(*picture, key, columns, rows);
    // A picture that passed hasBorder has at least one band in both directions, so back() is
    // valid.
    int32_t usedWidth = columns.back().targetLast + 1;
    int32_t usedHeight = rows.back().targetLast + 1;
    // Clears just the part the bands do not reach, as when 10 fixed pixels meet a target 30 wide.
    // The strip below stops at the used width, so the corner is not filled twice.
    if (canvas.width() > usedWidth)
        canvas.fillRect(os::Rect{usedWidth, 0, canvas.width(), canvas.height()}, 0);
    if (canvas.height() > usedHeight)
        canvas.fillRect(os::Rect{0, usedHeight, std::min(usedWidth, canvas.width()), canvas.height()}, 0);
    for (const StretchBand& row : rows) {
        // Bands are stored in rising order, so the rest lie outside the canvas too.
        if (row.targetFirst >= canvas.height())
            break;
        for (const StretchBand& column : columns) {
            if (column.targetFirst >= canvas.width())
                break;
            // Source positions start at 1, which keeps the marker border out of the result.
            picture->bitmap().copyScaledTo(canvas, column.targetFirst, row.targetFirst, column.targetLength(),
                                           row.targetLength(), column.sourceFirst, row.sourceFirst,
                                           column.sourceLength(), row.sourceLength());
        }
    }
}

SkinBox buildSkinBox(const os::Canvas* picture, const ImageKey& key)
{
    const ImageKey::StretchedBody& body = key.body.stretched;
    SkinBox record(ImageSize{1, 1});
    record.stretchable = 0;
    record.imageId = body.source.id;
    record.targetWidth = body.width;
    record.targetHeight = body.height;
    record.factorX = body.factorX;
    record.factorY = body.factorY;
    if (picture && hasBorder(*picture)) {
        int32_t w = picture->width(), h = picture->height();
        // The area leaves out the corners, which carry alignment rather than runs. This call also
        // sets the state mode that growInsets reads.
        ContentInsets insets = scanContentRuns(record, *picture, gfx::Rect{1, 1, w - 1, h - 1});
        os::Vector<StretchBand> columns, rows;
        layOutBands(*picture, key, columns, rows);
        growInsets(record, rows, h, true);
        if (anyStretch(rows))
            record.stretchable = SkinBox::StretchY;
        growInsets(record, columns, w, false);
        if (anyStretch(columns))
            record.stretchable |= SkinBox::StretchX;
        // Gets the scanned insets, as those in the record have been grown to target size by now.
        readMarkerColours(record, *picture, insets);
    } else {
        // Too small for a marker border: no insets, no states.
        record.stateMode = SkinBox::StateModeNone;
        record.stateCount = 0;
        if (picture && picture->isValid()) {
            record.naturalWidth = std::max(picture->width() - 2, 0);
            record.naturalHeight = std::max(picture->height() - 2, 0);
        }
    }
    return record;
}

NinePatchRenderer::NinePatchRenderer(ImageCache& cache)
    : m_cache(cache)
{
}

ImageRef NinePatchRenderer::render(const ImageKey& key)
{
    const ImageKey::StretchedBody& body = key.body.stretched;
    // A side of zero or less becomes 1, matching the minimum target in layOutLine.
    int32_t width = std::max(body.width, 1), height = std::max(body.height, 1);
    if (width > ImageCache::largestSide || height > ImageCache::largestSide)
        return {};
    ImageRef result = ImageRef::adopt(new (std::nothrow) CachedImage(width, height));
    if (!result)
        return {};
    // The pixels come from the picture without an effect, whereas buildLayout reads the one with
    // the key's effect. A missing source gives a null canvas and so a transparent result.
    ImageRef source = sourceOf(key, ImageKey::Effect::None);
    SkinBox record;
    // The local record is not used further; the call serves to store it for a later layoutFor with
    // the same key.
    layoutFor(record, key);
    stretchPicture(source.canvas(), key, result->canvas);
    return result;
}

bool NinePatchRenderer::layoutFor(SkinBox& box, const ImageKey& key)
{
    if (const uint32_t* index = m_recordIndex.find(identityOf(key)))
        box = m_records[*index];
    else
        box = buildLayout(key);
    return true;
}

SkinBox NinePatchRenderer::buildLayout(const ImageKey& key)
{
    ImageRef source = sourceOf(key, key.effect);
    SkinBox record = buildSkinBox(source.canvas(), key);
    // Indexed only once it has been stored. If storing fails, the caller still gets the record and
    // the next request builds it again.
    if (m_records.push_back(record))
        m_recordIndex.insert(identityOf(key), m_records.size() - 1);
    return record;
}

void NinePatchRenderer::clearRecords()
{
    // The index holds positions in m_records, so the two must be emptied together.
    m_recordIndex.clear();
    m_records.freeBuffer();
}
