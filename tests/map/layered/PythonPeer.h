#pragma once

// The system interpreter as a test peer: its modules come from scripts/setup.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace layertest {

#ifdef KESTRUN_SYSTEM_PYTHON
inline const char* const peerPython = KESTRUN_SYSTEM_PYTHON;
#else
inline const char* const peerPython = "/usr/bin/python3";
#endif

inline bool hasPythonModule(const char* module)
{
    const std::string command = std::string(peerPython) + " -c 'import " + module + "' 2>/dev/null";
    return std::system(command.c_str()) == 0;
}

// Runs the script with the file as its argument; the numbers it prints.
inline std::vector<double> runPython(const std::string& script, const std::string& input)
{
    char path[] = "/tmp/kestrun_python_peer_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return {};
    close(fd);
    std::ofstream(path) << input;
    char scriptPath[] = "/tmp/kestrun_python_peer_py_XXXXXX";
    const int sfd = mkstemp(scriptPath);
    if (sfd < 0)
        return {};
    close(sfd);
    std::ofstream(scriptPath) << script;
    const std::string command = std::string(peerPython) + " " + scriptPath + " " + path;
    std::vector<double> out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        double value = 0;
        while (fscanf(pipe, "%lf", &value) == 1)
            out.push_back(value);
        pclose(pipe);
    }
    std::remove(path);
    std::remove(scriptPath);
    return out;
}

}  // namespace layertest
