// The trip computer's and the gauges' stored texts: the input is the settings file the
// program starts with. Every field is made over it and its texts are taken in each unit
// system; those texts hold no NaN or infinity, and after the fields have written their
// values back and the program has started again over the written file, every field shows
// the same texts. In one input of four a few fixes, also broken ones, then run through the
// fields: the start, the texts and the round trip are the reading this target is for.

#include "FuzzSupport.h"

#include "gps/GpsFix.h"
#include "gps/UnitOptions.h"
#include "os/core/Exception.h"
#include "os/io/FileBlockCache.h"
#include "os/io/FileSystem.h"
#include "os/text/TextConversion.h"
#include "support/Text.h"
#include "screens/DataFields.h"
#include "ui/settings/Settings.h"
#include "ui/settings/SettingsRegistry.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace {

std::string settingsFolderName()
{
    const std::string id = utf8(os::FileSystem::builtInApplicationId(0));
    return "Applications/Data/" + id + "/Data/IsolatedStore/Software/Brask/Kestrun Navigator";
}

void writeSettingsFile(const std::string& folder, const uint8_t* data, size_t size)
{
    const std::string native = fuzz::deviceRoot() + "/" + folder;
    std::filesystem::create_directories(native);
    std::ofstream(native + "/settings.001.ini", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));
    std::string device = "\\" + folder + "\\settings.001.ini";
    for (char& c : device)
        c = c == '/' ? '\\' : c;
    os::FileBlockCache::forgetFile(fuzz::text(reinterpret_cast<const uint8_t*>(device.data()), device.size()));
}

// Every listed field's value and unit in the three unit systems, one line each. The texts
// stay in the program's own strings: turned into UTF-8 line by line for the comparison
// alone, they cost more than the fields' formatting.
std::vector<os::String> allTexts()
{
    static const os::String bad[] = {os::String(u"nan"), os::String(u"NaN"), os::String(u"inf"), os::String(u"Inf")};
    std::vector<os::String> out;
    for (uint32_t group = 0; group < DataFieldGroup::count; ++group) {
        const DataFieldGroup* fields = dataFieldGroup(group);
        for (uint32_t i = 0; fields && i < fields->size(); ++i) {
            DataField* field = fields->fieldAt(i);
            // Free memory is the machine's, not the settings'.
            if (!field || !field->provider() || os::String(field->id()) == u"memory")
                continue;
            const os::String id(field->id());
            for (int32_t system = 0; system < 3; ++system) {
                UnitOptions units(true);
                units.distanceUnit = system;
                os::String value;
                os::String unit;
                field->provider()->valueText(value, unit, units);
                for (const os::String& text : bad) {
                    if (value.find(text) != os::npos || unit.find(text) != os::npos)
                        fuzz::fail("a field shows a value that is not a number");
                }
                os::String line;
                line.reserve(id.length() + value.length() + unit.length() + 2);
                out.push_back(line.append(id).append(u' ').append(value).append(u' ').append(unit));
            }
        }
    }
    return out;
}

void startFields()
{
    Settings::initialize();
    createDataFields(Settings::instance());
}

// As the program ends: the fields put their values in one batch, which the registry's
// last write takes to the file (closing the batch first would write the same file twice).
void stopFields()
{
    SettingsRegistry::instance()->beginBatch();
    destroyDataFields();
    SettingsRegistry::destroy();
    Settings::destroy();
}

TimedGpsFix fixOf(uint32_t flags, float speed, float latitude, float longitude, int32_t second)
{
    TimedGpsFix timed;
    timed.fix.flags = flags;
    timed.fix.speed = speed;
    timed.fix.latitude = latitude;
    timed.fix.longitude = longitude;
    timed.fix.altitude = 500.0f;
    timed.fix.time = os::DateTime(2026, 5, 1, 8, 0, second, 0, true);
    return timed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    static const std::string folder = settingsFolderName();
    // The settings folder alone: the application's data folder stays, as the file layer
    // expects it (made again per input, it cost most of the input's time).
    fuzz::removeDeviceFolder(folder.c_str());
    writeSettingsFile(folder, data, size);
    try {
        startFields();
        const std::vector<os::String> loaded = allTexts();
        stopFields();
        startFields();
        const std::vector<os::String> reloaded = allTexts();
        if (reloaded != loaded) {
            for (size_t i = 0; i < std::max(loaded.size(), reloaded.size()); ++i) {
                std::fprintf(stderr, "before: %s\nafter:  %s\n", i < loaded.size() ? utf8(loaded[i]).c_str() : "-",
                             i < reloaded.size() ? utf8(reloaded[i]).c_str() : "-");
            }
            fuzz::fail("the fields show other texts after their values were written and read again");
        }
        // One input in four also drives: the fixes, then the texts and the last write.
        if (size % 4 != 0) {
            stopFields();
            return 0;
        }
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const float inf = std::numeric_limits<float>::infinity();
        const uint32_t all = GpsFix::TimeValid | GpsFix::PositionValid | GpsFix::SpeedValid | GpsFix::AltitudeValid;
        const TimedGpsFix fixes[] = {
            fixOf(all, 20.0f, 50.0f, 10.0f, 0),   fixOf(all, 20.0f, 50.001f, 10.0f, 10),
            fixOf(all, nan, nan, inf, 20),        fixOf(all, 20.0f, 50.001f, 10.001f, 5),
            fixOf(all, -inf, 50.0f, 10.001f, 30), fixOf(all | GpsFix::Simulated, 90.0f, 50.0f, 10.0f, 40),
        };
        for (const TimedGpsFix& fix : fixes)
            updateDataFields(fix);
        allTexts();
        stopFields();
    } catch (const os::Exception&) {
        if (SettingsRegistry::instance()) {
            if (dataFieldsCreated())
                destroyDataFields();
            SettingsRegistry::destroy();
        }
        Settings::destroy();
    }
    return 0;
}
