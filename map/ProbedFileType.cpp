/*
 * Implements the file types and the list that owns them through raw pointers. insert takes
 * ownership even when it fails for lack of memory, so a caller must not use or delete the type
 * after that.
 */
#include "map/ProbedFileType.h"

FileTypeDetector::~FileTypeDetector() = default;

FileType::FileType(const char16_t* typeName, const os::String& pattern, const os::String& description)
    : m_typeName(typeName)
    , m_pattern(pattern)
    , m_description(description)
{
}

FileType::~FileType() = default;

ProbedFileType::ProbedFileType(const char16_t* typeName, const os::String& pattern, const os::String& description,
    FileTypeDetector* detector)
    : FileType(typeName, pattern, description)
    , m_detector(detector)
{
}

ProbedFileType::~ProbedFileType() = default;

FileTypeList::~FileTypeList()
{
    for (FileType* type : m_types)
        delete type;
}

bool FileTypeList::insert(uint32_t index, FileType* type)
{
    if (!type)
        return false;
    // An index past the end appends instead of failing.
    if (index > m_types.size())
        index = m_types.size();
    if (!m_types.insertAt(index, type)) {
        delete type;
        return false;
    }
    return true;
}

FileType* FileTypeList::findByExtension(const os::String& extension) const
{
    // Compares with description(), not the pattern; skipping empty descriptions means an empty
    // extension finds nothing.
    for (FileType* type : m_types) {
        if (!type->description().isEmpty() && type->description() == extension)
            return type;
    }
    return nullptr;
}
