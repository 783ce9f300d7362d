// The atlas's names, descriptions, products and languages.
#include "map/AtlasIndex.h"
#include "map/CompoundRecord.h"
#include "map/MapProduct.h"
#include "map/atlas/Atlas.h"
#include "map/atlas/AtlasCoverageList.h"
#include "map/atlas/ComponentMapCache.h"
#include "map/atlas/MapLanguageTable.h"
#include "map/atlas/ProductTable.h"
#include "os/io/CachedFileInputStream.h"
#include "os/io/DataReader.h"
#include "os/io/Path.h"
#include "os/io/WindowInputStream.h"

#include <memory>
#include <new>

namespace {

bool isContainerPath(const os::String& path)
{
    const os::String extension = os::Path(path).extension();
    return isAtlasMapExtension(extension.c_str());
}

void copyTexts(const LocalizedText& from, LanguageTextList& to)
{
    to = from.texts();
}

// Pins the last drawn map for the length of a description, so the low-memory callback
// cannot close it meanwhile.
class LastDrawnUse {
public:
    explicit LastDrawnUse(Atlas& atlas)
        : m_atlas(atlas)
        , m_index(atlas.maps().lastDrawnIndex())
    {
        // The pin is counted, so the destructor must match it with exactly one release. When no
        // map comes back the index is cleared below, and nothing is released.
        if (m_index != 0xFFFFFFFF)
            m_map = atlas.mapAt(m_index, ComponentMapState::pinCounted, false, false, nullptr, 0);
        if (!m_map)
            m_index = 0xFFFFFFFF;
    }
    ~LastDrawnUse()
    {
        if (m_index != 0xFFFFFFFF)
            m_atlas.maps().state(m_index)->releasePin(ComponentMapState::pinCounted);
    }
    // A copy would release the same pin a second time.
    LastDrawnUse(const LastDrawnUse&) = delete;
    LastDrawnUse& operator=(const LastDrawnUse&) = delete;

    Map* map() const { return m_map; }

private:
    Atlas& m_atlas;
    uint32_t m_index;
    Map* m_map = nullptr;
};

}

// Takes the first source that has something: Map::name when there is a container table, the last
// drawn map's path relative to the atlas's folder, then the file name of the first container
// component. With none of them the result is empty.
os::String& Atlas::name(os::String& out)
{
    if (m_containerTableOffset != 0)
        return Map::name(out);
    {
        LastDrawnUse last(*this);
        if (last.map()) {
            out = os::Path(last.map()->path()).relativeTo(os::Path(path()).parentPath()).text();
            return out;
        }
    }
    MapProduct product;
    if (firstContainerRecord(product)) {
        out = os::Path(product.path).fileName();
        return out;
    }
    out.clear();
    return out;
}

// Titles and release texts come from the first source that applies. For a last drawn map inside a
// container these are the record in the container's header, the product table's row, then the map
// itself; otherwise the atlas's product record, the last drawn map, or the first container
// component.
void Atlas::describe(LanguageTextList& titles, LanguageTextList& seconds, LanguageTextList& thirds)
{
    titles.resize(0);
    seconds.resize(0);
    thirds.resize(0);
    LastDrawnUse last(*this);
    Map* drawn = last.map();
    if (drawn && drawn->offset() != 0 && isContainerPath(drawn->path())) {
        os::CachedFileInputStream file(drawn->path());
        ContainerHead head;
        CompoundRecord record;
        const bool read = readContainerHeader(file, head, &record);
        const uint64_t size = file.size();
        // The row is found by the file size, split into its low and high 32 bits, and the data
        // stamp. The stamp comes from the header, so without a readable header there is no lookup.
        const CompoundRecord* row = read ? ProductTable::instance().find(uint32_t(size), uint32_t(size >> 32),
                                               head.indexHeader.u32(AtlasIndexHeader::dataStamp))
                                         : nullptr;
        if (record.present) {
            copyTexts(record.title, titles);
            copyTexts(record.releaseText, thirds);
        } else if (row) {
            copyTexts(row->title, titles);
            copyTexts(row->releaseText, thirds);
        } else {
            drawn->describe(titles, seconds, thirds);
        }
    } else if (m_productRecord) {
        copyTexts(m_productRecord->title, titles);
        copyTexts(m_productRecord->releaseText, thirds);
    } else if (drawn) {
        drawn->describe(titles, seconds, thirds);
    } else {
        MapProduct product;
        // Returning here leaves all three lists empty, since they were cleared at the start.
        if (!firstContainerRecord(product))
            return;
        copyTexts(product.record.title, titles);
        copyTexts(product.record.releaseText, thirds);
    }
    // The atlas index's own title row replaces whatever a map's describe call put into the second
    // list.
    LocalizedText title;
    m_localizedTexts.row(int32_t(m_header.u32(AtlasIndexHeader::titleRow)), title);
    seconds = title.texts();
}

