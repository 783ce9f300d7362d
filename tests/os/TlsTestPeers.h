#pragma once

// Peers of the TLS tests: certificates made by tls_make_certs.sh, an openssl s_server on a
// free loopback port, and a scripted TCP peer that misbehaves.

#include "support/TempFolder.h"
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace tlstest {

inline bool haveOpenssl()
{
    return std::system("command -v openssl >/dev/null 2>&1") == 0;
}

// A loopback port that nothing listens on right now.
inline uint16_t freePort()
{
    const int handle = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(handle, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(handle, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(handle);
    return ntohs(address.sin_port);
}

// The certificates of one test program, made once in a temporary folder.
class Certificates {
public:
    static const Certificates& instance()
    {
        static Certificates certificates;
        return certificates;
    }
    std::string path(const char* name) const { return m_folder + "/" + name; }
    bool made() const { return m_made; }

private:
    Certificates()
    {
        m_folder = makeTempFolder("/tmp/kestrun-tls-XXXXXX");
        const std::string command = "sh " KESTRUN_SOURCE_DIR "/tests/os/tls_make_certs.sh " + m_folder +
                                    " >" + m_folder + "/make.log 2>&1";
        m_made = haveOpenssl() && std::system(command.c_str()) == 0;
    }
    ~Certificates()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    std::string m_folder;
    bool m_made = false;
};

// openssl s_server on 127.0.0.1, started with the given arguments and stopped (by its
// process id) when the object goes. ready() says whether it accepted its port: the
// server's output comes through a pipe, and the constructor waits for its "ACCEPT" line
// (or its end). log() is everything the server printed, failed attempts included.
class OpensslServer {
public:
    explicit OpensslServer(std::vector<std::string> arguments, const std::string& workFolder = "")
    {
        for (int attempt = 0; attempt < 5 && !m_ready; ++attempt) {
            m_port = freePort();
            start(arguments, workFolder);
            m_ready = waitUntilListening();
            if (!m_ready)
                stop();
        }
    }
    ~OpensslServer() { stop(); }
    OpensslServer(const OpensslServer&) = delete;
    OpensslServer& operator=(const OpensslServer&) = delete;

    bool ready() const { return m_ready; }
    uint16_t port() const { return m_port; }
    std::string log() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_output;
    }

private:
    // A bound for a machine under heavy load; the wait ends as soon as the line comes.
    static constexpr std::chrono::seconds startLimit {60};

    void start(const std::vector<std::string>& arguments, const std::string& workFolder)
    {
        int output[2];
        if (::pipe2(output, O_CLOEXEC) != 0)
            return;
        std::vector<std::string> all = {"openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(m_port)};
        all.insert(all.end(), arguments.begin(), arguments.end());
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_attemptStart = m_output.size();
            m_ended = false;
        }
        // Nothing is allocated between fork and exec: other threads may hold the heap.
        std::vector<char*> argv;
        for (auto& argument : all)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(output[1], 1);
            ::dup2(output[1], 2);
            const int nothing = ::open("/dev/null", O_RDONLY);
            ::dup2(nothing, 0);
            if (!workFolder.empty() && ::chdir(workFolder.c_str()) != 0)
                ::_exit(127);
            ::execvp("openssl", argv.data());
            ::_exit(127);
        }
        ::close(output[1]);
        const int reading = output[0];
        if (m_pid < 0) {
            ::close(reading);
            return;
        }
        m_reader = std::thread([this, reading] { collect(reading); });
    }
    // Copies the server's output until the server ends.
    void collect(int handle)
    {
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(handle, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            std::lock_guard<std::mutex> lock(m_mutex);
            if (got <= 0) {
                m_ended = true;
                m_changed.notify_all();
                break;
            }
            m_output.append(buffer, size_t(got));
            m_changed.notify_all();
        }
        ::close(handle);
    }
    bool waitUntilListening()
    {
        if (m_pid <= 0)
            return false;
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait_for(lock, startLimit, [this] {
            return m_ended || m_output.find("ACCEPT", m_attemptStart) != std::string::npos;
        });
        return m_output.find("ACCEPT", m_attemptStart) != std::string::npos;
    }
    void stop()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
        if (m_reader.joinable())
            m_reader.join();
    }

    uint16_t m_port = 0;
    pid_t m_pid = -1;
    bool m_ready = false;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_output;
    size_t m_attemptStart = 0;
    bool m_ended = false;
    std::thread m_reader;
};

// A TCP peer on a loopback port picked by the system that answers every connection with
// fixed bytes (or nothing), then keeps it open, closes it once the client's first bytes
// came (a clean end of file for the client), or resets it a little later.
class ScriptedPeer {
public:
    enum Ending { keepOpen, closeAfterRequest, resetLater };

    ScriptedPeer(std::string reply, Ending ending)
        : m_reply(std::move(reply))
        , m_ending(ending)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listener, 4);
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~ScriptedPeer()
    {
        m_stop = true;
        m_thread.join();
        for (int handle : m_open)
            ::close(handle);
        ::close(m_listener);
    }
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    uint16_t port() const { return m_port; }
    int accepted() const { return m_accepted; }

private:
    void serve()
    {
        while (!m_stop) {
            pollfd entry {m_listener, POLLIN, 0};
            if (::poll(&entry, 1, 50) <= 0)
                continue;
            const int handle = ::accept(m_listener, nullptr, nullptr);
            if (handle < 0)
                continue;
            ++m_accepted;
            if (!m_reply.empty() && ::send(handle, m_reply.data(), m_reply.size(), MSG_NOSIGNAL) < 0)
                ADD_FAILURE() << "scripted peer could not send";
            if (m_ending == closeAfterRequest) {
                // Unread bytes would turn the close into a reset.
                pollfd request {handle, POLLIN, 0};
                char buffer[4096];
                if (::poll(&request, 1, 2000) > 0 && ::recv(handle, buffer, sizeof buffer, 0) < 0)
                    ADD_FAILURE() << "scripted peer could not read";
            }
            if (m_ending == resetLater) {
                std::this_thread::sleep_for(std::chrono::milliseconds(150));
                linger abort {1, 0};
                ::setsockopt(handle, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
            }
            if (m_ending == keepOpen)
                m_open.push_back(handle);
            else
                ::close(handle);
        }
    }

    std::string m_reply;
    Ending m_ending;
    int m_listener = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_stop {false};
    std::atomic<int> m_accepted {0};
    std::vector<int> m_open;
    std::thread m_thread;
};

}
