/*
 * Builds the name search section of a map and checks that it can be opened again. The scene's
 * point objects become name records with lower-cased names, data-relative positions and grid
 * offsets; the search builder turns these into bytes, and a reader opened over the bytes finds the
 * type part. The records for the type index come from the builder's output, not from the scene, so
 * that they follow the section's order. Object positions are an input, so the levels have to be
 * written before.
 */
#include "MapSearchIndex.h"
#include "OwnMapScene.h"

#include "os/core/String.h"
#include "os/io/ByteBufferOutputStream.h"
#include "os/io/MemoryInputStream.h"
#include "os/io/StreamSource.h"
#include "search/IndexBuilder.h"
#include "search/IndexNameTables.h"
#include "search/SearchIndexBuilder.h"
#include "search/SearchIndexReader.h"

#include <cmath>
#include <memory>
#include <stdexcept>

namespace mapwriter {

namespace {

// Keeps a reference, not a copy: the vector must outlive the source and its clones. Offset and
// length passed to openStream are ignored, so a stream starts at the first byte.
class SectionBytes : public os::StreamSource {
public:
    explicit SectionBytes(const std::vector<uint8_t>& bytes)
        : m_bytes(bytes)
    {
    }
    os::InputStream* openStream(uint64_t, uint32_t) override
    {
        return new os::MemoryInputStream(m_bytes.data(), uint32_t(m_bytes.size()));
    }
    os::StreamSource* clone() const override { return new SectionBytes(m_bytes); }
    uint64_t size() override { return m_bytes.size(); }

private:
    const std::vector<uint8_t>& m_bytes;
};

// A level coordinate as a grid offset of the finest level from the rectangle's minimum,
// rounded to the nearest step.
uint32_t gridOffset(int32_t value, uint32_t precision, int32_t minimum, uint32_t finest)
{
    // Both sides are brought to units of precision 31. With value 3 at precision 10, minimum 0 and
    // finest 12, units are 3 * 2^21, the step is 2^19 and the offset is 12.
    const int64_t units = int64_t(value) * (int64_t(1) << (31 - precision));
    const double step = double(int64_t(1) << (31 - finest));
    const int64_t offset = std::llround(double(units - minimum) / step);
    // A point less than half a step below the minimum has already been rounded to 0 and passes.
    if (offset < 0)
        throw std::invalid_argument("a search object outside the map rectangle");
    return uint32_t(offset);
}

std::u16string lowerCased(const std::u16string& name)
{
    os::String text(name.data(), uint32_t(name.size()));
    text.toLower();
    return std::u16string(text.c_str(), text.length());
}

}

MapSearchIndex buildMapSearchIndex(const OwnMapScene& scene, const std::vector<std::vector<uint32_t>>& positions,
    uint32_t dataBase)
{
    if (scene.objectLevels.empty())
        throw std::invalid_argument("a search index needs object levels");
    const uint32_t finest = scene.objectLevels.back().precision;
    // The header holds the minimum doubled; half of it is in the units gridOffset subtracts in.
    const int32_t minX = scene.header.minX2 / 2;
    const int32_t minY = scene.header.minY2 / 2;
    std::vector<NameTableRecord> batch;
    for (const SearchObjectScene& s : scene.searchObjects) {
        if (s.level >= scene.objectLevels.size() || s.object >= scene.objectLevels[s.level].objects.size())
            throw std::invalid_argument("a search object that is not in the scene");
        const ObjectLevelScene& level = scene.objectLevels[s.level];
        const SceneObject& o = level.objects[s.object];
        // Lines and areas would need the reader's label points; only points are listed.
        if (o.family != 0 || o.points.empty())
            throw std::invalid_argument("search objects are point objects");
        NameTableRecord r;
        r.name = lowerCased(s.name);
        if (r.name.size() > NameTableRecord::maxNameLength)
            r.name.resize(NameTableRecord::maxNameLength);
        // The subtraction is unsigned, so a position must not lie before dataBase.
        r.objectId = positions.at(s.level).at(s.object) - dataBase;
        r.x = gridOffset(o.points[0].first, level.precision, minX, finest);
        r.y = gridOffset(o.points[0].second, level.precision, minY, finest);
        r.typeClass = uint8_t(o.family);
        r.type = o.type;
        r.language = s.language;
        batch.push_back(std::move(r));
    }
    SearchIndexBuilder builder(0);
    builder.addBatch(std::move(batch), nullptr);
    os::ByteBufferOutputStream out(4096);
    std::vector<SearchEntry> written;
    const uint64_t header = builder.build(SearchIndexBuilder::withPoint, out, nullptr, nameindex::defaultScratchFolder(),
        &written);
    MapSearchIndex index;
    os::Vector<uint8_t> bytes;
    out.takeBytes(bytes);
    index.bytes.assign(bytes.begin(), bytes.end());
    index.header = uint32_t(header);
    // The source reads index.bytes in place, so the bytes are moved there first and stay untouched
    // while the reader is in use.
    SectionBytes source(index.bytes);
    std::unique_ptr<SearchIndexReader> reader(SearchIndexReader::create(source, header, 0));
    if (!reader)
        throw std::runtime_error("the map's search index cannot be read back");
    index.typePart = uint32_t(reader->partOffset(SearchIndexReader::typePart));
    for (const SearchEntry& e : written)
        index.records.push_back({e.x, e.y, uint8_t(e.typeClass), e.type});
    return index;
}

}
