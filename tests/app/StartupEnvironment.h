#pragma once

#include "app/Application.h"
#include "ui/settings/Settings.h"
#include "ui/settings/SettingsRegistry.h"
#include "os/io/FileSystem.h"
#include "os/TempDeviceRoot.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

// A fresh device root for a start-up, with the built-in skin in the install folder when
// asked for; the settings are dropped with it. The application object must be gone first.
class StartupEnvironment {
public:
    explicit StartupEnvironment(bool withSkin = true)
    {
        if (withSkin)
            installSkin(standardSkinPath());
    }
    ~StartupEnvironment()
    {
        SettingsRegistry::destroy();
        Settings::destroy();
    }

    TempDeviceRoot& root() { return m_root; }

    std::string installFolder() const
    {
        return m_root.native("Applications/Install/" + utf8(os::FileSystem::builtInApplicationId(0)) + "/Install");
    }
    std::string standardSkinPath() const { return installFolder() + "/Kestrun.qs2"; }

    // Copies the skin the build made to the path (native).
    void installSkin(const std::string& target) const
    {
        std::filesystem::create_directories(std::filesystem::path(target).parent_path());
        std::filesystem::copy_file(KESTRUN_BUILT_IN_SKIN, target, std::filesystem::copy_options::overwrite_existing);
    }

    // The whole settings file of the data folder, or empty.
    std::string settingsText() const
    {
        std::ifstream file(m_root.data("Software/Brask/Kestrun Navigator/settings.001.ini"), std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }

private:
    TempDeviceRoot m_root;
};
