/*
 * Loads the program's shared library and creates component objects from it. load keeps the address
 * of the library's DllGetClassObject, and create calls it for a class factory that makes the
 * object, so load must succeed first. Failures come back as a message in error.
 */
#include "host/ProgramLibrary.h"

#include "platform/com/IClassFactory.h"
#include "platform/kestrun/KestrunClassIds.h"

#include <cstdio>
#include <dlfcn.h>
#include <unistd.h>

namespace host {

namespace {

std::string hexOf(HRESULT result)
{
    // "0x" with eight digits and the final zero takes 11 bytes.
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", unsigned(result));
    return text;
}

}

bool ProgramLibrary::load(const std::string& path, std::string& error)
{
    // RTLD_NOW makes an unresolved symbol fail here and not at a later call; RTLD_LOCAL keeps the
    // library's symbols out of the lookup for libraries loaded afterwards.
    m_handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) {
        const char* reason = ::dlerror();
        error = "cannot load " + path + ": " + (reason ? reason : "unknown error");
        return false;
    }
    m_getClassObject = ::dlsym(m_handle, "DllGetClassObject");
    if (!m_getClassObject) {
        error = path + " does not export DllGetClassObject";
        return false;
    }
    m_path = path;
    return true;
}

// The result points to the interface named by interfaceId and carries a reference the caller must
// release.
void* ProgramLibrary::create(const GUID& classId, const GUID& interfaceId, const char* className, std::string& error)
{
    if (!m_getClassObject) {
        error = "no library is loaded";
        return nullptr;
    }
    auto getClassObject = reinterpret_cast<DllGetClassObjectFunction>(m_getClassObject);
    IClassFactory* factory = nullptr;
    HRESULT result = getClassObject(classId, IClassFactory::iid, reinterpret_cast<void**>(&factory));
    if (failed(result) || !factory) {
        error = std::string("no class factory for ") + className + " in " + m_path + " (" + hexOf(result) + ")";
        return nullptr;
    }
    void* object = nullptr;
    result = factory->CreateInstance(nullptr, interfaceId, &object);
    // The factory is needed for one call only, so it is released before the result is checked, on
    // success and failure alike.
    factory->Release();
    if (failed(result) || !object) {
        error = std::string("cannot create ") + className + " (" + hexOf(result) + ")";
        return nullptr;
    }
    return object;
}

std::string executableFolder()
{
    char path[4096];
    ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return std::string();
    // readlink writes no final zero, so the length it returned sets the end of the text.
    std::string text(path, size_t(length));
    size_t slash = text.rfind('/');
    // "/usr/bin/kestrun" gives "/usr/bin", without a trailing slash.
    return slash == std::string::npos ? std::string() : text.substr(0, slash);
}

}
