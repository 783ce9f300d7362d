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

// What the fields show: each listed field's value and unit in the three unit systems, a
// line each in one text, and the field's id beside it. Both keep their room from one input
// to the next: a list of lines cost three blocks per field.
struct FieldTexts {
    os::String text;
    std::vector<const os::Char*> ids;

    bool operator!=(const FieldTexts& other) const
    {
        if (ids.size() != other.ids.size() || text != other.text)
            return true;
        for (size_t i = 0; i < ids.size(); ++i) {
            if (std::char_traits<os::Char>::compare(ids[i], other.ids[i], std::char_traits<os::Char>::length(ids[i]) + 1) != 0)
                return true;
        }
        return false;
    }

    // The lines, each after its field's id.
    std::vector<std::string> lines() const
    {
        std::vector<std::string> out;
        std::string line;
        for (const char c : utf8(text)) {
            if (c != '\n') {
                line.push_back(c);
                continue;
            }
            const os::Char* id = out.size() < ids.size() ? ids[out.size()] : u"";
            out.push_back(utf8(os::String(id)) + " " + line);
            line.clear();
        }
        return out;
    }
};

void allTexts(FieldTexts& out)
{
    static const os::String bad[] = {os::String(u"nan"), os::String(u"NaN"), os::String(u"inf"), os::String(u"Inf")};
    static const os::String memory(u"memory");
    out.text.setLength(0);
    out.ids.clear();
    os::String value;
    os::String unit;
    for (uint32_t group = 0; group < DataFieldGroup::count; ++group) {
        const DataFieldGroup* fields = dataFieldGroup(group);
        for (uint32_t i = 0; fields && i < fields->size(); ++i) {
            DataField* field = fields->fieldAt(i);
            // Free memory is the machine's, not the settings'.
            if (!field || !field->provider() || memory == field->id())
                continue;
            for (int32_t system = 0; system < 3; ++system) {
                UnitOptions units(true);
                units.distanceUnit = system;
                value.clear();
                unit.clear();
                field->provider()->valueText(value, unit, units);
                for (const os::String& text : bad) {
                    if (value.find(text) != os::npos || unit.find(text) != os::npos)
                        fuzz::fail("a field shows a value that is not a number");
                }
                // Appends grow a text to their exact length: room for half as much again.
                const uint32_t needed = out.text.length() + value.length() + unit.length() + 2;
                if (needed > out.text.capacity())
                    out.text.reserve(std::max(needed, out.text.capacity() / 2 * 3));
                out.text.append(value).append(u' ').append(unit).append(u'\n');
                out.ids.push_back(field->id());
            }
        }
    }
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
        // The texts' room stays from one input to the next.
        static FieldTexts loaded;
        static FieldTexts reloaded;
        startFields();
        allTexts(loaded);
        stopFields();
        startFields();
        allTexts(reloaded);
        if (reloaded != loaded) {
            const std::vector<std::string> before = loaded.lines();
            const std::vector<std::string> after = reloaded.lines();
            for (size_t i = 0; i < std::max(before.size(), after.size()); ++i) {
                std::fprintf(stderr, "before: %s\nafter:  %s\n", i < before.size() ? before[i].c_str() : "-",
                             i < after.size() ? after[i].c_str() : "-");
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
        allTexts(loaded);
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
