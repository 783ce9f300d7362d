/*
 * Keeps texts and numeric values per map index, either in hashed files or in memory tables, with
 * m_kind choosing the path in each access. Maps sit in slots whose position is the map index, and
 * empty slots keep later ones in place. For the files kind, changes wait for commitMaps, and save
 * writes just which slots are in use. For the memory kind, save writes the contents themselves, if
 * the store is persistent. Loading rebuilds the slots from that store file and empties the store
 * when it finds damage.
 */
#include "services/cache/RouteDataStore.h"

#include "services/cache/CacheFileBytes.h"
#include "services/cache/CacheFileStore.h"

#include "os/core/Exception.h"
#include "os/io/ByteCursor.h"
#include "os/io/FileSystem.h"

namespace cache {

namespace {

// The memory store saves every text: far more than its layer holds.
constexpr size_t routeStoreLimit = size_t(64) << 20;

// Also handed to the cursor in parse as its failure handler, so short input and bad fields end in
// the same exception, which load and parseBytes catch.
void throwDamagedRouteStore()
{
    throw os::IOException();
}

// Units are stored low byte first: the bytes 41 04 become 0x0441. The caller makes sure that 2 *
// units bytes are there.
os::String textOfUnits(const uint8_t* bytes, size_t units)
{
    std::vector<os::Char> chars(units);
    for (size_t i = 0; i < units; ++i)
        chars[i] = os::Char(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return os::String(chars.data(), uint32_t(units));
}

uint32_t keptLength(const os::String& text)
{
    uint32_t length = text.length();
    if (length <= RouteDataStore::maxTextLength)
        return length;
    length = RouteDataStore::maxTextLength;
    // Never half a surrogate pair.
    const os::Char last = text.c_str()[length - 1];
    // A unit from 0xD800 to 0xDBFF is the first half of a pair whose second half was just cut, so
    // it goes too and the result is one below the limit.
    if (last >= 0xD800 && last <= 0xDBFF)
        --length;
    return length;
}

}

// Texts are counted in two-byte units, which is why their record file gets 2. For map 7 the bases
// are "map_7_0.h" and "map_7_0.s", or "map_7_1.h" and "map_7_1.s" with the flag set.
RouteDataStore::MapFiles::MapFiles(const os::Path& folder, uint32_t index)
    : texts(HashFile::KeyKind::u32, 2)
    , values(HashFile::KeyKind::u32)
    , mapIndex(index)
    , base(os::Path(folder, os::String::format(u"map_%u", index)).text())
{
}

os::String RouteDataStore::MapFiles::generationBase(bool flag) const
{
    return os::String::concat(base, flag ? u"_1." : u"_0.");
}

// The values file alone decides the generation; the texts are then opened under the same flag,
// since commit writes both under one name.
void RouteDataStore::MapFiles::open()
{
    if (!values.open(os::String::concat(generationBase(generation), u's')))
        generation = !generation;
    // Without files the other generation was tried; whichever: the texts follow the flag.
    if (!values.isOpen())
        values.open(os::String::concat(generationBase(generation), u's'));
    texts.open(os::String::concat(generationBase(generation), u'h'));
}

void RouteDataStore::MapFiles::commit()
{
    const os::String oldBase = generationBase(generation);
    const os::String newBase = generationBase(!generation);
    // Both files are saved before the flag flips, so a throw from either save leaves the flag on
    // the old generation. The old files are removed last, once the new ones have been opened.
    texts.save(os::String::concat(newBase, u'h'));
    values.save(os::String::concat(newBase, u's'));
    generation = !generation;
    texts.open(os::String::concat(newBase, u'h'));
    values.open(os::String::concat(newBase, u's'));
    HashFile::removeFiles(os::String::concat(oldBase, u's'));
    HashFile::removeFiles(os::String::concat(oldBase, u'h'));
}

RouteDataStore::RouteDataStore(const os::Path& folder, bool load, bool clear)
    : m_kind(Kind::files)
    , m_folder(new OwnedFolder(folder))
{
    // A load that fails is treated like a clear: without a usable list of slots the map files go
    // as well. With both flags false the files on disk stay, and filesFor attaches them when a map
    // is first written.
    if (clear || (load && !this->load())) {
        os::FileSystem::remove(storeFile(), false);
        CacheFileStore::removeMatchingFiles(folder, u"map*");
    }
}

RouteDataStore::RouteDataStore(const os::Path& newFolder, const RouteDataStore& source)
    : m_kind(Kind::files)
{
    // Checked before the folder is touched, because only the files kind sets m_folder.
    if (source.m_kind != Kind::files)
        throw os::IOException(u"Not a route file store");
    // The folder copy comes first, as the opens below need its files. Changes still waiting in the
    // source are not in those files and so are not carried over.
    m_folder.reset(new OwnedFolder(newFolder, *source.m_folder));
    for (const os::OwnedPtr<MapFiles>& item : source.m_files) {
        if (!item) {
            // An empty slot is copied as one, so that positions still equal map indexes.
            m_files.emplace_back();
            continue;
        }
        os::OwnedPtr<MapFiles> copy(new MapFiles(newFolder, item->mapIndex));
        copy->generation = item->generation;
        copy->values.open(os::String::concat(copy->generationBase(copy->generation), u's'));
        copy->texts.open(os::String::concat(copy->generationBase(copy->generation), u'h'));
        m_files.push_back(std::move(copy));
    }
}

// A failed load is not an error here: it leaves the store empty. Without persist, load returns at
// once and nothing is read.
RouteDataStore::RouteDataStore(InMemory, const os::Path& folder, bool persist, bool clear)
    : m_kind(Kind::memory)
    , m_persist(persist)
    , m_path(folder)
{
    if (clear)
        os::FileSystem::remove(storeFile(), false);
    else
        load();
}

RouteDataStore::RouteDataStore(InMemory, const RouteDataStore& source)
    : m_kind(Kind::memory)
    , m_persist(source.m_persist)
    , m_path(source.folder())
{
    if (source.m_kind != Kind::memory)
        throw os::IOException(u"Not a route memory store");
    // Each table is copied in full, so the two stores share no contents afterwards.
    for (const os::OwnedPtr<MapTable>& item : source.m_tables)
        m_tables.emplace_back(item ? new MapTable(*item) : nullptr);
}

RouteDataStore::~RouteDataStore()
{
    // The maps close their files before the folder may go.
    m_files.clear();
}

// Both kinds use the name "route.data"; the magic number at its start tells them apart.
os::Path RouteDataStore::storeFile() const
{
    return os::Path(folder(), os::String::format(u"%ls.data", os::String(u"route")));
}

bool RouteDataStore::hasMap(uint32_t mapIndex) const
{
    if (m_kind == Kind::files)
        return mapIndex < m_files.size() && m_files[mapIndex];
    return mapIndex < m_tables.size() && m_tables[mapIndex];
}

// Gives null when the map is missing and create is false, or when the index is past the slot
// limit, which also bounds the resize. With two slots, creating map 5 grows the list to six and
// leaves slots 2 to 4 empty. A new entry attaches files already on disk.
RouteDataStore::MapFiles* RouteDataStore::filesFor(uint32_t mapIndex, bool create)
{
    if (mapIndex < m_files.size() && m_files[mapIndex])
        return m_files[mapIndex].get();
    if (!create || mapIndex >= maxMapSlots)
        return nullptr;
    if (mapIndex >= m_files.size())
        m_files.resize(mapIndex + 1);
    m_files[mapIndex].reset(new MapFiles(folder(), mapIndex));
    m_files[mapIndex]->open();
    return m_files[mapIndex].get();
}

// Works like filesFor, but a new table starts empty. The slots hold pointers, so a table stays
// where it is when the list grows.
RouteDataStore::MapTable* RouteDataStore::tableFor(uint32_t mapIndex, bool create)
{
    if (mapIndex < m_tables.size() && m_tables[mapIndex])
        return m_tables[mapIndex].get();
    if (!create || mapIndex >= maxMapSlots)
        return nullptr;
    if (mapIndex >= m_tables.size())
        m_tables.resize(mapIndex + 1);
    m_tables[mapIndex].reset(new MapTable);
    return m_tables[mapIndex].get();
}

// For the files kind this reads stored entries, so a value set since the last commitMaps is not
// seen yet; in memory it is seen at once. On a miss, result keeps its old content.
bool RouteDataStore::value(uint32_t mapIndex, uint32_t id, uint32_t& result) const
{
    if (!hasMap(mapIndex))
        return false;
    if (m_kind == Kind::files)
        return m_files[mapIndex]->values.find(HashKey::of(id), result);
    const MapTable& table = *m_tables[mapIndex];
    auto found = table.values.find(id);
    if (found == table.values.end())
        return false;
    result = found->second;
    return true;
}

bool RouteDataStore::text(uint32_t mapIndex, uint32_t id, os::String& result) const
{
    if (!hasMap(mapIndex))
        return false;
    if (m_kind == Kind::files) {
        const MapFiles& files = *m_files[mapIndex];
        uint32_t offset = 0;
        std::vector<uint8_t> body;
        if (!files.texts.find(HashKey::of(id), offset) || !files.texts.readRecord(offset, body))
            return false;
        result = textOfUnits(body.data(), body.size() / 2);
        return true;
    }
    const MapTable& table = *m_tables[mapIndex];
    auto found = table.texts.find(id);
    // An empty text counts as no text. setText erases such entries, but parse can still put one in
    // the table.
    if (found == table.texts.end() || found->second.length() == 0)
        return false;
    result = found->second;
    return true;
}

// Drops the slots of both kinds; it removes nothing from disk itself.
void RouteDataStore::clear()
{
    m_files.clear();
    m_tables.clear();
}

// Zero means no value, so setting it removes the entry and a later lookup reports a miss. The
// map's slot is created even then. False means that the index is past the slot limit.
bool RouteDataStore::setValue(uint32_t mapIndex, uint32_t id, uint32_t value)
{
    if (m_kind == Kind::files) {
        MapFiles* files = filesFor(mapIndex, true);
        if (!files)
            return false;
        if (value == 0)
            files->values.remove(HashKey::of(id));
        else
            files->values.add(HashKey::of(id), value);
        return true;
    }
    MapTable* table = tableFor(mapIndex, true);
    if (!table)
        return false;
    if (value == 0)
        table->values.erase(id);
    else
        table->values[id] = value;
    return true;
}

// The text is cut to the length limit before either kind stores it, and an empty one removes the
// entry.
bool RouteDataStore::setText(uint32_t mapIndex, uint32_t id, const os::String& text)
{
    const uint32_t length = keptLength(text);
    if (m_kind == Kind::files) {
        MapFiles* files = filesFor(mapIndex, true);
        if (!files)
            return false;
        if (length == 0) {
            files->texts.remove(HashKey::of(id));
            return true;
        }
        // Two bytes per unit, low byte first, to match textOfUnits: a text of 5 units gives a body
        // of 10 bytes.
        std::vector<uint8_t> body(size_t(length) * 2);
        for (uint32_t i = 0; i < length; ++i) {
            body[2 * i] = uint8_t(text.c_str()[i]);
            body[2 * i + 1] = uint8_t(text.c_str()[i] >> 8);
        }
        files->texts.addRecord(HashKey::of(id), body.data(), body.size());
        return true;
    }
    MapTable* table = tableFor(mapIndex, true);
    if (!table)
        return false;
    if (length == 0)
        table->texts.erase(id);
    else
        table->texts[id] = os::String(text.c_str(), length);
    return true;
}

// Maps are committed one by one. If one throws, those before it are already on their new
// generation and those after it still wait.
void RouteDataStore::commitMaps()
{
    for (os::OwnedPtr<MapFiles>& files : m_files) {
        if (files)
            files->commit();
    }
}

// For the files kind the output is the header and one presence byte per slot, so three slots take
// 4 + 1 + 4 + 3 = 12 bytes. The maps' own contents reach the disk through commitMaps.
void RouteDataStore::save() const
{
    if (m_kind == Kind::memory && !m_persist)
        return;
    std::vector<uint8_t> out;
    CacheFileBytes::appendU32(out, m_kind == Kind::files ? fileMagic : memoryMagic);
    out.push_back(version);
    CacheFileBytes::appendU32(out, mapSlotCount());
    if (m_kind == Kind::files) {
        for (const os::OwnedPtr<MapFiles>& files : m_files)
            out.push_back(files ? 1 : 0);
    } else {
        for (const os::OwnedPtr<MapTable>& table : m_tables) {
            out.push_back(table ? 1 : 0);
            if (!table)
                continue;
            CacheFileBytes::appendU32(out, uint32_t(table->texts.size()));
            // A text of 5 units takes 4 + 4 + 10 = 18 bytes: id, length in units, then the units.
            for (const auto& [id, text] : table->texts) {
                CacheFileBytes::appendU32(out, id);
                CacheFileBytes::appendU32(out, text.length());
                for (uint32_t i = 0; i < text.length(); ++i)
                    CacheFileBytes::appendU16(out, text.c_str()[i]);
            }
            CacheFileBytes::appendU32(out, uint32_t(table->values.size()));
            for (const auto& [id, value] : table->values) {
                CacheFileBytes::appendU32(out, id);
                CacheFileBytes::appendU32(out, value);
            }
        }
    }
    CacheFileBytes::write(storeFile(), out);
}

// Expects an emptied store and reads the fields in the order save writes them. A throw can leave
// slots half filled, so the callers clear the store again.
void RouteDataStore::parse(const std::vector<uint8_t>& bytes)
{
    os::ByteCursor cursor(bytes.data(), bytes.size(), throwDamagedRouteStore);
    const uint32_t magic = cursor.u32();
    if (magic != (m_kind == Kind::files ? fileMagic : memoryMagic) || cursor.u8() != version)
        throwDamagedRouteStore();
    const uint32_t count = cursor.u32();
    // Every slot takes at least its presence byte.
    if (count > cursor.remaining() || count > maxMapSlots)
        throwDamagedRouteStore();
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t present = cursor.u8();
        if (present > 1)
            throwDamagedRouteStore();
        if (m_kind == Kind::files) {
            if (present)
                filesFor(i, true);
            else if (i >= m_files.size())
                m_files.resize(i + 1);
            continue;
        }
        if (!present) {
            if (i >= m_tables.size())
                m_tables.resize(i + 1);
            continue;
        }
        // Not null here: i is below count, which was checked against the slot limit.
        MapTable& table = *tableFor(i, true);
        const uint32_t texts = cursor.u32();
        // A text takes at least 8 bytes, its id and length, so 10 texts need 80. The 64-bit
        // product keeps a huge count from wrapping past the check.
        if (uint64_t(texts) * 8 > cursor.remaining())
            throwDamagedRouteStore();
        for (uint32_t t = 0; t < texts; ++t) {
            const uint32_t id = cursor.u32();
            const uint32_t length = cursor.u32();
            // Checked before take, so a false length neither reads past the end nor makes a large
            // string.
            if (length > maxTextLength || uint64_t(length) * 2 > cursor.remaining())
                throwDamagedRouteStore();
            const uint8_t* start = cursor.take(size_t(length) * 2);
            table.texts[id] = textOfUnits(start, length);
        }
        const uint32_t values = cursor.u32();
        if (uint64_t(values) * 8 > cursor.remaining())
            throwDamagedRouteStore();
        for (uint32_t v = 0; v < values; ++v) {
            const uint32_t id = cursor.u32();
            table.values[id] = cursor.u32();
        }
    }
    // Bytes left over mean that the counts do not match the contents, so they are treated as
    // damage.
    if (cursor.remaining() != 0)
        throwDamagedRouteStore();
}

// Replaces the contents with those in bytes, or leaves the store empty on damage. Unlike load, it
// does not remove the store file.
bool RouteDataStore::parseBytes(const std::vector<uint8_t>& bytes)
{
    clear();
    try {
        parse(bytes);
        return true;
    } catch (const os::IOException&) {
        clear();
        return false;
    }
}

bool RouteDataStore::load()
{
    // A store that is not persistent has nothing to read; this counts as success and leaves the
    // contents alone.
    if (m_kind == Kind::memory && !m_persist)
        return true;
    clear();
    try {
        std::vector<uint8_t> bytes;
        // A file that cannot be read takes the same way out as a damaged one: the store is
        // emptied, the file removed and false returned, on which the files constructor also
        // deletes the map files.
        if (!CacheFileBytes::read(storeFile(), routeStoreLimit, bytes))
            throwDamagedRouteStore();
        parse(bytes);
        return true;
    } catch (const os::IOException&) {
        clear();
        os::FileSystem::remove(storeFile(), false);
        return false;
    }
}

}
