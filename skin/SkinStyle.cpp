/*
 * Builds a style from its text and keeps one style as the current one for the whole program.
 * select decides from the variant and the throttle whether to call load. load reads the text into
 * memory and has parse turn it into a data record, from which the constructor derives the tables,
 * fonts, fills and pens. The slot changes hands after a parse has succeeded, so a refused text
 * leaves the old style in place. Slot, variant, clock and throttle times are plain file-level
 * variables without a lock, so calls must come from one thread.
 */
#include "skin/SkinStyle.h"

#include "os/core/NamedColours.h"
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
#include <ctime>

namespace {

SkinStyle* g_current = nullptr;
uint8_t g_variant = 1;
SkinStyle::Clock g_clock = nullptr;
bool g_checkedBefore = false;
int64_t g_lastCheck = 0;
TextFitProbe* g_fitProbe = nullptr;

// A style text beyond this is refused rather than read.
constexpr uint64_t largestStyleText = 4u << 20;

int64_t systemSeconds()
{
    return int64_t(std::time(nullptr));
}

// Runs before the text is read, so whatever the text leaves out keeps these values. The fonts get
// the marker size defaultSize instead of a real one; the constructor swaps entries still carrying
// it for the built-in fonts.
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

IconSize measurePicture(SkinSource& package, SkinSource::PictureRange range, int32_t number)
{
    IconSize size;
    // On failure the size goes back to its default, so a half-written width or height is not used.
    if (!package.pictureSize(range, number, size.width, size.height))
        size = IconSize{};
    return size;
}

}  // namespace

SkinStyle* SkinStyle::parse(SkinStyleReader& reader, SkinSource& package)
{
    if (!reader.readHeader())
        return nullptr;
    os::OwnedPtr<SkinStyleData> data(new SkinStyleData);
    data->version = reader.version();
    setDefaults(*data);
    // setDefaults does not report a failed resize, so the size is checked here before the reader
    // and the constructor rely on the named fonts being there.
    if (data->fonts.size() != SkinStyleData::namedFontCount)
        return nullptr;
    // readKeywords sets this position and readSections continues from it, so the two calls must
    // stay in this order. Returning early frees the data through its owner.
    const char* sections = nullptr;
    if (!reader.readKeywords(sections, *data) || !reader.readSections(sections, package, *data))
        return nullptr;
    os::String codes[SkinStyleData::countryCount];
    package.assignCountryImages(codes, SkinStyleData::countryCount);
    FontSet* fontSet = new FontSet(package.openFile(os::String(u"Font.ttf")), package.openFile(os::String(u"FontBD.ttf")));
    // Set before the constructor runs, since that already asks the set for its fonts.
    fontSet->setFitProbe(g_fitProbe);
    ScreenKey screen;
    if (!package.currentLayout(screen))
        screen = ScreenKey{};
    // The style takes over both the data and the font set, and its destructor frees them.
    SkinStyle* style = new SkinStyle(data.release(), fontSet, screen);
    // Measured after construction because the picture numbers are read from members the
    // constructor copies out of the data.
    style->pointIconSize = measurePicture(package, SkinSource::pointPictures, style->defaultPointImage);
    style->primaryIconSize = measurePicture(package, SkinSource::pointPictures, style->interfaceImages[0]);
    style->secondaryIconSize = measurePicture(package, SkinSource::runtimePictures, 0);
    return style;
}

