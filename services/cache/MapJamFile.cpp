/*
 * Keeps one map's jam codes in a hashed file with two alternating generations. Changes queue in
 * m_codes, and commit writes them under the unused name, switches over and deletes the former
 * files. File names depend on mapIndex, so the header has to be known before files are opened.
 */
#include "services/cache/MapJamFile.h"


#include "os/core/Exception.h"
#include "os/io/ByteCursor.h"

namespace cache {

MapJamFile::MapJamFile(const os::Path& folder)
    : m_folder(folder)
    , m_codes(HashFile::KeyKind::u32)
{
}

MapJamFile::MapJamFile(const os::Path& folder, const MapJamFile& source)
    : m_folder(folder)
    , m_generation(source.m_generation)
    , m_codes(HashFile::KeyKind::u32)
{
    // Has to come before the open: basePath builds the name from the copied mapIndex.
    copyHeader(source);
    m_codes.open(basePath(m_generation));
}

os::String MapJamFile::basePath(bool generation) const
{
    return os::Path(m_folder, os::String::format(u"map_%u_%u.", mapIndex, generation ? 1u : 0u)).text();
}

uint8_t MapJamFile::code(uint32_t element) const
{
    uint32_t value = 0;
    if (!m_codes.find(HashKey::of(element), value))
        return JamThresholds::absent;
    return uint8_t(value);
}

void MapJamFile::setCode(uint32_t element, uint8_t code)
{
    m_codes.add(HashKey::of(element), code);
}

void MapJamFile::removeCode(uint32_t element)
{
    m_codes.remove(HashKey::of(element));
}

void MapJamFile::forEach(const Visitor& visit) const
{
    m_codes.forEachStored([&](const HashKey& key, uint32_t value) {
        uint8_t code = uint8_t(value);
        visit(key.first, code, thresholds.level(code));
    });
}

void MapJamFile::clear()
{
    m_codes.close();
    // Nothing pending survives: a fresh table replaces the old object.
    m_codes = HashFile(HashFile::KeyKind::u32);
}

void MapJamFile::commit()
{
    os::String oldBase = basePath(m_generation);
    os::String newBase = basePath(!m_generation);
    // With map 7 and the flag false this writes "map_7_1." while "map_7_0." is still open. The
    // flag flips only after the save, so a throw leaves it naming the old files.
    m_codes.save(newBase);
    m_generation = !m_generation;
    m_codes.open(newBase);
    HashFile::removeFiles(oldBase);
}

void MapJamFile::readRecord(os::ByteCursor& cursor)
{
    MapJamData::readRecord(cursor);
    if (m_codes.open(basePath(m_generation)))
        return;
    // The flag stays flipped when the other generation opens, so the next commit writes over the
    // name that failed.
    m_generation = !m_generation;
    if (m_codes.open(basePath(m_generation)))
        return;
    throw os::IOException(os::String::format(u"Can't assign to file for map: %d in %ls", int32_t(mapIndex), m_folder.text()));
}

}
