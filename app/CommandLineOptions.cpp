/*
 * Registers four options with os::GetOpt, then walks the parsed ones and copies each into its
 * member. Everything happens in the constructor, and the members keep their defaults for whatever
 * is not given or comes after a format error.
 */
#include "app/CommandLineOptions.h"

#include "os/sys/GetOpt.h"

namespace {

enum OptionId : uint32_t {
    hideActiveOption,
    startInBackgroundOption,
    suppressMessagesOption,
    languageOption,
};

}

CommandLineOptions::CommandLineOptions(const os::Vector<os::String>& arguments)
{
    os::GetOpt parser;
    try {
        parser.addOption(hideActiveOption, u"HideActive", 0, 0, 0)
            .addOption(startInBackgroundOption, u"StartInBG", 0, 0, 0)
            .addOption(suppressMessagesOption, u"SuppressMessages", 0, 0, 0)
            .addOption(languageOption, u"Language", 0, 1, 1);
        parser.splitArguments(arguments);
        for (os::GetOpt::Iterator it(parser); !it.atEnd(); it.next()) {
            switch (it.optionId()) {
            case hideActiveOption:
                m_hideActive = true;
                break;
            case startInBackgroundOption:
                m_startInBackground = true;
                break;
            case suppressMessagesOption:
                m_suppressMessages = true;
                break;
            case languageOption: {
                uint32_t value = 0;
                const os::String* argument = it.argument();
                // The value is read as hexadecimal without needing a prefix: 407 becomes 0x0407,
                // which is 1031. Text that does not scan leaves noLanguage in place.
                if (argument && it.argumentCount() == 1 && argument->scanf(u"%x", &value) == 1)
                    m_language = uint16_t(value);
                break;
            }
            default:
                break;
            }
        }
        // Reached only when no format error was raised; after one, the first argument stays empty.
        if (!parser.positionalArguments().empty())
            m_firstArgument = parser.positionalArguments()[0];
    } catch (const os::GetOpt::OptionsFormatException&) {
        // A bad command line never stops the start.
    }
}