SkinStyle::SkinStyle(SkinStyleData* data, FontSet* fontSet, const ScreenKey& screen)
    : m_data(data)
    , m_fontSet(fontSet)
{
    SkinStyleData& d = *m_data;
    const SkinStyleData::Layout& layout = d.layout;
    // Zero means the text gave no height. The value chosen is written back to the data, so the
    // member and data() agree.
    mapProgressBarHeight = layout.mapProgressBarHeight == 0 ? 23 : int32_t(layout.mapProgressBarHeight);
    d.layout.mapProgressBarHeight = uint32_t(mapProgressBarHeight);
    logPixel = layout.logPixel;
    // The cap at 10000 also keeps the unsigned value within int32_t.
    listViewportBottomMargin = int32_t(std::min<uint32_t>(layout.listBottomMargin, 10000));
    listBackgroundOff = layout.listNoBackground;
    listEditWidth = layout.listEditWidth == 0 ? 48 : int32_t(std::min<uint32_t>(layout.listEditWidth, 10000));
    extentRect.setEmpty();
    lineProfiles.reserve(10);
    lineProfilePairs.reserve(10);

    // The tables receive this while the constructor is still running: the data and logPixel are
    // ready, but fonts, the fills and the default line style are not yet set.
    polygonStyles.build(d.polygons, this);
    polylineStyles.build(d.polylines, this);
    pointStyles.build(d.points, this);
    interfacePoints.assign(d.interfacePoints);
    // Stable, so styles with the same first type keep the order they had in the data.
    std::stable_sort(interfacePoints.begin(), interfacePoints.end(),
                     [](const InterfacePointStyle& a, const InterfacePointStyle& b) { return a.typeFirst < b.typeFirst; });

    fonts.resize(d.fonts.size());
    for (uint32_t n = 0; n < d.fonts.size(); ++n) {
        FontSpec spec = d.fonts[n];
        // A named font still carrying the marker size takes its built-in entry. Fonts after the
        // named ones have no such entry and go to the font set as they are.
        if (spec.pixelSize == FontSpec::defaultSize && n < SkinStyleData::namedFontCount)
            spec = StyleTables::defaultFonts[n];
        fonts[n] = m_fontSet->getFont(spec);
    }
    for (uint32_t i = 0; i < SkinStyleData::countryCount; ++i) {
        imageSetNames[i] = d.countries[i].code;
        imageSetFlags[i] = d.countries[i].flag;
    }

    noFill = FillSpec{FillSpec::none, 0, nullptr};
    backgroundFill = FillSpec{FillSpec::solid, d.colours[0], nullptr};
    defaultAreaFill = FillSpec{FillSpec::solid, d.polygonsColour, nullptr};
    uint32_t penWidth = logPixel == 1 ? 1 : 2;
    separatorPen = PenSpec{0, penWidth, os::colourGray};
    framePen = PenSpec{0, penWidth, os::colourBlack};
    // Borrowed from the data, which must live as long as this pointer is used.
    brushes = d.patternStrip.get();
    defaultPointImage = d.pointImage;
    std::copy(std::begin(d.interfaceImages), std::end(d.interfaceImages), interfaceImages);

    defaultLineStyle.colourA = d.polylinesColour;
    defaultLineStyle.widthA = WidthSpec{1, 0, WidthSpec::pixelMode};
    defaultLineStyle.colourB = 0;
    defaultLineStyle.widthB = WidthSpec{0, 0, WidthSpec::pixelMode};
    defaultLineStyle.evaluated = {0, 1, d.polylinesColour, 0, 0, 0};
    defaultLineStyle.lineKindA = 0;
    defaultLineStyle.lineKindB = 0;
    defaultLineStyle.labelFont = 4;
    defaultLineStyle.labelColour = os::colourBlack;
    defaultLineStyle.labelHaloColour = os::colourWhite;
    defaultLineStyle.labelFlag = 0;
    routeManeuverLineStyle = PolylineStyleLevel{};
    routeManeuverLineStyle.lineKindA = 0;
    routeManeuverLineStyle.lineKindB = 0;
    routeManeuverLineStyle.maxLevel = 0;
    routeManeuverLineStyle.labelFont = 0;

    static const uint32_t headings[6] = {63, 62, 61, 60, 59, 58};
    // Must follow the font loop, as fontClamped indexes the filled table. Slot 0 gets font 63 and
    // slot 5 gets font 58.
    for (uint32_t i = 0; i < 6; ++i)
        htmlHeadingFonts[i] = fontClamped(headings[i]);

    // A square screen counts as not wide. Both sets of shares add up to 100: 15 + 25 + 60 and 10 +
    // 20 + 70. On a wide screen rules 7 to 9 get first level 12 and the rest 11; otherwise 12
    // begins at rule 6.
    bool wide = screen.width > screen.height;
    int32_t split = wide ? 7 : 6;
    for (int32_t n = 0; n < int32_t(depthRuleCount); ++n) {
        DepthLevelRule& rule = depthLevels[n];
        rule.firstShare = wide ? 15 : 10;
        rule.secondShare = wide ? 25 : 20;
        rule.thirdShare = wide ? 60 : 70;
        rule.firstLevel = n >= split ? 12 : 11;
        rule.secondLevel = 11;
        rule.ownLevel = n;
    }
}

SkinStyle::~SkinStyle()
{
    // The destructor body runs before the members are destroyed, so the data and fonts still exist
    // while the records are released.
    polygonStyles.releaseRecords();
    polylineStyles.releaseRecords();
    pointStyles.releaseRecords();
    for (FillSpec* fill : {&noFill, &backgroundFill, &defaultAreaFill}) {
        delete fill->patternCanvas;
        fill->patternCanvas = nullptr;
    }
}

void SkinStyle::release()
{
    // The style may be gone after this call, so the caller must not touch it again through this
    // reference.
    if (unref())
        delete this;
}

int16_t SkinStyle::defaultFontHeight() const
{
    return fontClamped(4)->lineHeight();
}

int16_t SkinStyle::dialogTitleFontHeight() const
{
    return fontClamped(39)->lineHeight();
}

