#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

// Runs a Python peer script (Debian's interpreter, where shapely and pyproj live) on an
// input text and returns what it printed; empty when it could not run.
inline std::string runPythonPeer(const std::string& script, const std::string& input)
{
    static int serial = 0;
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("kestrun-render-peer-" + std::to_string(getpid()) + "-" + std::to_string(serial++));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "peer.py") << script;
    std::ofstream(dir / "input.txt") << input;
    std::string command = "/usr/bin/python3 '" + (dir / "peer.py").string() + "' < '" + (dir / "input.txt").string() + "'";
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t got;
        while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            output.append(buffer, got);
        if (pclose(pipe) != 0)
            output.clear();
    }
    std::filesystem::remove_all(dir);
    return output;
}
