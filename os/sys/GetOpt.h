#pragma once

#include "os/core/Exception.h"
#include "os/core/HashMap.h"
#include "os/core/Relocatable.h"
#include "os/core/String.h"
#include "os/core/Types.h"
#include "os/core/Vector.h"

#include <cstdint>
#include <type_traits>

namespace os {

// One declared option of a GetOpt (GetOpt::OptionRecord).
struct GetOptOptionRecord {
    // The caller's id, handed back when the option is met.
    uint32_t id = 0;
    // The name without dashes; may be empty.
    String longName;
    // The one-letter name; 0 when there is none.
    uint16_t shortChar = 0;
    // The most arguments the option takes, and how many of them are required.
    uint16_t maxArgs = 0;
    uint16_t minArgs = 0;
};

template <>
struct IsRelocatable<GetOptOptionRecord> : std::true_type {};

// Turns a list of argument strings into the declared options met, each with its
// arguments, and the positional arguments. Declare the options, split the raw
// arguments, then walk them with an Iterator:
//
//     GetOpt options;
//     options.addOption(1, u"root", u'r', 1).addOption(2, u"headless", 0, 0);
//     options.splitArguments(arguments);
//     for (GetOpt::Iterator it(options); !it.atEnd(); it.next())
//         act on it.optionId() with it.argumentCount() arguments from it.argument();
//     then read options.positionalArguments().
//
// An argument looks like an option when it has at least 2 characters, begins with '-'
// and is not "--"; "--" ends the options and a lone "-" is positional. "-name" and
// "--name" are the same long option, "-x" is always the short option x. Every problem is
// thrown as one of the exceptions below.
class GetOpt {
public:
    using OptionRecord = GetOptOptionRecord;

    // Base of the option parser's errors; carries its message.
    class OptionsFormatException : public FormatException {
    public:
        explicit OptionsFormatException(const String& message);
        ~OptionsFormatException() override;
        String message() const override;

    private:
        String m_message;
    };

    // A declaration with neither a long name nor a short character.
    class InvalidOptionException : public OptionsFormatException {
    public:
        InvalidOptionException();
    };

    // A long name or short character declared before.
    class DuplicateOptionException : public OptionsFormatException {
    public:
        explicit DuplicateOptionException(const String& longName);
        explicit DuplicateOptionException(Char shortChar);
    };

    // An argument that looks like an option but names no declared one.
    class InvalidArgumentException : public OptionsFormatException {
    public:
        explicit InvalidArgumentException(const String& argument);
    };

    // Fewer arguments than required follow an option.
    class NotEnoughOptionArgumentsException : public OptionsFormatException {
    public:
        explicit NotEnoughOptionArgumentsException(const String& option);
    };

    // The position of a walk over the split arguments. Constructing it and next() may
    // throw; the walk then stays at the offending argument. The parser's argument list
    // must not change while an iterator is in use.
    class Iterator {
    public:
        // Clears the positional list and moves to the first option.
        explicit Iterator(GetOpt& owner);

        bool atEnd() const { return m_current == m_end; }
        // The id of the current option's record; 0 at the end.
        uint32_t optionId() const;
        // The first entry after the current option, or null when the option is the last
        // entry of the list.
        const String* argument() const;
        // How many of the entries after the option are its arguments.
        uint16_t argumentCount() const { return m_argumentCount; }
        // Moves past the option and its arguments to the next option.
        void next();

    private:
        void seekOption();

        GetOpt& m_owner;
        const String* m_current;
        const String* m_end;
        uint32_t m_option = 0;
        uint16_t m_argumentCount = 0;
    };

    GetOpt();
    GetOpt(const GetOpt&) = delete;
    GetOpt& operator=(const GetOpt&) = delete;

    // Declares an option; requiredArgs 0xFFFF means all maxArgs are required. Returns
    // the parser so that declarations chain.
    GetOpt& addOption(uint32_t id, const String& longName, Char shortChar, uint16_t maxArgs,
                      uint16_t requiredArgs = 0xFFFF);

    // Fills the argument list from the raw arguments: an argument that looks like an
    // option and holds an '=' before its last character becomes two entries, the text
    // before the first '=' and the text after it.
    void splitArguments(const Vector<String>& arguments);

    const Vector<OptionRecord>& options() const { return m_options; }
    const Vector<String>& arguments() const { return m_arguments; }
    // The positional arguments met by the last walk, in their order.
    const Vector<String>& positionalArguments() const { return m_positional; }

    static bool looksLikeOption(const String& argument);

private:
    Vector<OptionRecord> m_options;
    Vector<String> m_arguments;
    HashMap<String, uint32_t> m_longNames;
    HashMap<Char, uint32_t> m_shortNames;
    Vector<String> m_positional;
};

}
