#pragma once

#include "os/core/Exception.h"
#include "os/core/String.h"

namespace script {

// Every error of a script's text or arguments, at load or at run time.
class ScriptFormatException : public os::FormatException {
public:
    explicit ScriptFormatException(const os::String& message) : m_message(message) {}
    os::String message() const override;

    // "Bad format WORD ARGUMENTS".
    static ScriptFormatException badFormat(const os::String& word, const os::String& arguments);

private:
    os::String m_message;
};

}
