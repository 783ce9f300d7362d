/*
 * Carries the finished text of a script error; badFormat builds it from the word and its
 * arguments.
 */
#include "app/script/ScriptFormatException.h"

namespace script {

os::String ScriptFormatException::message() const
{
    return m_message;
}

ScriptFormatException ScriptFormatException::badFormat(const os::String& word, const os::String& arguments)
{
    return ScriptFormatException(os::String::format(u"Bad format %ls %ls", word, arguments));
}

}
