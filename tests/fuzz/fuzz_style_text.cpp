/*
 * Parses the input as a style text and checks that the resulting tables agree with each other. A
 * stub skin source supplies picture numbers but no files, so the text alone decides the rest.
 * After the size and font checks, keys are gathered from the parsed records and put through the
 * style lookups at three zooms. Most lookup results are dropped: those calls are there to run,
 * while fonts, levels and the pixel scale are compared with what the tables hold.
 */
#include "FuzzSupport.h"

#include "os/core/Vector.h"
#include "os/io/MemoryInputStream.h"
#include "render/style/ObjectStyles.h"
#include "render/style/StyleLookups.h"
#include "render/view/MapUnits.h"
#include "render/view/MapView.h"
#include "skin/SkinSource.h"
#include "skin/SkinStyle.h"
#include "skin/style/SkinStyleReader.h"
#include "skin/text/Font.h"

#include <cstddef>
#include <cstdint>

namespace {

// A package without files but with a list of POI picture numbers.
class StyleFuzzSource : public SkinSource {
public:
    StyleFuzzSource()
    {
        // Neighbouring numbers as well as gaps, so lookups can both hit and miss.
        for (int32_t n : {0, 1, 2, 5, 9, 40, 41, 1000})
            m_numbers.push_back(n);
    }
    int32_t load(const os::Path&, const ScreenKey&, bool) override { return 0; }
    os::InputStream* openFile(const os::String&) const override { return nullptr; }
    os::InputStream* openKeyboardLayout(const os::String&, uint32_t) const override { return nullptr; }
    os::InputStream* openStyle(bool) const override { return nullptr; }
    os::InputStream* openPatternStrip(uint32_t) const override { return nullptr; }
    os::InputStream* openImage(int32_t) const override { return nullptr; }
    bool hasImage(int32_t) const override { return false; }
    int32_t flagIndex(const os::String&) const override { return -1; }
    void assignCountryImages(const os::String*, uint32_t count) override
    {
        // The override stores nothing; it just holds the caller to the count of 15.
        if (count != 15)
            fuzz::fail("country codes handed over in another count than 15");
    }
    const os::Vector<int32_t>& poiNumbers() const override { return m_numbers; }
    bool currentLayout(ScreenKey&) const override { return false; }

private:
    os::Vector<int32_t> m_numbers;
};

}

