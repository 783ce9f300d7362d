#include "skin/SkinStyle.h"

#include "os/core/OwnedPtr.h"
#include "os/core/Vector.h"
#include "os/io/InputStream.h"
#include "skin/SkinSource.h"
#include "skin/style/SkinStyleReader.h"
#include "skin/style/StyleTables.h"
#include "skin/text/Font.h"
#include "skin/text/FontSet.h"

#include <algorithm>
#include <cstring>

namespace {

SkinStyle* g_current = nullptr;
uint8_t g_variant = 1;

// A style text beyond this is refused rather than read.
constexpr uint64_t largestStyleText = 4u << 20;

void setDefaults(SkinStyleData& data)
{
    std::copy(std::begin(StyleTables::defaultColours), std::end(StyleTables::defaultColours), data.colours);
    std::copy(std::begin(StyleTables::defaultWidths), std::end(StyleTables::defaultWidths), data.widths);
    FontSpec unset;
    unset.pixelSize = FontSpec::defaultSize;
    data.fonts.resize(SkinStyleData::namedFontCount);
    for (FontSpec& spec : data.fonts)
        spec = unset;
}

}  // namespace

SkinStyle* SkinStyle::parse(SkinStyleReader& reader, SkinSource& package)
{
    if (!reader.readHeader())
        return nullptr;
    os::OwnedPtr<SkinStyleData> data(new SkinStyleData);
    data->version = reader.version();
    setDefaults(*data);
    if (data->fonts.size() != SkinStyleData::namedFontCount)
        return nullptr;
    const char* sections = nullptr;
    if (!reader.readKeywords(sections, *data) || !reader.readSections(sections, package, *data))
        return nullptr;
    os::String codes[SkinStyleData::countryCount];
    package.assignCountryImages(codes, SkinStyleData::countryCount);
    FontSet* fontSet = new FontSet(package.openFile(os::String(u"Font.ttf")), package.openFile(os::String(u"FontBD.ttf")));
    return new SkinStyle(data.release(), fontSet);
}

SkinStyle::SkinStyle(SkinStyleData* data, FontSet* fontSet)
    : m_data(data)
    , m_fontSet(fontSet)
{
    if (m_data->layout.mapProgressBarHeight == 0)
        m_data->layout.mapProgressBarHeight = 23;
    m_fonts.resize(m_data->fonts.size());
    for (uint32_t n = 0; n < m_data->fonts.size(); ++n) {
        FontSpec spec = m_data->fonts[n];
        if (spec.pixelSize == FontSpec::defaultSize && n < SkinStyleData::namedFontCount)
            spec = StyleTables::defaultFonts[n];
        m_fonts[n] = m_fontSet->getFont(spec);
    }
}

SkinStyle::~SkinStyle() = default;

void SkinStyle::release()
{
    if (--m_references == 0)
        delete this;
}

Font* SkinStyle::makeFont(int32_t pixelSize, uint8_t bold, uint8_t smoothing, uint32_t outlineWidth)
{
    FontSpec spec;
    spec.pixelSize = pixelSize < 0 ? 0 : uint32_t(pixelSize);
    spec.bold = bold;
    spec.smoothing = smoothing;
    spec.outlineWidth = outlineWidth;
    return m_fontSet->getFont(spec);
}

bool SkinStyle::load(SkinSource& package)
{
    os::OwnedPtr<os::InputStream> stream(package.openStyle(g_variant != 0));
    if (!stream)
        return false;
    uint64_t size = stream->size();
    if (size == 0 || size > largestStyleText)
        return false;
    os::Vector<char> bytes;
    if (!bytes.resize(uint32_t(size)) || !os::readFully(*stream, bytes.data(), uint32_t(size)))
        return false;
    stream.reset();
    SkinStyleReader reader(bytes.begin(), bytes.end());
    SkinStyle* style = parse(reader, package);
    if (!style)
        return false;
    releaseCurrent();
    g_current = style;
    return true;
}

SkinStyle* SkinStyle::current()
{
    return g_current;
}

void SkinStyle::releaseCurrent()
{
    SkinStyle* style = g_current;
    g_current = nullptr;
    if (style)
        style->release();
}

void SkinStyle::setVariant(bool day)
{
    g_variant = day ? 1 : 0;
}

uint8_t SkinStyle::currentVariant()
{
    return g_variant;
}

Colour SkinStyle::currentBackgroundColour()
{
    return g_current->colour(0);
}

Colour SkinStyle::currentColour()
{
    return g_current->colour(1);
}

Colour SkinStyle::currentOutlineColour()
{
    return g_current->colour(6);
}
