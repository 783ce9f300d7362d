#pragma once

// The online HTTP servers (tests/services/online_peer.py) for one test: a working folder
// with the routes the test writes and the log of the requests the peer read.

#include "support/TempFolder.h"
#include "support/PeerProcess.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

class OnlinePeer {
public:
    // With a certificate and its key (files of the host system) the peer speaks HTTPS.
    explicit OnlinePeer(const std::string& certificate = std::string(), const std::string& key = std::string())
        : m_tls(!certificate.empty())
    {
        m_dir = makeTempFolder("/tmp/kestrun-online-XXXXXX");
        setRoutes("{}");
        std::vector<std::string> arguments = {std::string(KESTRUN_SOURCE_DIR) + "/tests/services/online_peer.py", m_dir};
        if (m_tls) {
            arguments.push_back(certificate);
            arguments.push_back(key);
        }
        m_process = test_support::startPeerProcess(arguments, 20000);
    }
    ~OnlinePeer()
    {
        if (m_process.pid > 0) {
            kill(m_process.pid, SIGTERM);
            waitpid(m_process.pid, nullptr, 0);
        }
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
    OnlinePeer(const OnlinePeer&) = delete;
    OnlinePeer& operator=(const OnlinePeer&) = delete;

    bool isRunning() const { return m_process.port != 0; }
    // The server's address; over TLS by the name its certificates carry.
    std::string base() const
    {
        return m_tls ? "https://localhost:" + std::to_string(m_process.port)
                     : "http://127.0.0.1:" + std::to_string(m_process.port);
    }
    const std::string& dir() const { return m_dir; }
    // {"/path": [answer, ...]}: see the peer's description. The log starts empty again.
    void setRoutes(const std::string& json) const
    {
        std::ofstream(m_dir + "/log.jsonl", std::ios::trunc).flush();
        std::ofstream(m_dir + "/routes.tmp") << json;
        std::filesystem::rename(m_dir + "/routes.tmp", m_dir + "/routes.json");
    }
    // The requests logged so far, one JSON object a line.
    std::vector<std::string> log() const
    {
        std::ifstream in(m_dir + "/log.jsonl");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    // A python expression over the logged requests (a list named log) as the peer read
    // them, evaluated by python3; its printed value.
    std::string query(const std::string& expression) const
    {
        const std::string script = m_dir + "/query.py";
        std::ofstream(script) << "import json, sys\nlog = [json.loads(l) for l in open(sys.argv[1])]\nprint(" +
                                     expression + ")\n";
        const std::string command = "python3 '" + script + "' '" + m_dir + "/log.jsonl' 2>&1";
        std::string out;
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char buffer[4096];
            for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) != 0;)
                out.append(buffer, n);
            pclose(pipe);
        }
        while (!out.empty() && out.back() == '\n')
            out.pop_back();
        return out;
    }

    // Several expressions in one run of python3, one printed value each.
    std::vector<std::string> queries(const std::vector<std::string>& expressions) const
    {
        std::string list;
        for (const std::string& expression : expressions)
            list += (list.empty() ? "" : ", ") + ("str(" + expression + ")");
        std::vector<std::string> values;
        std::stringstream lines(query("'\\n'.join([" + list + "])"));
        for (std::string line; std::getline(lines, line);)
            values.push_back(line);
        return values;
    }

private:
    bool m_tls;
    std::string m_dir;
    test_support::PeerProcess m_process;
};
