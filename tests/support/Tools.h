#pragma once

// Running the outside tools that make and check test fixtures.

#include <cstdlib>
#include <string>

// Whether the shell finds the tool.
inline bool onPath(const char* tool)
{
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// The shell command's wait status.
inline int run(const std::string& command)
{
    return std::system(command.c_str());
}

// The text in single quotes for the shell (the text holds no single quote).
inline std::string quote(const std::string& text)
{
    return "'" + text + "'";
}
