#pragma once

#include "os/core/OwnedPtr.h"
#include "os/core/String.h"
#include "os/core/Vector.h"

#include <cstdint>

namespace os {
class InputStream;
}

// Recognises a file type from a stream. It may move the stream's position and never
// takes the stream over.
class FileTypeDetector {
public:
    virtual ~FileTypeDetector();
    virtual bool probe(os::InputStream* stream) = 0;
};

// A file type: its type name (null for types without one), file pattern ("*.qm2"), short
// description (the extension) and the detector it owns.
class ProbedFileType {
public:
    ProbedFileType(const char16_t* typeName, const os::String& pattern, const os::String& description,
        FileTypeDetector* detector);
    virtual ~ProbedFileType();
    ProbedFileType(const ProbedFileType&) = delete;
    ProbedFileType& operator=(const ProbedFileType&) = delete;

    const char16_t* typeName() const { return m_typeName; }
    const os::String& pattern() const { return m_pattern; }
    const os::String& description() const { return m_description; }
    FileTypeDetector* detector() const { return m_detector.get(); }

private:
    const char16_t* m_typeName;
    os::String m_pattern;
    os::String m_description;
    os::OwnedPtr<FileTypeDetector> m_detector;
};

// An owning list of file types; the types are deleted in list order.
class FileTypeList {
public:
    FileTypeList() = default;
    virtual ~FileTypeList();
    FileTypeList(const FileTypeList&) = delete;
    FileTypeList& operator=(const FileTypeList&) = delete;

    uint32_t count() const { return m_types.size(); }
    ProbedFileType* at(uint32_t index) const { return index < m_types.size() ? m_types[index] : nullptr; }
    // Takes the type over; false (and the type deleted) when memory runs out.
    bool insert(uint32_t index, ProbedFileType* type);
    bool append(ProbedFileType* type) { return insert(count(), type); }

private:
    os::Vector<ProbedFileType*> m_types;
};
