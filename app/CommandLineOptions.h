#pragma once

#include "os/core/String.h"
#include "os/core/Vector.h"

#include <cstdint>

// The application's own command line: the options HideActive, StartInBG, SuppressMessages
// and Language (hexadecimal language id), and the first free argument (a map path).
// Malformed options end the parsing quietly; what was read until then stays.
class CommandLineOptions {
public:
    static constexpr uint16_t noLanguage = 0xFFFF;

    explicit CommandLineOptions(const os::Vector<os::String>& arguments);

    bool hideActive() const { return m_hideActive; }
    bool startInBackground() const { return m_startInBackground; }
    bool suppressMessages() const { return m_suppressMessages; }
    const os::String& firstArgument() const { return m_firstArgument; }
    uint16_t language() const { return m_language; }
    void setLanguage(uint16_t language) { m_language = language; }

private:
    bool m_hideActive = false;
    bool m_startInBackground = false;
    bool m_suppressMessages = false;
    os::String m_firstArgument;
    uint16_t m_language = noLanguage;
};
