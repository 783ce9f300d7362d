#pragma once

// Search sections built in memory for the search tests: a stream source over bytes, a
// scratch folder in a fresh device root, and the builder run over name records.

#include "os/TempDeviceRoot.h"
#include "os/core/Vector.h"
#include "os/io/ByteBufferOutputStream.h"
#include "os/io/MemoryInputStream.h"
#include "os/io/StreamSource.h"
#include "search/IndexNameTables.h"
#include "search/SearchIndexBuilder.h"

#include <filesystem>
#include <string>
#include <vector>

namespace searchsections {

// A memory stream that does not show its bytes, so that readers go through its calls.
class OpaqueMemoryStream : public os::MemoryInputStream {
public:
    using os::MemoryInputStream::MemoryInputStream;
    os::InPlaceView inPlaceView() override { return os::InPlaceView(); }
};

// Its streams show the bytes unless opaque.
class Bytes : public os::StreamSource {
public:
    explicit Bytes(std::vector<uint8_t> bytes, bool opaque = false)
        : m_bytes(std::move(bytes))
        , m_opaque(opaque)
    {
    }
    os::InputStream* openStream(uint64_t, uint32_t) override
    {
        if (m_opaque)
            return new OpaqueMemoryStream(m_bytes.data(), uint32_t(m_bytes.size()));
        return new os::MemoryInputStream(m_bytes.data(), uint32_t(m_bytes.size()));
    }
    os::StreamSource* clone() const override { return new Bytes(m_bytes, m_opaque); }
    uint64_t size() override { return m_bytes.size(); }
    std::vector<uint8_t>& bytes() { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
    bool m_opaque = false;
};

inline std::vector<uint8_t> taken(os::ByteBufferOutputStream& out)
{
    os::Vector<uint8_t> v;
    out.takeBytes(v);
    return std::vector<uint8_t>(v.begin(), v.end());
}

inline NameTableRecord record(const std::u16string& name, uint32_t id, uint16_t language = 7, uint32_t type = 5)
{
    NameTableRecord r;
    r.name = name;
    r.objectId = id;
    r.x = id * 3;
    r.y = id * 5 + 1;
    r.typeClass = id % 3;
    r.type = type;
    r.language = language;
    return r;
}

// A scratch folder inside a fresh device root.
struct Folder {
    Folder()
    {
        std::filesystem::create_directories(root.native("scratch"));
    }
    os::Path path() const { return os::Path(os::String(u"\\scratch")); }
    std::vector<std::string> files() const
    {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(root.native("scratch")))
            names.push_back(e.path().filename().string());
        return names;
    }
    TempDeviceRoot root;
};

struct Section {
    std::vector<uint8_t> bytes;
    uint64_t header = 0;
};

inline Section build(SearchIndexBuilder& builder, const Folder& folder, uint8_t flags = SearchIndexBuilder::withPoint,
    os::StreamSource* scratch = nullptr)
{
    os::ByteBufferOutputStream out(4096);
    Section s;
    s.header = builder.build(flags, out, scratch, folder.path());
    s.bytes = taken(out);
    return s;
}

inline Section buildOf(const std::vector<NameTableRecord>& records, const Folder& folder, uint32_t extra = 0,
    uint8_t flags = SearchIndexBuilder::withPoint)
{
    SearchIndexBuilder builder(extra);
    builder.addBatch(records, nullptr);
    return build(builder, folder, flags);
}

}