// The input as a style text: parsed, and every record checked against the font list.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Declared before the style and alive until the function returns, because poiNumbers() hands
    // out a reference to its member.
    StyleFuzzSource source;
    const char* text = reinterpret_cast<const char*>(data);
    // The text is given as a range with an end pointer; the input has no terminating zero to rely
    // on.
    SkinStyleReader reader(text, text + size);
    SkinStyle* style = SkinStyle::parse(reader, source);
    if (!style)
        return 0;
    const SkinStyleData& parsed = style->data();
    uint32_t fonts = parsed.fonts.size();
    if (fonts < 80 || style->fontCount() != fonts)
        fuzz::fail("the font table lost its named fonts");
    if (parsed.polygons.empty() || parsed.polylines.empty() || parsed.points.empty())
        fuzz::fail("a style without one of its three map sections");
    // The limits differ in kind: 1024 polygons and 2048 polylines are still allowed, while 3000
    // points are already too many.
    if (parsed.polygons.size() > 1024 || parsed.polylines.size() > 2048 || parsed.points.size() >= 3000 ||
        parsed.interfacePoints.size() >= 3000)
        fuzz::fail("a record table past its limit");
    // The table build may merge a record into an earlier one: its levels move there.
    for (const PolygonStyle& record : parsed.polygons) {
        // Font numbers index the font list, so with 80 fonts the valid ones are 0 to 79.
        for (const PolygonStyleLevel& level : record.levels) {
            if (level.labelFont >= fonts)
                fuzz::fail("a polygon label font beyond the font list");
        }
    }
    for (const PolylineStyle& record : parsed.polylines) {
        for (const PolylineStyleLevel& level : record.levels) {
            if (level.labelFont >= fonts)
                fuzz::fail("a polyline label font beyond the font list");
        }
    }
    for (const PointStyle& record : parsed.points) {
        for (const PointStyleLevel& level : record.levels) {
            if (level.labelFont >= fonts)
                fuzz::fail("a point label font beyond the font list");
        }
    }
    // Every indexed record has a level; every lookup at three zooms stays inside its tables.
    uint16_t keys[64];
    // The limits are running totals, not shares: polylines fill up to 32 slots, polygons go on up
    // to 48 and points up to 64. The array cannot overflow, and points have at least 16 slots left
    // for them.
    uint32_t keyCount = 0;
    for (const PolylineStyle& record : parsed.polylines) {
        if (keyCount < 32)
            keys[keyCount++] = styleKey(record.typeFirst, record.kindFirst);
    }
    for (const PolygonStyle& record : parsed.polygons) {
        if (keyCount < 48)
            keys[keyCount++] = record.typeFirst;
    }
    for (const PointStyle& record : parsed.points) {
        if (keyCount < 64)
            keys[keyCount++] = record.typeFirst;
    }
    // Steps of 97 sample 676 of the 65536 keys. A key without a record is fine; a record that is
    // found must have a level.
    for (uint32_t key = 0; key < 0x10000; key += 97) {
        if ((style->polylineStyles.find(uint16_t(key)) && style->polylineStyles.find(uint16_t(key))->levels.empty()) ||
            (style->polygonStyles.find(uint16_t(key)) && style->polygonStyles.find(uint16_t(key))->levels.empty()) ||
            (style->pointStyles.find(uint16_t(key)) && style->pointStyles.find(uint16_t(key))->levels.empty()))
            fuzz::fail("an indexed record without levels");
    }
    for (float zoom : {0.0f, 9.5f, 25.0f}) {
        MapView view;
        view.setScreenSize(ScreenSize{480, 800}, true);
        view.setZoom(ScreenSize{480, 800}, metricUnits, MapViewListener::none(), zoom, 0);
        for (uint32_t i = 0; i < keyCount; ++i) {
            // The low 12 bits are the type and the high 4 the kind: 0x3012 gives type 0x012 and
            // kind 3. Polygon and point keys are split the same way, which also feeds the line
            // lookups with numbers from other tables.
            uint16_t key = keys[i];
            uint32_t type = key & 0xFFF;
            uint32_t kind = key >> 12;
            lineStyle(style->polylineStyles, key, view);
            firstLineStyle(style->polylineStyles, key, view);
            objectStyle(*style, view, type, kind);
            lineWidthFor(*style, view, type, kind);
            LabelStyle label;
            lineLabelStyle(*style, view, type, kind, label);
            polygonLevelFor(style->polygonStyles, key, view);
            areaColour(*style, key);
            areaFillColour(*style, key, view);
            areaLabelStyle(*style, key, view, label);
            PointImages images;
            pointImagesAt(*style, key, view, images);
            pointImagesFor(*style, key, view, 800, 700, images);
            if (pointLabelStyle(*style, key, view).font >= fonts)
                fuzz::fail("a point label font beyond the font list");
            int32_t first = 0, second = 0;
            pointTypeImages(*style, key, first, second);
            lineProfile(*style, type);
            // Pairs each key with the next one, the last with the first, and flips the flag on odd
            // positions. The loop body runs only when keyCount is above 0, so the remainder is
            // defined.
            lineProfilePair(*style, type, keys[(i + 1) % keyCount] & 0xFFF, (i & 1) != 0);
            // The offsets push the arguments below zero too: keys under 400 give a negative value,
            // and kind runs from -2 to 13.
            depthLevel(*style, 800, int32_t(key) - 400, int32_t(kind) - 2);
        }
        objectStyle(*style, view, 304, 0);
        routeLineColour(*style);
        routeLineCasingColour(*style);
        colourWidth(*style, view, 200);
        halfMarkWidth(*style, view);
    }
    if (style->pixelScale() == 0)
        fuzz::fail("an interface scale of 0");
    // The result is used without a null check, so even an index as high as 1000 must give a font.
    style->fontClamped(1000)->measureText(u"Kestrun", 7, false);
    // Comes last because the tables above are read through style; the early return for a null
    // style has nothing to release.
    style->release();
    return 0;
}
