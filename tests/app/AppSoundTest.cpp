#include "StartupEnvironment.h"

#include "app/AppSound.h"
#include "app/ContentFolders.h"
#include "os/sys/HostBridge.h"
#include "os/sys/SoundDevice.h"
#include "ui/settings/Settings.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace appsoundtest {

// The voices folder of the first content root, as the device sees it and natively.
std::string voicesNative(StartupEnvironment& environment, const std::string& relative)
{
    return environment.root().data("KestrunContent/Voices/" + relative);
}

// The file the pack in use speaks "Left" from, relative to the voices folder; empty
// without a pack.
std::string leftSample(AppSound& sound)
{
    if (!sound.currentVoicePack())
        return std::string();
    const std::string file = utf8(sound.rules().sampleFile(os::String(u"Left")));
    const size_t at = file.find("Voices\\");
    return at == std::string::npos ? file : file.substr(at + 7);
}

TEST(AppSoundTest, ThePackInUseComesFromTheSettingElseTheLanguageElseTheDefaultPack)
{
    struct Case {
        const char* name;
        std::vector<std::string> files;
        std::string setting;  // "<voices>" stands for the voices folder's device path
        int32_t language;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"the language", {"0409~Jan/Left.wav", "0419~Anna/Left.spx"}, "", 1049, "0419~Anna\\Left.spx"},
        {"the primary language", {"0409~Jan/Left.wav", "0419~Anna/Left.spx"}, "", 2073,
         "0419~Anna\\Left.spx"},
        {"a pack name", {"0409~Jan/Left.wav", "0419~Anna/Left.spx"}, "0409~Jan", 1049, "0409~Jan\\Left.wav"},
        {"a pack folder", {"0409~Jan/Left.wav", "0419~Anna/Left.spx"}, "<voices>\\0409~Jan", 1049,
         "0409~Jan\\Left.wav"},
        {"a setting that names nothing", {"0409~Jan/Left.wav", "0419~Anna/Left.spx"}, "Gone", 1049,
         "0419~Anna\\Left.spx"},
        {"the default pack", {"Left.wav", "Right.wav"}, "", 1049, "Left.wav"},
        {"one loose file is no pack", {"Left.wav"}, "", 1049, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartupEnvironment environment(false);
        os::HostBridge host;
        os::HostBridge::install(&host);
        {
            os::SoundDevice device;
            for (const std::string& file : c.files)
                environment.root().writeFile(voicesNative(environment, file));
            Settings& settings = Settings::instance();
            std::string setting = c.setting;
            const size_t mark = setting.find("<voices>");
            if (mark != std::string::npos) {
                os::List<os::String> voices;
                ContentFolders::voicesCandidates(voices);
                ASSERT_FALSE(voices.empty());
                setting.replace(mark, 8, utf8(*voices.begin()));
            }
            settings.VoicePack.set(wide(setting));
            settings.SystemLanguage.set(c.language);
            AppSound sound(settings, device, [] {});
            sound.reloadVoicePacks();
            EXPECT_EQ(leftSample(sound), c.expected);
        }
        os::HostBridge::install(nullptr);
    }
}

}  // namespace appsoundtest
