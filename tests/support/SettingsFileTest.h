#pragma once

#include "ui/settings/Settings.h"
#include "ui/settings/SettingsRegistry.h"

#include "os/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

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
    std::string contents() const
    {
        return TempDeviceRoot::readFile(root.data("Software/Brask/Kestrun Navigator/settings.001.ini"));
    }
    bool hasLine(const std::string& line) const
    {
        const std::string text = "\n" + contents();
        return text.find("\n" + line + "\r\n") != std::string::npos || text.find("\n" + line + "\n") != std::string::npos;
    }
    uint32_t writes() const { return SettingsRegistry::instance()->store().writeCount(); }

    TempDeviceRoot root;
};
