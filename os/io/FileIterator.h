#pragma once

#include "os/io/Path.h"
#include "os/core/RefPtr.h"

namespace os {

// A listing of entries as full paths (folder and name), held through RefPtr.
class FileIterator : public RefCounted {
public:
    virtual ~FileIterator() = default;

    // The next entry; the empty path after the last one.
    virtual Path next() = 0;
    // True when the listing can give nothing more before the next entry is asked for.
    virtual bool atEnd() const = 0;
    // What the entry returned last is.
    virtual bool isFile() const = 0;
    virtual bool isDirectory() const = 0;
};

}
