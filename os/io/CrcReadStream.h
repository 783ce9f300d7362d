#pragma once

#include "os/io/CachedFile.h"
#include "os/core/OwnedPtr.h"
#include "os/io/StreamSource.h"
#include "os/core/String.h"

#include <cstdint>
#include <vector>

namespace os {

class InputStream;

// A CRC-guarded file, checked once when it is opened; the streams it opens cover the body
// only and read through the file block cache without checking again. "CRC2" files are
// checked over tag and body, "CRC1" files over the body; any other file of at least 8
// bytes is all body and is not checked.
class CrcReadStream : public StreamSource {
public:
    // The checked file, owned by the caller; null when the path does not exist, the check
    // fails or reading it fails.
    static CrcReadStream* open(const String& path);

    ~CrcReadStream() override;

    // length bytes of the body from offset (0: the rest of the body), cut at the body's
    // end; null when not valid or offset lies past the body.
    InputStream* openStream(uint64_t offset, uint32_t length) override;
    // A new source on the same path, checked afresh.
    StreamSource* clone() const override;
    // The body size; 0 when not valid.
    uint64_t size() override;
    // The whole body into out; false when not valid or reading it fails.
    bool readBody(std::vector<uint8_t>& out);

    bool isValid() const { return m_valid; }
    const String& path() const { return m_path; }

    // Checks the guarded file read by stream from its start; headerSize and trailerSize
    // get 4 for a tagged file and 0 for an untagged one. False for a short file, a CRC
    // that does not match or a read that ends early.
    static bool verify(InputStream& stream, uint32_t& headerSize, uint32_t& trailerSize);

private:
    explicit CrcReadStream(const String& path);

    String m_path;
    OwnedPtr<CachedFile> m_file;
    bool m_valid = false;
    uint32_t m_headerSize = 0;
    uint32_t m_trailerSize = 0;
    uint32_t m_totalSize = 0;
};

}
