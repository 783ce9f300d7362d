#pragma once

#include "map/layered/RTree.h"
#include "os/core/Vector.h"
#include "os/io/Path.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace os {
class InputStream;
class CrcReadStream;
}

// One model file of the index, stored raw: its absolute device path, size and last-write
// time (OLE date).
struct ModelFileEntry {
    static constexpr uint32_t nameLength = 260;
    char16_t name[nameLength + 1] = {};
    uint16_t padding = 0;
    uint32_t fileSize = 0;
    double lastWrite = 0.0;

    // False (entry unchanged) when the path does not fit the name field.
    bool setName(const os::String& path);
    os::String nameText() const;
};
static_assert(sizeof(ModelFileEntry) == 536, "stored raw");

struct ModelRecord {
    uint32_t fileIndex = 0;
    uint32_t dataOffset = 0;
    int32_t minX = 0, minY = 0, maxX = 0, maxY = 0;
    int32_t low = 0;
    int32_t high = 0;
    uint32_t volume = 0;
    // Filled when the record is read with its file.
    ModelFileEntry file;

    gfx::Rect rect() const { return gfx::Rect{minX, minY, maxX, maxY}; }
    // (high - low) x width x height in cubic metres.
    static uint32_t computeVolume(const gfx::Rect& rect, int32_t low, int32_t high);
};

// The models and files of an index: the model section and the file table as streams.
class ModelList : public RTree::LoadCallback {
public:
    static constexpr uint32_t recordBytes = 36;

    ModelList(os::InputStream* models, os::InputStream* files);
    ~ModelList() override;

    uint32_t count() const { return m_count; }
    // False when index is not below the count or the section cannot be read.
    bool readModel(uint32_t index, ModelRecord& record, bool withFile);
    gfx::Rect modelRect(uint32_t index);
    bool loadFileTable();
    const os::Vector<ModelFileEntry>& files() const { return m_files; }

    void completeEntry(uint32_t id, gfx::Rect& rect, RTree::Entry& entry) override;

private:
    os::InputStream* m_models;
    os::InputStream* m_fileTable;
    uint32_t m_count = 0;
    uint32_t m_fileCount = 0;
    os::Vector<ModelFileEntry> m_files;
};

// The index of the 3D models ("models.qmi" in the GPS data folder) over the model object
// files ("*.q3o") of the model folders, with an R-tree over the model rectangles.
class ModelIndex {
public:
    static constexpr const char16_t* indexFileName = u"models.qmi";
    static constexpr const char16_t* modelPattern = u"*.q3o";
    static constexpr uint32_t magic = 0x33494D51;       // "QMI3"
    static constexpr uint32_t version = 2;
    static constexpr uint32_t modelMagic = 0x44335451;  // "QT3D"

    // Opens the index of the data folder when there is one.
    explicit ModelIndex(const os::Path& dataFolder);
    ~ModelIndex();

    // The folders searched for models, in order.
    void setFolders(const os::Vector<os::Path>& folders);
    const os::Vector<os::Path>& folders() const { return m_folders; }
    const os::Path& indexPath() const { return m_indexPath; }

    // Loads "models.qmi" of the folder; false when it is missing or damaged.
    bool open(const os::Path& dataFolder);
    // Rebuilds the index when the model files of the folders changed, then opens it; false
    // when a folder cannot be searched or the index cannot be written or opened.
    bool build(const os::Path& dataFolder, const os::Vector<os::Path>& modelFolders);
    void close();

    bool isOpen() const { return m_list != nullptr; }
    ModelList* list() { return m_list.get(); }
    const RTree* tree() const { return m_tree.get(); }
    // Model files left out of the last rebuild because their path does not fit the index.
    const std::vector<os::String>& skippedFiles() const { return m_skipped; }

    // The models of one model file; false when it is not a model file of kind 1 or 2.
    static bool parseModelFile(const os::Path& path, std::vector<ModelRecord>& models);
    // Brings a coordinate beyond +-0x40000000 into range (32-bit wrap).
    static int32_t normalizeCoordinate(int32_t value);

private:
    bool write(const os::Path& dataFolder, const std::vector<ModelFileEntry>& files,
               const std::vector<ModelRecord>& models, const RTree& tree);

    os::Path m_indexPath;
    os::Vector<os::Path> m_folders;
    std::unique_ptr<os::CrcReadStream> m_source;
    std::unique_ptr<ModelList> m_list;
    std::unique_ptr<RTree> m_tree;
    std::vector<os::String> m_skipped;
};
