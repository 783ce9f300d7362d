#pragma once

#include "ui/settings/Settings.h"
#include "ui/settings/SettingsRegistry.h"

#include "os/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

// The text of the program's settings file under root.
inline std::string settingsFileText(const TempDeviceRoot& root)
{
    return TempDeviceRoot::readFile(root.data("Software/Brask/Kestrun Navigator/settings.001.ini"));
}

// Starts the program's settings again over a settings file of these lines under root.
inline void restartSettingsFile(TempDeviceRoot& root, const std::string& lines)
{
    SettingsRegistry::destroy();
    Settings::destroy();
    const std::string folder = root.data("Software/Brask/Kestrun Navigator/");
    root.makeFolder(folder);
    root.writeFile(folder + "settings.001.ini", lines);
    Settings::initialize();
}

// A start of the program's settings on a fresh device root, with the settings file
// written once, so that a test can read in the file's text what the code stored.
class SettingsFileTest : public ::testing::Test {
protected:
    SettingsFileTest()
    {
        shutDown();
        Settings::initialize();
        Settings::instance().MapFileName.get();
        SettingsRegistry::instance()->store().writeAll();
    }
    ~SettingsFileTest() override { shutDown(); }
    static void shutDown()
    {
        SettingsRegistry::destroy();
        Settings::destroy();
    }
    std::string contents() const { return settingsFileText(root); }
    bool hasLine(const std::string& line) const
    {
        const std::string text = "\n" + contents();
        return text.find("\n" + line + "\r\n") != std::string::npos || text.find("\n" + line + "\n") != std::string::npos;
    }
    uint32_t writes() const { return SettingsRegistry::instance()->store().writeCount(); }
    // The key's stored value as crudini reads it from the file (empty when absent).
    std::string crudini(const std::string& key) const
    {
        const std::string file = root.data("Software/Brask/Kestrun Navigator/settings.001.ini");
        const std::string command = "crudini --get '" + file + "' '' " + key + " 2>/dev/null";
        std::string out;
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char buffer[256];
            for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) != 0;)
                out.append(buffer, n);
            pclose(pipe);
        }
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
            out.pop_back();
        return out;
    }

    TempDeviceRoot root;
};
