/*
 * Builds, loads and reads an index file of the 3D models found in *.q3o files. build collects the
 * files below the given folders, compares them with the stored file table and, when they differ,
 * parses them, writes a new index and opens it. The index holds magic and version, the model
 * records, the file table, the R-tree and a trailer with the positions of the last two. open
 * splits the file by that trailer and creates the ModelList before loading the tree, because the
 * list supplies the rectangles of the tree's entries.
 */
#include "map/ModelIndex.h"

#include "map/MapMetrics.h"
#include "os/core/Exception.h"
#include "os/io/BitWriter.h"
#include "os/io/BufferedOutputStream.h"
#include "os/io/CrcReadStream.h"
#include "os/io/CrcWriteStream.h"
#include "os/io/DeviceRoot.h"
#include "os/io/DirectoryIterator.h"
#include "os/io/FileInputStream.h"
#include "os/io/FileOutputStream.h"
#include "os/io/FileSystem.h"
#include "os/io/InputStream.h"

#include <sys/stat.h>

#include <cstring>
#include <set>
#include <utility>

namespace {

// A short read clears ok and gives 0; ok is never set back to true, so a caller can read several
// words and test it once afterwards.
uint32_t modelReadU32(os::InputStream& stream, bool& ok)
{
    uint8_t bytes[4];
    if (stream.read(bytes, 4) != 4) {
        ok = false;
        return 0;
    }
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

void modelWriteU32(os::OutputStream& stream, uint32_t value)
{
    const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    stream.write(bytes, 4);
}

// The "*.q3o" files below folder, depth first. A folder reached a second time (through a
// symbolic link) is not searched again. False when a folder cannot be listed.
bool collectModelFiles(const os::Path& folder, std::vector<os::Path>& out)
{
    std::set<std::pair<uint64_t, uint64_t>> visited;
    std::vector<os::Path> pending{folder};
    while (!pending.empty()) {
        const os::Path current = pending.back();
        pending.pop_back();
        std::string native;
        struct stat info;
        if (!os::toNativePath(current.text(), native) || ::stat(native.c_str(), &info) != 0)
            continue;
        // stat follows symbolic links, so a link and its target give the same device and inode
        // pair; skipping a known pair also ends loops of links.
        if (!visited.insert({uint64_t(info.st_dev), uint64_t(info.st_ino)}).second)
            continue;
        os::RefPtr<os::FileIterator> files =
            os::DirectoryIterator::create(os::Path(current, os::String(ModelIndex::modelPattern)), false);
        os::RefPtr<os::FileIterator> folders = os::DirectoryIterator::create(os::Path(current, os::String(u"*")), true);
        if (!files || !folders)
            return false;
        for (os::Path file = files->next(); file.isValid(); file = files->next())
            if (files->isFile())
                out.push_back(file);
        std::vector<os::Path> below;
        for (os::Path sub = folders->next(); sub.isValid(); sub = folders->next())
            below.push_back(sub);
        // Taken from the back: the first subfolder is searched first.
        for (auto it = below.rbegin(); it != below.rend(); ++it)
            pending.push_back(*it);
    }
    return true;
}

// build uses this to tell whether an unlisted file calls for a rebuild. It looks at the size and
// the first word only, and a file whose reading throws counts as no model.
bool isModelFile(const os::Path& path)
{
    if (os::FileSystem::fileSize(path) < 64 || os::FileSystem::fileSize(path) == os::FileSystem::fileSizeError)
        return false;
    try {
        os::FileInputStream stream(path.text());
        bool ok = true;
        return modelReadU32(stream, ok) == ModelIndex::modelMagic && ok;
    } catch (const os::Exception&) {
        return false;
    }
}

}  // namespace

bool ModelFileEntry::setName(const os::String& path)
{
    if (path.length() > nameLength)
        return false;
    // Up to 260 characters fit and the array has 261, so clearing it first leaves a terminating
    // zero and no remains of an earlier name in the bytes stored raw.
    std::memset(name, 0, sizeof(name));
    std::memcpy(name, path.c_str(), path.length() * sizeof(char16_t));
    return true;
}

os::String ModelFileEntry::nameText() const
{
    uint32_t length = 0;
    while (length < nameLength && name[length] != 0)
        ++length;
    return os::String(name, length);
}

uint32_t ModelRecord::computeVolume(const gfx::Rect& rect, int32_t low, int32_t high)
{
    // The factors are multiplied modulo 2^64 and the product is read as signed, so high below low
    // gives a negative volume, which becomes 0. With high - low = 10 and a 1000 x 1000 rectangle
    // the product is 10000000, and the shift by 16 leaves 152 before the two scale factors.
    const uint64_t product = uint64_t(int64_t(high) - low) * uint64_t(uint32_t(rect.width())) *
                             uint64_t(uint32_t(rect.height()));
    const float m = MapMetrics::metresPerMapUnit;
    const float volume = float(int64_t(product) >> 16) * m * m;
    // The negated test also catches NaN, and the cap below avoids converting a float too large for
    // uint32_t, which is undefined.
    if (!(volume > 0.0f))
        return 0;
    return volume >= 4294967295.0f ? 0xFFFFFFFFu : uint32_t(volume);
}

ModelList::ModelList(os::InputStream* models, os::InputStream* files) : m_models(models), m_fileTable(files)
{
    // At least 4 bytes are needed for the count, which also keeps size() - 4 from wrapping. A
    // 76-byte section has room for (76 - 4) / 36 = 2 records, so a stored count of 5 is cut to 2.
    if (m_models && m_models->size() >= 4) {
        bool ok = true;
        m_models->seek(0, os::seekStart);
        const uint32_t count = modelReadU32(*m_models, ok);
        // Only the records the section holds.
        const uint64_t room = (m_models->size() - 4) / recordBytes;
        m_count = ok ? uint32_t(count <= room ? count : room) : 0;
    }
    if (m_fileTable && m_fileTable->size() >= 4) {
        bool ok = true;
        m_fileTable->seek(0, os::seekStart);
        const uint32_t count = modelReadU32(*m_fileTable, ok);
        const uint64_t room = (m_fileTable->size() - 4) / sizeof(ModelFileEntry);
        m_fileCount = ok ? uint32_t(count <= room ? count : room) : 0;
    }
}

ModelList::~ModelList()
{
    delete m_models;
    delete m_fileTable;
}

bool ModelList::readModel(uint32_t index, ModelRecord& record, bool withFile)
{
    if (!m_models || index >= m_count)
        return false;
    if (!m_models->seek(int64_t(4) + int64_t(index) * recordBytes, os::seekStart))
        return false;
    bool ok = true;
    uint32_t words[9];
    for (uint32_t& word : words)
        word = modelReadU32(*m_models, ok);
    if (!ok)
        return false;
    record.fileIndex = words[0];
    record.dataOffset = words[1];
    record.minX = int32_t(words[2]);
    record.minY = int32_t(words[3]);
    record.maxX = int32_t(words[4]);
    record.maxY = int32_t(words[5]);
    record.low = int32_t(words[6]);
    record.high = int32_t(words[7]);
    record.volume = words[8];
    if (!withFile)
        return true;
    // fileIndex comes from disk, so it is checked against the table before use. A false from here
    // on leaves the model fields filled, but the file entry is not to be relied on.
    if (!m_fileTable || record.fileIndex >= m_fileCount ||
        !m_fileTable->seek(int64_t(4) + int64_t(record.fileIndex) * int64_t(sizeof(ModelFileEntry)), os::seekStart))
        return false;
    return m_fileTable->read(&record.file, sizeof(ModelFileEntry)) == sizeof(ModelFileEntry);
}

gfx::Rect ModelList::modelRect(uint32_t index)
{
    ModelRecord record;
    if (!readModel(index, record, false))
        return gfx::Rect{};
    return record.rect();
}

bool ModelList::loadFileTable()
{
    // A missing or empty table counts as loaded with no files. After a failed read the list keeps
    // its full size, so its content is usable only when this returns true.
    m_files.resize(0);
    if (!m_fileTable || m_fileCount == 0)
        return true;
    if (!m_files.resize(m_fileCount) || !m_fileTable->seek(4, os::seekStart))
        return false;
    for (uint32_t i = 0; i < m_fileCount; ++i)
        if (m_fileTable->read(&m_files[i], sizeof(ModelFileEntry)) != sizeof(ModelFileEntry))
            return false;
    return true;
}

// id is the model's position in the record section, because build inserts each rectangle under the
// index its record is about to get.
void ModelList::completeEntry(uint32_t id, gfx::Rect& rect, RTree::Entry&)
{
    rect = modelRect(id);
}

ModelIndex::ModelIndex(const os::Path& dataFolder) : m_indexPath(dataFolder, os::String(indexFileName))
{
    open(dataFolder);
}

// Defined here because the header only forward-declares CrcReadStream, and unique_ptr needs the
// complete type to delete it.
ModelIndex::~ModelIndex() = default;

void ModelIndex::setFolders(const os::Vector<os::Path>& folders)
{
    m_folders = folders;
}

void ModelIndex::close()
{
    // The list's streams were opened from m_source, so the source goes last.
    m_tree.reset();
    m_list.reset();
    m_source.reset();
}

int32_t ModelIndex::normalizeCoordinate(int32_t value)
{
    // Adding 2^31 in unsigned arithmetic wraps without signed overflow: 0x40000001 becomes
    // -0x3FFFFFFF, and -0x40000001 becomes 0x3FFFFFFF. The limits themselves stay unchanged.
    if (value > 0x40000000 || value < -0x40000000)
        return int32_t(uint32_t(value) + 0x80000000u);
    return value;
}

bool ModelIndex::open(const os::Path& dataFolder)
{
    // The old index is dropped before the new one is tried, so a false result leaves the object
    // closed.
    close();
    m_indexPath = os::Path(dataFolder, os::String(indexFileName));
    std::unique_ptr<os::CrcReadStream> source(os::CrcReadStream::open(m_indexPath.text()));
    if (!source || !source->isValid())
        return false;
    const uint64_t size = source->size();
    // 16 bytes are the magic, the version and the two trailer words; the upper limit keeps
    // positions within the 32 bits they are stored in.
    if (size < 16 || size > 0xFFFFFFFFu)
        return false;
    std::unique_ptr<os::InputStream> body(source->openStream(0, 0));
    if (!body)
        return false;
    bool ok = true;
    const uint32_t fileMagic = modelReadU32(*body, ok);
    const uint32_t fileVersion = modelReadU32(*body, ok);
    if (!ok || fileMagic != magic || fileVersion != version || !body->seek(int64_t(size) - 8, os::seekStart))
        return false;
    // The table position is stored less 8, the tree position as it is. With one model and one file
    // the trailer holds 40 and 588: the table starts at 8 + 4 + 36 = 48 and the tree at 48 + 4 +
    // 536 = 588.
    const uint64_t fileTablePos = uint64_t(modelReadU32(*body, ok)) + 8;
    const uint64_t treePos = modelReadU32(*body, ok);
    if (!ok || fileTablePos > treePos || treePos > size - 8)
        return false;
    auto list = std::make_unique<ModelList>(source->openStream(8, uint32_t(fileTablePos - 8)),
                                            source->openStream(fileTablePos, uint32_t(treePos - fileTablePos)));
    auto tree = std::make_unique<RTree>();
    if (!tree->load(*body, treePos, *list))
        return false;
    // Members are set only after the tree has loaded, so an open index has both list and tree.
    m_source = std::move(source);
    m_list = std::move(list);
    m_tree = std::move(tree);
    return true;
}

bool ModelIndex::parseModelFile(const os::Path& path, std::vector<ModelRecord>& models)
{
    const uint64_t realSize = os::FileSystem::fileSize(path);
    if (realSize == os::FileSystem::fileSizeError || realSize >= 0x100000000ull)
        return false;
    try {
        os::FileInputStream stream(path.text());
        bool ok = true;
        if (modelReadU32(stream, ok) != modelMagic || !ok)
            return false;
        const uint32_t kind = modelReadU32(stream, ok);
        if (!ok)
            return false;
        // Gathered apart, so a file that fails halfway adds nothing to models.
        std::vector<ModelRecord> found;
        if (kind == 1) {
            // Kind 1 gives one rectangle only; heights, volume and data offset stay 0.
            ModelRecord record;
            record.minX = normalizeCoordinate(int32_t(modelReadU32(stream, ok)));
            record.minY = normalizeCoordinate(int32_t(modelReadU32(stream, ok)));
            record.maxX = normalizeCoordinate(int32_t(modelReadU32(stream, ok)));
            record.maxY = normalizeCoordinate(int32_t(modelReadU32(stream, ok)));
            found.push_back(record);
        } else if (kind == 2) {
            const uint32_t fileSize = modelReadU32(stream, ok);
            const uint32_t count = modelReadU32(stream, ok);
            // A kind 2 file has a 16-byte header and 32 bytes per model, so 3 models need at least
            // 112 bytes. The 64-bit product keeps a huge count from wrapping past the test.
            if (!ok || fileSize != realSize || count == 0 || uint64_t(count) * 32 + 16 > realSize)
                return false;
            for (uint32_t i = 0; i < count && ok; ++i) {
                ModelRecord record;
                record.minX = normalizeCoordinate(int32_t(modelReadU32(stream, ok)));
                record.minY = normalizeCoordinate(int32_t(modelReadU32(stream, ok)));
                record.maxX = normalizeCoordinate(int32_t(modelReadU32(stream, ok)));
                record.maxY = normalizeCoordinate(int32_t(modelReadU32(stream, ok)));
                record.low = int32_t(modelReadU32(stream, ok));
                record.high = int32_t(modelReadU32(stream, ok));
                // Read and dropped to reach the data offset in the eighth word.
                modelReadU32(stream, ok);
                record.dataOffset = modelReadU32(stream, ok);
                record.volume = ModelRecord::computeVolume(record.rect(), record.low, record.high);
                found.push_back(record);
            }
        } else {
            return false;
        }
        if (!ok)
            return false;
        models.insert(models.end(), found.begin(), found.end());
        return true;
    } catch (const os::Exception&) {
        return false;
    }
}

bool ModelIndex::build(const os::Path& dataFolder, const os::Vector<os::Path>& modelFolders)
{
    close();
    ModelIndex previous(dataFolder);
    std::vector<os::Path> paths;
    for (uint32_t i = 0; i < modelFolders.size(); ++i) {
        if (!os::FileSystem::isDirectory(modelFolders[i]))
            continue;
        if (!collectModelFiles(modelFolders[i], paths))
            return false;
    }

    bool rebuild = !previous.isOpen() || !previous.list()->loadFileTable();
    if (!rebuild) {
        const os::Vector<ModelFileEntry>& table = previous.list()->files();
        uint32_t found = 0;
        for (const os::Path& path : paths) {
            const uint64_t size = os::FileSystem::fileSize(path);
            const double date = os::FileSystem::lastWriteTime(path).toOleDate();
            bool listed = false;
            // The dates can be compared exactly because the stored double came from the same
            // conversion of the file's time.
            for (uint32_t i = 0; i < table.size() && !listed; ++i)
                listed = table[i].fileSize == size && table[i].lastWrite == date && table[i].nameText() == path.text();
            if (listed)
                ++found;
            else if (isModelFile(path))
                rebuild = true;
        }
        if (found != table.size())
            rebuild = true;
    }
    // Closed before write replaces the file it reads from.
    previous.close();
    if (!rebuild)
        return open(dataFolder);

    m_skipped.clear();
    std::vector<ModelFileEntry> files;
    std::vector<ModelRecord> models;
    RTree tree;
    for (const os::Path& path : paths) {
        ModelFileEntry entry;
        if (!entry.setName(path.text())) {
            // Never stored cut: a shortened name would name another file.
            m_skipped.push_back(path.text());
            continue;
        }
        std::vector<ModelRecord> found;
        if (!parseModelFile(path, found) || found.empty())
            continue;
        entry.fileSize = uint32_t(os::FileSystem::fileSize(path));
        entry.lastWrite = os::FileSystem::lastWriteTime(path).toOleDate();
        // This index and the model's below are taken before the push_back they refer to, so they
        // equal the positions the entry and the record get in the index.
        const uint32_t fileIndex = uint32_t(files.size());
        files.push_back(entry);
        for (ModelRecord& record : found) {
            record.fileIndex = fileIndex;
            tree.insert(record.rect(), uint32_t(models.size()));
            models.push_back(record);
        }
    }
    if (!write(dataFolder, files, models, tree))
        return false;
    return open(dataFolder);
}

bool ModelIndex::write(const os::Path& dataFolder, const std::vector<ModelFileEntry>& files,
                       const std::vector<ModelRecord>& models, const RTree& tree)
{
    // The index goes to a temporary file that replaces the target only at the end, so a failure
    // while writing leaves the old one in place.
    const os::Path target(dataFolder, os::String(indexFileName));
    const os::Path temporary = os::FileSystem::temporaryFor(target);
    try {
        os::FileOutputStream* file = os::FileSystem::createTemporary(temporary);
        os::CrcWriteStream out(new os::BufferedOutputStream(file, 4096));
        modelWriteU32(out, magic);
        modelWriteU32(out, version);
        modelWriteU32(out, uint32_t(models.size()));
        for (const ModelRecord& m : models) {
            const uint32_t words[9] = {m.fileIndex, m.dataOffset, uint32_t(m.minX), uint32_t(m.minY),
                                       uint32_t(m.maxX), uint32_t(m.maxY), uint32_t(m.low), uint32_t(m.high),
                                       m.volume};
            for (uint32_t word : words)
                modelWriteU32(out, word);
        }
        const uint32_t fileTablePos = uint32_t(out.position());
        modelWriteU32(out, uint32_t(files.size()));
        for (const ModelFileEntry& entry : files)
            out.write(&entry, sizeof(entry));
        const uint32_t treePos = uint32_t(out.position());
        os::BitWriter bits(out);
        if (!tree.write(bits) || !bits.flush()) {
            out.close();
            file->close();
            os::FileSystem::remove(temporary, false);
            return false;
        }
        // Zero bytes bring the trailer to a multiple of 4: a tree ending at 590 gets two, and the
        // trailer starts at 592. open finds it from the end of the file, so the padding needs no
        // count.
        while (out.position() % 4 != 0)
            out.writeByte(0);
        modelWriteU32(out, fileTablePos - 8);
        modelWriteU32(out, treePos);
        // out is closed first, since its buffered bytes need file still open; file is closed
        // before it takes the target's place.
        out.close();
        file->close();
        os::FileSystem::replaceWithTemporary(temporary, target);
        return true;
    } catch (const os::Exception&) {
        os::FileSystem::remove(temporary, false);
        return false;
    }
}
