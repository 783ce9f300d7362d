#pragma once

#include "platform/com/Guid.h"
#include "platform/com/IUnknown.h"

#include <string>

namespace host {

// The program's library, loaded with dlopen and never unloaded (its threads run until the
// process ends).
class ProgramLibrary {
public:
    bool load(const std::string& path, std::string& error);

    // A new object of the class, asked for the interface id: a referenced pointer, or null
    // with a message in error.
    void* create(const GUID& classId, const GUID& interfaceId, const char* className, std::string& error);

    template <typename Interface>
    Interface* create(const GUID& classId, const char* className, std::string& error)
    {
        return static_cast<Interface*>(create(classId, Interface::iid, className, error));
    }

private:
    void* m_handle = nullptr;
    void* m_getClassObject = nullptr;
    std::string m_path;
};

// The folder of the running executable; empty when it cannot be told.
std::string executableFolder();

}
