/*
 * Fixes the path and message text at construction, while the file name is cut from the path at
 * each call.
 */
#include "map/UnknownMapFormatException.h"

#include "os/io/Path.h"

UnknownMapFormatException::UnknownMapFormatException(const os::String& path, uint32_t offset)
    : m_path(path)
    , m_text(offset == 0 ? path : os::String::format(u"%ls at %d", path, offset))
{
}

UnknownMapFormatException::~UnknownMapFormatException() = default;

os::String UnknownMapFormatException::fileName() const
{
    return os::Path(m_path).fileName();
}
