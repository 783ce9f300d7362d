#include "FuzzSupport.h"

#include "os/core/Vector.h"
#include "os/io/MemoryInputStream.h"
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
    StyleFuzzSource source;
    const char* text = reinterpret_cast<const char*>(data);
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
    if (parsed.polygons.size() > 1024 || parsed.polylines.size() > 2048 || parsed.points.size() >= 3000 ||
        parsed.interfacePoints.size() >= 3000)
        fuzz::fail("a record table past its limit");
    for (const PolygonStyleRecord& record : parsed.polygons) {
        if (record.styles.size() != 1 || uint32_t(record.styles[0].labelFont) >= fonts)
            fuzz::fail("a polygon label font beyond the font list");
    }
    for (const PolylineStyleRecord& record : parsed.polylines) {
        if (record.styles.size() != 1 || uint32_t(record.styles[0].labelFont) >= fonts)
            fuzz::fail("a polyline label font beyond the font list");
    }
    for (const PointStyleRecord& record : parsed.points) {
        if (record.styles.size() != 1 || uint32_t(record.styles[0].labelFont) >= fonts)
            fuzz::fail("a point label font beyond the font list");
    }
    if (style->pixelScale() == 0)
        fuzz::fail("an interface scale of 0");
    style->fontClamped(1000)->measureText(u"Kestrun", 7, false);
    style->release();
    return 0;
}
