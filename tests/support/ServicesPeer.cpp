/*
 * Runs a Python server as a child process for one test and learns what it did from a log file.
 * Construction makes the certificates if need be, writes the script to a temporary folder and
 * starts the peer; when one of these steps fails the port stays 0. The log is read afresh at each
 * query, so the queries see what the peer has written by then. Destruction ends the process before
 * it removes the folder.
 */
#include "support/ServicesPeer.h"

#include "support/PeerProcess.h"
#include "support/TimeScale.h"

#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

// Bounds against a hung peer only: a busy machine may take many seconds to start Python,
// and sanitizers slow the client down (the wait and the peer's lifetime are scaled).
constexpr int servicesPeerStartMs = 120000;
constexpr uint32_t servicesPeerWaitMs = 20000;

std::string makeCertificates()
{
    // An array and not a pointer to a literal, since mkdtemp writes the chosen name over the X's.
    char pattern[] = "/tmp/kestrun-services-certs-XXXXXX";
    if (!mkdtemp(pattern))
        return std::string();
    const std::string folder = pattern;
    const std::string command = "sh '" + std::string(KESTRUN_SOURCE_DIR) + "/tests/os/tls_make_certs.sh' '" + folder +
                                "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0)
        return std::string();
    return folder;
}

bool containsAll(const std::string& line, const std::vector<std::string>& fragments)
{
    // An empty list of fragments matches every line.
    for (const std::string& fragment : fragments) {
        if (line.find(fragment) == std::string::npos)
            return false;
    }
    return true;
}

}

const std::string& ServicesPeer::certificateFolder()
{
    // Made at the first call and kept for the process, a failure included: if the result is empty,
    // no later peer starts either.
    static const std::string folder = makeCertificates();
    return folder;
}

std::string ServicesPeer::certificate(const std::string& name)
{
    return certificateFolder().empty() ? std::string() : certificateFolder() + "/" + name;
}

ServicesPeer::ServicesPeer(const std::string& scriptJson)
{
    start(scriptJson, Options());
}

ServicesPeer::ServicesPeer(const std::string& scriptJson, const Options& options)
{
    start(scriptJson, options);
}

void ServicesPeer::start(const std::string& scriptJson, const Options& options)
{
    // Each early return leaves m_pid at -1 and m_port at 0, which isRunning reports as false.
    if (certificateFolder().empty())
        return;
    char pattern[] = "/tmp/kestrun-services-peer-XXXXXX";
    if (!mkdtemp(pattern))
        return;
    m_dir = pattern;
    // The temporary stream closes at the end of the statement, so the script is complete on disk
    // before the peer starts.
    std::ofstream(m_dir + "/script.json") << scriptJson;
    std::ofstream(m_dir + "/log.jsonl");
    // The lifetime grows with the time scale: 60 seconds at a scale of 3 become 180.
    std::vector<std::string> arguments = {std::string(KESTRUN_SOURCE_DIR) + "/tests/services/services_peer.py",
                                          "--cert", certificate(options.certificate),
                                          "--key", certificate("server.key"),
                                          "--log", m_dir + "/log.jsonl",
                                          "--script", m_dir + "/script.json",
                                          "--lifetime", std::to_string(options.lifetimeSeconds * test_support::timeScale())};
    if (!options.tlsMax.empty()) {
        arguments.push_back("--tls-max");
        arguments.push_back(options.tlsMax);
    }
    for (const std::string& plugin : options.plugins) {
        arguments.push_back("--plugin");
        arguments.push_back(plugin);
    }
    test_support::PeerProcess peer = test_support::startPeerProcess(arguments, servicesPeerStartMs);
    if (peer.pid < 0)
        return;
    m_pid = peer.pid;
    m_port = peer.port;
}

ServicesPeer::~ServicesPeer()
{
    stop();
    if (!m_dir.empty()) {
        // With an error code, a folder that cannot be removed does not make the destructor throw.
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
}

void ServicesPeer::stop()
{
    // Makes a second call harmless, such as the destructor's after a test has called stop itself.
    if (m_pid <= 0)
        return;
    kill(m_pid, SIGTERM);
    // Waits until the peer is gone, so it writes no more to the log and leaves no zombie process.
    waitpid(m_pid, nullptr, 0);
    m_pid = -1;
}

std::vector<std::string> ServicesPeer::log() const
{
    std::vector<std::string> result;
    std::ifstream file(m_dir + "/log.jsonl");
    std::string line;
    // The peer may be writing its last line: a line counts once its end has come.
    while (std::getline(file, line) && !file.eof())
        result.push_back(line);
    return result;
}

std::vector<std::string> ServicesPeer::lines(const std::vector<std::string>& fragments) const
{
    std::vector<std::string> result;
    for (const std::string& line : log()) {
        if (containsAll(line, fragments))
            result.push_back(line);
    }
    return result;
}

bool ServicesPeer::waitFor(const std::vector<std::string>& fragments, size_t count) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(test_support::scaledMs(servicesPeerWaitMs));
    while (std::chrono::steady_clock::now() < deadline) {
        // Counts over the whole log, lines from before the call included: to wait for a second
        // matching event, pass a count of 2.
        if (lines(fragments).size() >= count)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

std::string ServicesPeer::field(const std::string& line, const std::string& name)
{
    // The key must be followed by a colon and one space. In {"dir": "in", "size": 12} the field
    // dir gives in and size gives 12.
    const std::string key = "\"" + name + "\": ";
    size_t at = line.find(key);
    // A missing field and an empty text both give an empty string.
    if (at == std::string::npos)
        return std::string();
    at += key.size();
    if (at < line.size() && line[at] == '"') {
        size_t end = line.find('"', at + 1);
        return line.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
    }
    // A value without quotes, such as a number, runs to the next comma or closing brace.
    size_t end = line.find_first_of(",}", at);
    return line.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

std::string ServicesPeer::hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // The bytes must be unsigned: as a negative char, a byte from 0x80 up would give a negative
    // index. The byte 0xA7 becomes "a7".
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}
