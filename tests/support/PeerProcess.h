#pragma once

// Starts a test peer: a python3 program that binds a loopback port and prints it on its first
// line. Shared by the test servers' wrappers.

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

struct PeerProcess {
    pid_t pid = -1;
    uint16_t port = 0;
};

// Runs `python3 ARGUMENTS...` with its standard output on a pipe and waits up to startMs for
// the port line. pid is -1 when nothing started, port 0 when no port was printed.
inline PeerProcess startPeerProcess(std::vector<std::string> arguments, int startMs)
{
    PeerProcess peer;
    // Closed on exec, so that no other peer started meanwhile keeps the write end open.
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return peer;
    arguments.insert(arguments.begin(), "python3");
    // Nothing is allocated between fork and exec: another thread may hold the heap's lock,
    // and the child would wait for it for ever.
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        execvp("python3", argv.data());
        _exit(127);
    }
    close(out[1]);
    peer.pid = pid;
    std::string line;
    pollfd entry {out[0], POLLIN, 0};
    while (line.find('\n') == std::string::npos && poll(&entry, 1, startMs) > 0) {
        char buffer[64];
        ssize_t got = read(out[0], buffer, sizeof(buffer));
        if (got <= 0)
            break;
        line.append(buffer, size_t(got));
    }
    close(out[0]);
    int port = atoi(line.c_str());
    if (port > 0 && port < 65536)
        peer.port = uint16_t(port);
    return peer;
}

} // namespace test_support
