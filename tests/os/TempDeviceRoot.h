#pragma once

#include "support/TempFolder.h"
#include "os/io/DeviceRoot.h"
#include "os/io/FileSystem.h"
#include "os/core/String.h"
#include "os/text/TextConversion.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

// A fresh device root in a temporary folder, laid out with the data folder of the first
// built-in application id and set as the device root while the object lives.
class TempDeviceRoot {
public:
    TempDeviceRoot()
    {
        m_root = std::filesystem::canonical(makeTempFolder("/tmp/kestrun-root-XXXXXX")).string();
        m_dataFolder = "Applications/Data/" + utf8(os::FileSystem::builtInApplicationId(0)) +
                       "/Data/IsolatedStore";
        std::filesystem::create_directories(native(m_dataFolder));
        EXPECT_TRUE(os::setDeviceRoot(m_root));
    }
    ~TempDeviceRoot()
    {
        os::setDeviceRoot(std::string());
        os::setInstallFolderNative(std::string());
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }
    TempDeviceRoot(const TempDeviceRoot&) = delete;
    TempDeviceRoot& operator=(const TempDeviceRoot&) = delete;

    const std::string& root() const { return m_root; }
    // The native path of a path relative to the root, and of one inside the data folder.
    std::string native(const std::string& relative) const { return m_root + "/" + relative; }
    std::string data(const std::string& relative) const { return native(m_dataFolder + "/" + relative); }

    void makeFolder(const std::string& nativePath) const
    {
        std::filesystem::create_directories(nativePath);
    }
    void writeFile(const std::string& nativePath, const std::string& contents = "x") const
    {
        std::filesystem::create_directories(std::filesystem::path(nativePath).parent_path());
        std::ofstream(nativePath, std::ios::binary) << contents;
    }
    static std::string readFile(const std::string& nativePath)
    {
        std::ifstream in(nativePath, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    std::string m_root;
    std::string m_dataFolder;
};
