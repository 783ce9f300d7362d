#pragma once

#include "os/core/String.h"

// What the platform offers for associating file kinds with the program. This system's
// platform has no such registry: the base registers nothing.
class FileAssociations {
public:
    virtual ~FileAssociations();
    virtual void associate(const os::String& extension, const os::String& key, const os::String& title,
                           const os::String& applicationPath);
};

// One kind of file the program opens.
struct ProgramFileType {
    const os::Char* extension;
    const os::Char* key;
    const os::Char* title;
};

// The program's file kinds, in registration order.
const ProgramFileType* programFileTypes(uint32_t& count);

// Hands every file kind ("." and the extension, its key, title and the program's path) to
// the platform's file associations.
void registerFileTypes(FileAssociations& associations, const os::String& applicationPath);
