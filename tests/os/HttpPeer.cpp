/*
 * Runs a scripted HTTP server as a child process and collects the requests found in its log. The
 * constructor writes the script into a fresh temporary directory and starts the peer on it.
 * Reading the requests first waits for the process to end, and so does the destructor before it
 * removes the directory.
 */
#include "HttpPeer.h"

#include "support/PeerProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

// Guards against a hung peer only: a peer that fails closes its pipe or exits at once, and
// a busy machine may take many seconds to start Python.
constexpr int peerStartMs = 120000;
constexpr int peerFinishMs = 120000;

// Reads one JSON string literal from the start of text; the bytes of its characters.
std::string decodeJsonText(const std::string& text)
{
    std::string out;
    size_t i = text.find('"');
    if (i == std::string::npos)
        return out;
    for (++i; i < text.size() && text[i] != '"'; ++i) {
        char c = text[i];
        if (c != '\\') {
            out += c;
            continue;
        }
        char e = text[++i];
        switch (e) {
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'u': {
            unsigned value = unsigned(std::stoul(text.substr(i + 1, 4), nullptr, 16));
            out += char(value & 0xFF);
            i += 4;
            break;
        }
        default: out += e; break;
        }
    }
    return out;
}

}

std::string jsonText(const std::string& bytes)
{
    std::string out = "\"";
    for (unsigned char c : bytes) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char escape[8];
            snprintf(escape, sizeof(escape), "\\u%04x", c);
            out += escape;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

HttpPeer::HttpPeer(const std::string& scriptJson)
{
    char pattern[] = "/tmp/kestrun-http-peer-XXXXXX";
    // On failure m_dir stays empty and m_port stays 0, so isRunning() is false and the destructor
    // removes nothing.
    if (!mkdtemp(pattern))
        return;
    m_dir = pattern;
    std::string scriptPath = m_dir + "/script.json";
    std::string logPath = m_dir + "/requests.log";
    // The temporary stream closes at the end of this statement, so the script is written out
    // before the peer starts.
    std::ofstream(scriptPath) << scriptJson;
    std::string program = std::string(KESTRUN_SOURCE_DIR) + "/tests/os/http_peer.py";
    test_support::PeerProcess peer = test_support::startPeerProcess({program, scriptPath, logPath}, peerStartMs);
    if (peer.pid < 0)
        return;
    m_pid = peer.pid;
    m_port = peer.port;
}

HttpPeer::~HttpPeer()
{
    finish();
    if (!m_dir.empty()) {
        unlink((m_dir + "/script.json").c_str());
        unlink((m_dir + "/requests.log").c_str());
        rmdir(m_dir.c_str());
    }
}

std::string HttpPeer::url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

void HttpPeer::finish()
{
    // Also ends a second call, since m_pid is -1 once the child is reaped; the destructor can thus
    // follow requests().
    if (m_pid <= 0)
        return;
    // Polls every 20 ms, at most 6000 times, so a hung peer cannot block the test forever.
    for (int waited = 0; waited < peerFinishMs; waited += 20) {
        if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
            m_pid = -1;
            return;
        }
        usleep(20000);
    }
    kill(m_pid, SIGKILL);
    // Reaps the killed child, which would otherwise stay as a zombie.
    waitpid(m_pid, nullptr, 0);
    m_pid = -1;
}

std::vector<std::string> HttpPeer::requests()
{
    finish();
    std::vector<std::string> result;
    std::ifstream log(m_dir + "/requests.log");
    std::string line;
    while (std::getline(log, line))
        result.push_back(decodeJsonText(line));
    return result;
}
