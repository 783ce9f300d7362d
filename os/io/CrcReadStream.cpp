/*
 * Checks a whole file once and then hands out streams over its body. The constructor runs verify,
 * which tells the tagged forms from plain files and reports how many bytes surround the body; open
 * returns only a source that passed. openStream shifts offsets past the tag and stops before the
 * trailer, and readBody builds on it. Later reads rely on that one check.
 */
#include "os/io/CrcReadStream.h"

#include "os/core/ByteOrder.h"
#include "os/io/CachedFile.h"
#include "os/io/Crc32.h"
#include "os/io/CrcWriteStream.h"
#include "os/core/Exception.h"
#include "os/io/FileSystem.h"
#include "os/io/InputStream.h"
#include "os/io/MemoryInputStream.h"
#include "os/core/OwnedPtr.h"

namespace os {

namespace {

constexpr uint32_t chunkSize = 4096;

}

CrcReadStream* CrcReadStream::open(const String& path)
{
    if (!FileSystem::exists(Path(path)))
        return nullptr;
    CrcReadStream* source = nullptr;
    try {
        // Reading happens inside the constructor, so a read error surfaces here and becomes null.
        source = new CrcReadStream(path);
    } catch (const IOException&) {
        return nullptr;
    }
    if (!source->m_valid) {
        delete source;
        return nullptr;
    }
    return source;
}

CrcReadStream::CrcReadStream(const String& path) : m_path(path), m_file(new CachedFile(path))
{
    OwnedPtr<InputStream> whole(m_file->openStream(0, 0));
    uint32_t header = 0;
    uint32_t trailer = 0;
    bool passed = verify(*whole, header, trailer);
    // Asked after verify, since the reader's size may shrink while it reads.
    uint64_t total = whole->size();
    // A tagged file of just 8 bytes has no body and stays invalid.
    if (passed && total > uint64_t(header) + trailer) {
        m_valid = true;
        m_headerSize = header;
        m_trailerSize = trailer;
        // Fits, because verify turned away sizes above 32 bits.
        m_totalSize = uint32_t(total);
    }
}

CrcReadStream::~CrcReadStream() = default;

bool CrcReadStream::verify(InputStream& stream, uint32_t& headerSize, uint32_t& trailerSize)
{
    uint64_t size64 = stream.size();
    // Tag and trailer take 8 bytes together; the minimum applies to untagged files too, and it
    // keeps the subtractions below from wrapping.
    if (size64 < 8 || size64 > 0xFFFFFFFFu)
        return false;
    uint32_t size = uint32_t(size64);
    if (!stream.seek(0, seekStart))
        return false;
    uint8_t tagBytes[4];
    if (!readFully(stream, tagBytes, 4))
        return false;
    uint32_t tag = loadU32(tagBytes);

    bool checking = true;
    uint32_t toRead;
    if (tag == CrcWriteStream::tagCrc1) {
        // The stream already stands behind the tag. In a file of 108 bytes this covers the 100
        // body bytes, while the rewound case below covers 104; both stop right before the trailer.
        toRead = size - 8;
    } else if (tag == CrcWriteStream::tagCrc2) {
        if (!stream.seek(0, seekStart))
            return false;
        toRead = size - 4;
    } else {
        checking = false;
        if (!stream.seek(0, seekStart))
            return false;
        // Nothing is compared, but reading it all still shows that the file is readable to its
        // end.
        toRead = size;
    }
    headerSize = checking ? 4 : 0;
    trailerSize = checking ? 4 : 0;

    uint8_t chunk[chunkSize];
    uint32_t crc;
    Crc32::init(crc);
    while (toRead > 0) {
        uint32_t want = toRead < chunkSize ? toRead : chunkSize;
        uint32_t got = stream.read(chunk, want);
        // A count of 0 would loop forever, and one above want would wrap toRead.
        if (got == 0 || got > want)
            return false;
        if (checking)
            Crc32::update(crc, chunk, got);
        toRead -= got;
    }
    if (!checking)
        return true;
    // Complements crc in place, so it can be compared with the stored value.
    Crc32::finish(crc);
    uint8_t trailerBytes[4];
    if (!readFully(stream, trailerBytes, 4))
        return false;
    return loadU32(trailerBytes) == crc;
}

InputStream* CrcReadStream::openStream(uint64_t offset, uint32_t length)
{
    if (!m_valid)
        return nullptr;
    uint64_t body = size();
    if (offset > body)
        return nullptr;
    uint64_t rest = body - offset;
    // With a body of 100, offset 90 and length 50 give 10 bytes. An offset equal to the body size
    // leaves 0.
    if (length == 0 || length > rest)
        length = uint32_t(rest);
    // The cached file reads a length of 0 as "to the end", which would take in the trailer.
    if (length == 0)
        return new MemoryInputStream(nullptr, 0);
    // In a tagged file body offset 0 is file offset 4.
    return m_file->openStream(m_headerSize + offset, length);
}

StreamSource* CrcReadStream::clone() const
{
    // Null when the file no longer passes the check.
    return open(m_path);
}

uint64_t CrcReadStream::size()
{
    if (!m_valid)
        return 0;
    return uint64_t(m_totalSize) - m_headerSize - m_trailerSize;
}

bool CrcReadStream::readBody(std::vector<uint8_t>& out)
{
    if (!m_valid)
        return false;
    const uint64_t bodySize = size();
    out.resize(size_t(bodySize));
    if (bodySize == 0)
        return true;
    OwnedPtr<InputStream> stream(openStream(0, 0));
    if (!stream)
        return false;
    size_t done = 0;
    while (done < out.size()) {
        // A read may give less than asked, so it repeats; 0 before the buffer is full is a failure
        // and leaves out partly filled.
        const uint32_t n = stream->read(out.data() + done, uint32_t(out.size() - done));
        if (n == 0)
            return false;
        done += n;
    }
    return true;
}

}