// The date stays 0, 0, 0 when there is no last drawn map to ask.
void Atlas::dataDate(uint16_t& year, uint8_t& month, uint8_t& day)
{
    year = 0;
    month = 0;
    day = 0;
    LastDrawnUse last(*this);
    if (last.map())
        last.map()->dataDate(year, month, day);
}

uint32_t Atlas::dataStamp()
{
    return m_header.u32(AtlasIndexHeader::dataStamp);
}

// Gives one product for each container file among the components, dated by the newest of its maps'
// index entries.
void Atlas::listProducts(os::Vector<MapProduct>& products)
{
    products.resize(0);
    for (ComponentFile& file : components()) {
        if (!isContainerPath(file.path))
            continue;
        MapProduct product;
        describeFile(file.path, product);
        for (uint16_t k : file.mapIndices) {
            const IndexMapEntry* e = entry(k);
            if (!e)
                continue;
            const uint16_t year = e->u16(IndexMapEntry::year);
            const uint8_t month = e->u8(IndexMapEntry::month);
            const uint8_t day = e->u8(IndexMapEntry::day);
            // Year 0 marks an entry without a date. A file with only such entries is still listed,
            // with the date describeFile left in the product.
            if (year == 0)
                continue;
            // With the year in the highest bits, comparing the packed numbers compares the dates.
            // Year 2, month 3, day 5 gives 131072 + 768 + 5 = 131845, which is above year 2, month
            // 2, day 28 with 131612.
            const uint32_t date = uint32_t(year) << 16 | uint32_t(month) << 8 | day;
            const uint32_t newest = uint32_t(product.year) << 16 | uint32_t(product.month) << 8 | product.day;
            if (product.year == 0 || newest < date) {
                product.year = year;
                product.month = month;
                product.day = day;
            }
        }
        products.push_back(std::move(product));
    }
}

// Fills as much of the product as can be read. The path is set first, so it is there even when the
// header cannot be read and the method returns early.
void Atlas::describeFile(const os::String& path, MapProduct& product)
{
    product.path = path;
    std::unique_ptr<os::InputStream> file(new os::CachedFileInputStream(path));
    const uint64_t size = file->size();
    ContainerHead head;
    if (!readContainerHeader(*file, head, &product.record))
        return;
    // Giving up the stream here leaves file empty, so the size had to be read before. The text
    // pool's offset counts from the end of the container header, hence the window.
    os::WindowInputStream index(file.release(), head.headerSize, size - head.headerSize);
    if (const uint32_t pool = head.indexHeader.u32(AtlasIndexHeader::textPool)) {
        if (pool >= index.size())
            return;
        AtlasTextTable texts;
        index.seek(pool, os::seekStart);
        texts.read(index);
        texts.row(int32_t(head.indexHeader.u32(AtlasIndexHeader::titleRow)), product.title);
    }
    // The product table is asked only when the container's header carried no record of its own.
    if (!product.record.present)
        ProductTable::instance().copyTo(uint32_t(size), 0, head.indexHeader.u32(AtlasIndexHeader::dataStamp),
            product.record);
}

// True means that a container component exists, even if its header could not be read; the product
// may then hold little more than the path.
bool Atlas::firstContainerRecord(MapProduct& product)
{
    for (ComponentFile& file : components()) {
        if (isContainerPath(file.path)) {
            describeFile(file.path, product);
            return true;
        }
    }
    return false;
}

void Atlas::languages(os::Vector<uint16_t>& languages)
{
    languages.resize(0);
    const uint32_t at = m_header.u32(AtlasIndexHeader::languageTable);
    // Offset 0 means that the index has no language table, and the list stays empty.
    if (at == 0 || !m_indexStream)
        return;
    requireIndexBytes(at, 0, u"the language table lies past the end of the file");
    os::DataReader reader(*m_indexStream, at);
    MapLanguageTable table;
    table.read(reader);
    for (uint16_t language : table.languages())
        languages.push_back(language);
}

MapInfoSource* Atlas::createInfoSource()
{
    // Null when memory runs out. The new source keeps a reference to this atlas, so it must not
    // outlive it.
    return new (std::nothrow) AtlasCoverageList(*this);
}
