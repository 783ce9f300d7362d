#pragma once

// Paths of the developer tools, which run with the device root at "/": a native path is the
// device path with '/' for '\'.

#include "os/core/String.h"
#include "os/text/TextConversion.h"

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace tools {

inline std::string utf8Of(const os::String& text)
{
    std::vector<char> buffer(text.length() * 4 + 1);
    const uint32_t n = os::toUtf8(text, buffer.data(), uint32_t(buffer.size()));
    return std::string(buffer.data(), n > 0 ? n - 1 : 0);
}

// The device path of an existing native path; false with the reason in error.
inline bool devicePathOf(const std::string& native, os::String& out, std::string& error)
{
    std::error_code failed;
    const std::filesystem::path real = std::filesystem::canonical(native, failed);
    if (failed) {
        error = native + ": " + failed.message();
        return false;
    }
    std::string path = real.string();
    for (char& c : path)
        if (c == '/')
            c = '\\';
    os::fromUtf8(out, path.c_str());
    return true;
}

// The native form of a device path, for messages.
inline std::string nativePathOf(const os::String& device)
{
    std::string path = utf8Of(device);
    for (char& c : path)
        if (c == '\\')
            c = '/';
    return path;
}

}  // namespace tools
