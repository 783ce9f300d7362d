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

// A file kind as the file dialogs offer it: its type name (the title; null for types
// without one), file pattern ("*.qm2") and short description (the extension without the
// dot). Owned by the list that holds it.
class FileType {
public:
    FileType(const char16_t* typeName, const os::String& pattern, const os::String& description);
    virtual ~FileType();
    FileType(const FileType&) = delete;
    FileType& operator=(const FileType&) = delete;

    const char16_t* typeName() const { return m_typeName; }
    const os::String& pattern() const { return m_pattern; }
    const os::String& description() const { return m_description; }
    // The detector of a type that is read; null for a type that is only written.
    virtual FileTypeDetector* detector() const { return nullptr; }

private:
    const char16_t* m_typeName;
    os::String m_pattern;
    os::String m_description;
};

// A file type for reading, recognised by the detector it owns.
class ProbedFileType : public FileType {
public:
    ProbedFileType(const char16_t* typeName, const os::String& pattern, const os::String& description,
        FileTypeDetector* detector);
    ~ProbedFileType() override;

    FileTypeDetector* detector() const override { return m_detector.get(); }

private:
    os::OwnedPtr<FileTypeDetector> m_detector;
};

// An owning list of file types, read and written ones alike; the types are deleted in
// list order.
class FileTypeList {
public:
    FileTypeList() = default;
    virtual ~FileTypeList();
    FileTypeList(const FileTypeList&) = delete;
    FileTypeList& operator=(const FileTypeList&) = delete;

    uint32_t count() const { return m_types.size(); }
    FileType* at(uint32_t index) const { return index < m_types.size() ? m_types[index] : nullptr; }
    // Takes the type over; false (and the type deleted) when memory runs out.
    bool insert(uint32_t index, FileType* type);
    bool append(FileType* type) { return insert(count(), type); }
    // The first type whose extension is not empty and equals the text exactly (case
    // matters); null when none does.
    FileType* findByExtension(const os::String& extension) const;

private:
    os::Vector<FileType*> m_types;
};
