/*
 * Checks the built COM library from outside, as a file and as a loaded module. It first parses the
 * ELF dynamic symbol table and compares the defined names with the four expected entry points.
 * Then it loads the library, resolves those entry points and takes one application object through
 * creation and release, watching the unload answer on the way. Parse failures come back as a
 * one-element list with a message, so they show up in the failed comparison.
 */
#include "platform/com/IClassFactory.h"
#include "platform/kestrun/IKestrunApplication.h"
#include "platform/kestrun/KestrunClassIds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <dlfcn.h>
#include <elf.h>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// build/tests/kestrun_app_tests -> build/bin/libKestrunCOM.so
std::string libraryPath()
{
    char exe[4096] = {};
    ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (length <= 0)
        return {};
    // readlink adds no terminator, so the returned length decides where the path ends.
    std::string path(exe, size_t(length));
    // The first pass removes the program's name, the second its directory, which leaves the build
    // directory.
    for (int up = 0; up < 2; ++up) {
        size_t slash = path.rfind('/');
        if (slash == std::string::npos)
            return {};
        path.resize(slash);
    }
    return path + "/bin/libKestrunCOM.so";
}

// Copies a T out of the file image, or returns false if it would run past the end. The offset is
// compared first so that the subtraction cannot wrap; adding sizeof(T) to a huge offset from a
// damaged header could.
template <typename T>
bool readAt(const std::vector<char>& file, uint64_t offset, T& value)
{
    if (offset > file.size() || file.size() - offset < sizeof(T))
        return false;
    std::memcpy(&value, file.data() + offset, sizeof(T));
    return true;
}

// The names of the symbols the library defines in its dynamic symbol table.
std::vector<std::string> definedDynamicSymbols(const std::string& path)
{
    // Read in one call: a character at a time, the sanitizer build's library (about 90 MB)
    // took half a minute.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    // The stream was opened at its end, so the position is the file size. A file that did not open
    // gives 0 here and fails at the read below.
    const std::streamoff size = in ? std::streamoff(in.tellg()) : 0;
    std::vector<char> file(size_t(std::max<std::streamoff>(size, 0)));
    in.seekg(0);
    if (!in.read(file.data(), std::streamsize(file.size())))
        return {"<unreadable file>"};
    Elf64_Ehdr header{};
    if (!readAt(file, 0, header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64)
        return {"<not a 64-bit ELF file>"};

    std::vector<std::string> names;
    for (uint16_t i = 0; i < header.e_shnum; ++i) {
        Elf64_Shdr section{};
        if (!readAt(file, header.e_shoff + uint64_t(i) * header.e_shentsize, section))
            return {"<bad section table>"};
        if (section.sh_type != SHT_DYNSYM || section.sh_entsize == 0)
            continue;
        Elf64_Shdr strings{};
        // For a dynamic symbol section, sh_link is the index of the section that holds its names.
        if (!readAt(file, header.e_shoff + uint64_t(section.sh_link) * header.e_shentsize, strings))
            return {"<bad string table>"};
        for (uint64_t s = 0; s < section.sh_size / section.sh_entsize; ++s) {
            Elf64_Sym symbol{};
            if (!readAt(file, section.sh_offset + s * section.sh_entsize, symbol))
                return {"<bad symbol>"};
            int binding = ELF64_ST_BIND(symbol.st_info);
            // Undefined symbols are imports, and local ones cannot be seen by other modules;
            // neither counts as an export.
            if (symbol.st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK))
                continue;
            if (symbol.st_name >= strings.sh_size || strings.sh_offset + symbol.st_name >= file.size())
                return {"<bad symbol name>"};
            const char* name = file.data() + strings.sh_offset + symbol.st_name;
            // The length is bounded by the end of the file, in case the last name has no
            // terminator.
            names.emplace_back(name, strnlen(name, file.size() - (strings.sh_offset + symbol.st_name)));
        }
    }
    // The table has no useful order; sorting makes it comparable with the alphabetical list in the
    // test.
    std::sort(names.begin(), names.end());
    return names;
}

}

TEST(ComLibraryExportsTest, OnlyTheFourEntryPointsAreVisible)
{
    std::string path = libraryPath();
    ASSERT_EQ(access(path.c_str(), R_OK), 0) << "missing " << path;

    std::vector<std::string> expected = {"DllCanUnloadNow", "DllGetClassObject", "DllRegisterServer",
                                         "DllUnregisterServer"};
    EXPECT_EQ(definedDynamicSymbols(path), expected);

    // The library's process-lifetime singletons (the memory manager) are never destroyed,
    // so it stays mapped after dlclose, as it does in the host.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    ASSERT_NE(library, nullptr) << dlerror();
    auto getClassObject = reinterpret_cast<DllGetClassObjectFunction>(dlsym(library, "DllGetClassObject"));
    auto canUnloadNow = reinterpret_cast<DllCanUnloadNowFunction>(dlsym(library, "DllCanUnloadNow"));
    auto registerServer = reinterpret_cast<DllRegisterServerFunction>(dlsym(library, "DllRegisterServer"));
    auto unregisterServer = reinterpret_cast<DllUnregisterServerFunction>(dlsym(library, "DllUnregisterServer"));
    ASSERT_TRUE(getClassObject && canUnloadNow && registerServer && unregisterServer);
    // The program's own names stay inside.
    EXPECT_EQ(dlsym(library, "_ZN14HandleRegistry8instanceEv"), nullptr);

    EXPECT_EQ(registerServer(), S_OK);
    EXPECT_EQ(unregisterServer(), S_OK);
    EXPECT_EQ(canUnloadNow(), S_OK);
    void* object = nullptr;
    ASSERT_EQ(getClassObject(kestrun_clsid::KestrunApplication, IClassFactory::iid, &object), S_OK);
    auto* factory = static_cast<IClassFactory*>(object);
    void* application = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, IKestrunApplication::iid, &application), S_OK);
    // The application object alone accounts for this answer: the same call returned S_OK before it
    // was created and does so again after both releases.
    EXPECT_EQ(canUnloadNow(), S_FALSE);
    static_cast<IKestrunApplication*>(application)->Release();
    factory->Release();
    EXPECT_EQ(canUnloadNow(), S_OK);
    dlclose(library);
}
