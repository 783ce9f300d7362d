#include "map/ProbedFileType.h"

FileTypeDetector::~FileTypeDetector() = default;

ProbedFileType::ProbedFileType(const char16_t* typeName, const os::String& pattern, const os::String& description,
    FileTypeDetector* detector)
    : m_typeName(typeName)
    , m_pattern(pattern)
    , m_description(description)
    , m_detector(detector)
{
}

ProbedFileType::~ProbedFileType() = default;

FileTypeList::~FileTypeList()
{
    for (ProbedFileType* type : m_types)
        delete type;
}

bool FileTypeList::insert(uint32_t index, ProbedFileType* type)
{
    if (!type)
        return false;
    if (index > m_types.size())
        index = m_types.size();
    if (!m_types.insertAt(index, type)) {
        delete type;
        return false;
    }
    return true;
}