Font* SkinStyle::makeFont(int32_t pixelSize, uint8_t bold, uint8_t smoothing, uint32_t outlineWidth)
{
    FontSpec spec;
    // A negative size becomes 0 instead of wrapping to a huge unsigned one.
    spec.pixelSize = pixelSize < 0 ? 0 : uint32_t(pixelSize);
    spec.bold = bold;
    spec.smoothing = smoothing;
    spec.outlineWidth = outlineWidth;
    return m_fontSet->getFont(spec);
}

const DepthLevelRule& SkinStyle::depthRule(int32_t level) const
{
    return depthLevels[std::clamp(level, 0, int32_t(depthRuleCount) - 1)];
}

int32_t SkinStyle::layerIndex(int32_t value)
{
    if (value == 0)
        return 0;
    // Division truncates towards zero, so 256 and -256 both give q = 0 and the sign decides
    // between 1 and -1. Likewise 512 gives 2, 600 gives 3 and -600 gives -3.
    int32_t q = value / 512;
    if (value % 512 == 0)
        return 2 * q;
    return value > 0 ? 2 * q + 1 : 2 * q - 1;
}

void SkinStyle::resetLayers()
{
    for (os::Vector<LayerItem>& bucket : layerBuckets)
        bucket.resize(0);
    // A minimum above the maximum marks the rectangle empty; its y bounds stay as they were.
    extentRect.minX = 1;
    extentRect.maxX = 0;
    overlayHook = nullptr;
    overlayHookLayer = 0;
}

bool SkinStyle::addLayerItem(int32_t value, const LayerItem& item)
{
    // The offset 4 makes room for layers below zero: -1024 lands in slot 0, 0 in slot 4, 300 in
    // slot 5 and 2048 in slot 12.
    int32_t slot = std::clamp(layerIndex(value) + 4, 0, int32_t(layerCount) - 1);
    layerBuckets[slot].push_back(item);
    return true;
}

bool SkinStyle::load(SkinSource& package)
{
    os::OwnedPtr<os::InputStream> stream(package.openStyle(g_variant != 0));
    if (!stream)
        return false;
    uint64_t size = stream->size();
    // The limit also makes the casts to 32 bits below lossless.
    if (size == 0 || size > largestStyleText)
        return false;
    os::Vector<char> bytes;
    if (!bytes.resize(uint32_t(size)) || !os::readFully(*stream, bytes.data(), uint32_t(size)))
        return false;
    stream.reset();
    // The reader works on pointers into bytes, so the buffer must stay alive until parse returns.
    SkinStyleReader reader(bytes.begin(), bytes.end());
    SkinStyle* style = parse(reader, package);
    if (!style)
        return false;
    // The new style arrives with a count of 1, which the slot takes over without another ref.
    releaseCurrent();
    g_current = style;
    return true;
}

bool SkinStyle::select(SkinSource& package, uint8_t variant, bool throttle, uint8_t* changed)
{
    if (changed)
        *changed = 0;
    if (throttle) {
        int64_t now = g_clock ? g_clock() : systemSeconds();
        // The first check is measured from time 0, so it passes with a clock reading of 15 or
        // more.
        if (!g_checkedBefore) {
            g_checkedBefore = true;
            g_lastCheck = 0;
        }
        // Compared unsigned: a clock gone backwards passes.
        if (uint64_t(now - g_lastCheck) < uint64_t(selectThrottleSeconds))
            return true;
        g_lastCheck = now;
    }
    if (g_current && g_variant == variant)
        return true;
    if (changed)
        *changed = 1;
    // Set before load, which picks the text by this value.
    g_variant = variant;
    return load(package);
}

os::RefPtr<SkinStyle> SkinStyle::current()
{
    return os::RefPtr<SkinStyle>(g_current);
}

bool SkinStyle::hasCurrent()
{
    return g_current != nullptr;
}

void SkinStyle::releaseCurrent()
{
    SkinStyle* style = g_current;
    // The slot is emptied first, so code run by the style's destruction finds no current style.
    g_current = nullptr;
    if (style)
        style->release();
}

void SkinStyle::setVariant(bool day)
{
    // Loads nothing. While a style is current, a later select of the same variant returns early,
    // so load is the call that applies it.
    g_variant = day ? 1 : 0;
}

uint8_t SkinStyle::currentVariant()
{
    return g_variant;
}

void SkinStyle::setFitProbe(TextFitProbe* probe)
{
    // Kept for styles parsed later. A replaced style that is still held elsewhere is not reached.
    g_fitProbe = probe;
    if (g_current)
        g_current->m_fontSet->setFitProbe(probe);
}

void SkinStyle::setClock(Clock clock)
{
    g_clock = clock;
    // Readings of two clocks cannot be compared, so the throttle starts afresh.
    g_checkedBefore = false;
    g_lastCheck = 0;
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
