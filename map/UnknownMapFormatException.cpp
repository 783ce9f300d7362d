#include "map/UnknownMapFormatException.h"

UnknownMapFormatException::UnknownMapFormatException(const os::String& fileName, int32_t offset)
    : m_fileName(fileName)
    , m_offset(offset)
{
}

UnknownMapFormatException::~UnknownMapFormatException() = default;

os::String UnknownMapFormatException::message() const
{
    return os::String::format(u"%ls at %d", m_fileName, m_offset);
}
