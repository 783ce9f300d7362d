#pragma once

#include "os/io/Path.h"
#include "os/core/String.h"

namespace os {

class BufferedOutputStream;
class CachedFile;
class DataWriter;

// A uniquely named scratch file: written through a data writer (UTF-16 little-endian
// text) over a 65,536-byte buffer, then read back through the file block cache. The file
// is removed with the object.
class TempFile {
public:
    // Creates the empty file folder\<prefix><N> for the first free N from 0 to 9,999. When
    // none can be had the path is empty and writer throws IOException.
    TempFile(const Path& folder, const String& prefix);
    ~TempFile();

    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    // Closes the reader source and opens the file for writing (from its beginning; with
    // truncate it starts empty); the same writer while the file stays open.
    DataWriter& writer(bool truncate);
    // Writes out and closes the file when it is being written, and returns the source to
    // open streams on; the same source until closeReader or writer.
    CachedFile& reader();
    void closeReader();

    const Path& path() const { return m_path; }

private:
    void closeWriter();

    Path m_path;
    BufferedOutputStream* m_output = nullptr;
    DataWriter* m_writer = nullptr;
    CachedFile* m_reader = nullptr;
};

}
