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
// asked for and an English licence text; the settings are dropped with it. The application
// object must be gone first.
class StartupEnvironment {
public:
    // How the first start's dialogs stand: to be shown (a fresh root), or answered in an
    // earlier run (a language stored, the licence accepted, the safety warning turned off).
    enum class FirstStart { ToBeShown, AnsweredBefore };

    explicit StartupEnvironment(bool withSkin = true, FirstStart firstStart = FirstStart::ToBeShown)
    {
        if (withSkin)
            installSkin(standardSkinPath());
        writeInstalled("License Agreement (en).txt", "The test licence.\n");
        if (firstStart == FirstStart::AnsweredBefore)
            writeSettings("SystemLanguage = 1033\r\nShowLicense = 0\r\nShowSafetyWarning = 0\r\n");
    }
    explicit StartupEnvironment(FirstStart firstStart)
        : StartupEnvironment(true, firstStart)
    {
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

    // Writes a file of the install folder.
    void writeInstalled(const std::string& name, const std::string& contents) const
    {
        std::filesystem::create_directories(installFolder());
        std::ofstream(installFolder() + "/" + name, std::ios::binary) << contents;
    }

    // Copies the skin the build made to the path (native).
    void installSkin(const std::string& target) const
    {
        std::filesystem::create_directories(std::filesystem::path(target).parent_path());
        std::filesystem::copy_file(KESTRUN_BUILT_IN_SKIN, target, std::filesystem::copy_options::overwrite_existing);
    }

    // Replaces the settings file of the data folder.
    void writeSettings(const std::string& contents) const
    {
        const std::string path = m_root.data("Software/Brask/Kestrun Navigator/settings.001.ini");
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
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
