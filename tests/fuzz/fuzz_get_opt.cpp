/*
 * Feeds option declarations and arguments, both cut from the same text, through one parser object.
 * Three fixed options come first, then each line declares or is collected, and the collected
 * arguments are split and walked once the declarations are over.
 */
#include "FuzzSupport.h"

#include "os/sys/GetOpt.h"

#include <cstddef>
#include <cstdint>

// Lines of the input are the arguments. A line starting with '!' declares an option
// instead: long name, short character and argument counts from the line.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    os::String source = fuzz::text(data, size);
    os::GetOpt options;
    os::Vector<os::String> arguments;
    try {
        options.addOption(1, u"root", u'r', 1).addOption(2, u"headless", 0, 0).addOption(3, u"size", u's', 2, 1);
        uint32_t id = 10;
        uint32_t from = 0;
        // The bound is inclusive, so empty input or a trailing newline still yields one last empty
        // argument; from then becomes length + 1 and ends the loop.
        while (from <= source.length()) {
            uint32_t end = source.find(os::Char('\n'), from);
            if (end == os::npos)
                end = source.length();
            os::String line = source.substr(from, end - from);
            from = end + 1;
            if (line.length() >= 3 && *line.charAt(0) == '!') {
                os::Char counts = *line.charAt(1);
                os::Char shortChar = *line.charAt(2);
                // The low three bits give one count, the next three the other: "!a_name" has 'a' =
                // 0x61, hence 1 and 4, with no short character.
                options.addOption(id++, line.substr(3), shortChar == '_' ? 0 : shortChar, counts & 7,
                                  (counts >> 3) & 7);
            } else {
                arguments.push_back(line);
            }
        }
    } catch (const os::GetOpt::OptionsFormatException&) {
    }
    options.splitArguments(arguments);
    try {
        for (os::GetOpt::Iterator it(options); !it.atEnd(); it.next()) {
            const os::String* argument = it.argument();
            for (uint16_t i = 0; i < it.argumentCount(); ++i) {
                if (!argument)
                    __builtin_trap();
                argument[i].length();
            }
        }
    } catch (const os::GetOpt::OptionsFormatException&) {
    }
    return 0;
}
