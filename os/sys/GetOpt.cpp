/*
 * Parses in three stages that share the parser's lists. Declaring an option appends a record and
 * maps its names to the record's index; splitting fills the flat argument list; an iterator then
 * walks that list with raw pointers, looks names up in the maps and counts the arguments that
 * follow. Entries that belong to no option are collected as positional on the way, so that list is
 * complete only once the walk reaches its end.
 */
#include "os/sys/GetOpt.h"

namespace os {

namespace {

bool isEndOfOptions(const String& argument)
{
    return argument == u"--";
}

}

GetOpt::OptionsFormatException::OptionsFormatException(const String& message) : m_message(message)
{
}

GetOpt::OptionsFormatException::~OptionsFormatException() = default;

String GetOpt::OptionsFormatException::message() const
{
    return m_message;
}

GetOpt::InvalidOptionException::InvalidOptionException()
    : OptionsFormatException(String(u"Invalid/unrecognized option"))
{
}

GetOpt::DuplicateOptionException::DuplicateOptionException(const String& longName)
    : OptionsFormatException(String::concat(longName, String(u" duplicated")))
{
}

GetOpt::DuplicateOptionException::DuplicateOptionException(Char shortChar)
    : OptionsFormatException(String::concat(String(shortChar), String(u" duplicated")))
{
}

GetOpt::InvalidArgumentException::InvalidArgumentException(const String& argument)
    : OptionsFormatException(String::concat(String(u"invalid parameter "), argument))
{
}

GetOpt::NotEnoughOptionArgumentsException::NotEnoughOptionArgumentsException(const String& option)
    : OptionsFormatException(String::concat(String::concat(String(u"Option "), option),
                                            String(u" requires more arguments")))
{
}

GetOpt::GetOpt() : m_longNames(16), m_shortNames(16)
{
}

bool GetOpt::looksLikeOption(const String& argument)
{
    // The length test comes first, so that charAt(0) here and charAt(1) in seekOption() have a
    // character to read.
    return argument.length() >= 2 && *argument.charAt(0) == '-' && !isEndOfOptions(argument);
}

GetOpt& GetOpt::addOption(uint32_t id, const String& longName, Char shortChar, uint16_t maxArgs,
                          uint16_t requiredArgs)
{
    // All checks come before the first change, so a rejected declaration leaves the records and
    // both maps as they were.
    if (longName.isEmpty() && shortChar == 0)
        throw InvalidOptionException();
    if (!longName.isEmpty() && m_longNames.find(longName))
        throw DuplicateOptionException(longName);
    if (shortChar != 0 && m_shortNames.find(shortChar))
        throw DuplicateOptionException(shortChar);

    OptionRecord record;
    record.id = id;
    record.longName = longName;
    record.shortChar = shortChar;
    record.maxArgs = maxArgs;
    record.minArgs = requiredArgs == 0xFFFF ? maxArgs : requiredArgs;
    // The size before the append is the new record's index. The maps store it, so records must
    // keep their positions.
    uint32_t index = m_options.size();
    m_options.push_back(record);
    if (!longName.isEmpty())
        m_longNames.insert(longName, index);
    if (shortChar != 0)
        m_shortNames.insert(shortChar, index);
    return *this;
}

void GetOpt::splitArguments(const Vector<String>& arguments)
{
    m_arguments.resize(0);
    for (const String& argument : arguments) {
        // "--size=10" becomes "--size" and "10", and "--a=b=c" is cut at the first '=' into "--a"
        // and "b=c". "--size=" stays whole, so its lookup includes the '='.
        uint32_t equals = looksLikeOption(argument) ? argument.find(Char('=')) : npos;
        if (equals == npos || equals + 1 == argument.length()) {
            m_arguments.push_back(argument);
            continue;
        }
        m_arguments.push_back(argument.substr(0, equals));
        m_arguments.push_back(argument.substr(equals + 1));
    }
}

GetOpt::Iterator::Iterator(GetOpt& owner)
    : m_owner(owner), m_current(owner.m_arguments.begin()), m_end(owner.m_arguments.end())
{
    m_owner.m_positional.resize(0);
    seekOption();
}

uint32_t GetOpt::Iterator::optionId() const
{
    // m_option keeps the last index found once the walk has ended, hence the test.
    return atEnd() ? 0 : m_owner.m_options[m_option].id;
}

const String* GetOpt::Iterator::argument() const
{
    if (atEnd() || m_current + 1 == m_end)
        return nullptr;
    return m_current + 1;
}

void GetOpt::Iterator::next()
{
    if (atEnd())
        return;
    // Steps over the option and its counted arguments: for "-r dir file" with one argument it
    // moves 2 entries, to "file".
    m_current += 1 + m_argumentCount;
    // Cleared first because seekOption() sets the count only when it finds an option; at the end
    // it would otherwise stay stale.
    m_argumentCount = 0;
    seekOption();
}

void GetOpt::Iterator::seekOption()
{
    Vector<String>& positional = m_owner.m_positional;
    while (m_current != m_end && !looksLikeOption(*m_current)) {
        if (isEndOfOptions(*m_current)) {
            // The "--" itself is dropped and all that follows is positional, even "-x". This
            // leaves m_current at m_end, which ends the walk.
            for (++m_current; m_current != m_end; ++m_current)
                positional.push_back(*m_current);
            return;
        }
        positional.push_back(*m_current++);
    }
    if (m_current == m_end)
        return;

    const String& written = *m_current;
    const uint32_t* index = nullptr;
    // Two characters mean a short name. Otherwise one or two dashes are stripped, so "--x" looks
    // up the long name "x", not the short one.
    if (written.length() != 2) {
        uint32_t dashes = *written.charAt(1) == '-' ? 2 : 1;
        index = m_owner.m_longNames.find(written.substr(dashes));
    } else {
        index = m_owner.m_shortNames.find(*written.charAt(1));
    }
    if (!index)
        throw InvalidArgumentException(written);
    m_option = *index;

    const OptionRecord& record = m_owner.m_options[m_option];
    uint16_t count = 0;
    const String* argument = m_current + 1;
    // Required arguments may look like options, so "-n -5" gives "-5" to an option that needs one;
    // only "--" or the end of the list stops them.
    while (count < record.minArgs && argument != m_end && !isEndOfOptions(*argument)) {
        ++count;
        ++argument;
    }
    if (count < record.minArgs)
        throw NotEnoughOptionArgumentsException(written);
    // Optional arguments, up to maxArgs in total, also stop at the next entry that looks like an
    // option.
    while (count < record.maxArgs && argument != m_end && !looksLikeOption(*argument) &&
           !isEndOfOptions(*argument)) {
        ++count;
        ++argument;
    }
    m_argumentCount = count;
}

}
