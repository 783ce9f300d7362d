/*
 * Opens the map together with its names, switches the name language, and lists the map's titles
 * and descriptions by language. It also reads the code at the front of a level-0 address record,
 * keeping the last one in a one-entry cache, and joins the points of several map objects into one
 * street line for the house search.
 */
#include "map/own/Qm2MapV18.h"

#include "map/FoundObject.h"
#include "map/search/AddressItem.h"
#include "os/io/BitReader.h"

Qm2MapV18::Qm2MapV18(const MapLocation& location)
    : Qm2MapV16(location)
{
}

bool Qm2MapV18::open(uint32_t sectionMask)
{
    // The header has to be read first, since it decides whether the mask for finishOpen includes
    // the names.
    if (!openHeader(sectionMask))
        return false;
    // A map without names has no name tables to load.
    return finishOpen(header().hasNames() ? sectionMask | sectionNames : sectionMask);
}

void Qm2MapV18::setLanguage(uint16_t language)
{
    Map::setLanguage(language);
    if (nameCache().hasBuckets())
        nameCache().clear();
    forgetDrawnNames();
    if (!header().hasNames())
        return;
    // With a single language the requested one is not even tried. Otherwise the default language
    // steps in when the requested one cannot be set.
    if (names().languageCount() == 1 || !names().setLanguage(language))
        names().setLanguage(header().defaultLanguage());
}

void Qm2MapV18::describe(LanguageTextList& titles, LanguageTextList& seconds, LanguageTextList& thirds)
{
    titles.resize(0);
    seconds.resize(0);
    thirds.resize(0);
    if (!loadSections(sectionNames))
        return;
    os::Vector<uint16_t> listed;
    languages(listed);
    // Languages without a text are left out, so the lists can differ in length and must be matched
    // by language, not by position. The third list stays empty.
    auto fill = [&](uint32_t nameId, LanguageTextList& list) {
        for (uint32_t i = 0; i < listed.size(); ++i) {
            os::String text;
            if (nameText(nameId, text, listed[i]) && !text.isEmpty())
                list.push_back(LanguageText{listed[i], text});
        }
    };
    fill(header().titleOffset, titles);
    fill(header().descriptionOffset, seconds);
}

// The returned pointer is the address of the caller's own variable, not of the cache, so a later
// call for another index does not change it.
uint32_t* Qm2MapV18::topLevelCode(uint32_t& out, uint32_t index)
{
    if (index == m_codeIndex) {
        out = m_code;
        return &out;
    }
    out = AddressItem::noCode;
    AddressRecordLayout layout;
    if (!addressRecord(0, index, layout))
        return &out;
    os::BitReader reader(*stream(), uint32_t(layout.bitPosition / 8), uint32_t(layout.bitPosition % 8));
    // These 12 bits are the prefix that addressRecord lays out for level 0. A failed lookup
    // returns earlier with noCode and leaves the cache as it was.
    out = reader.read(12);
    setTopLevelCode(index, out);
    return &out;
}

void Qm2MapV18::setTopLevelCode(uint32_t index, uint32_t code)
{
    m_codeIndex = index;
    m_code = code;
}

// Switches off the ranking by name length that the base class does at this point.
void Qm2MapV18::versionHook(SearchResultList&, uint32_t) {}


bool Qm2MapV18::streetPolyline(uint32_t count, uint32_t bitWidth, os::BitReader& reader,
    os::Vector<gfx::Point>& points, FoundObject& scratch)
{
    points.resize(0);
    bool firstRead = false;
    bool lastRead = false;
    for (uint32_t i = 0; i < count; ++i) {
        // The offset is consumed before the object is read, so an unreadable object does not shift
        // the offsets that follow.
        const uint64_t offset = reader.read(bitWidth);
        scratch = FoundObject();
        const bool read = readObject(uint64_t(auxiliaryWord()) + offset, 4, scratch, gfx::Point{}, 32768,
            i == 0 ? 4156 : 4096, header().defaultLanguage());
        if (i == 0)
            firstRead = read;
        if (i + 1 == count)
            lastRead = read;
        if (!read)
            continue;
        // Neighbouring objects share their end points: inner ends are taken once.
        const uint32_t n = scratch.pointCount;
        const uint32_t from = count == 1 || i == 0 ? 0 : 1;
        const uint32_t to = count == 1 || i + 1 == count ? n : (n > 0 ? n - 1 : 0);
        const gfx::Point* decoded = pointBuffer();
        for (uint32_t k = from; k < to; ++k)
            if (!points.push_back(decoded[k]))
                return false;
    }
    // Unreadable objects in the middle are tolerated, but the first and the last must both have
    // been read. A count of 0 gives false and no points.
    return firstRead && lastRead;
}
