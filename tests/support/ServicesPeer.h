#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The services test server (tests/services/services_peer.py) on 127.0.0.1 for one test:
// started by the constructor with a certificate of the throwaway CA that
// tests/os/tls_make_certs.sh makes once per process, ended by the destructor. The script
// is the JSON the peer takes; its log holds one JSON line per frame and event.
class ServicesPeer {
public:
    struct Options {
        // A certificate file of tls_make_certs.sh (all share server.key).
        std::string certificate = "good.crt";
        // "1.0": the peer offers TLS 1.0 only.
        std::string tlsMax;
        // The peer ends itself after this long.
        int lifetimeSeconds = 60;
        std::vector<std::string> plugins;
    };

    explicit ServicesPeer(const std::string& scriptJson = "{}");
    ServicesPeer(const std::string& scriptJson, const Options& options);
    ~ServicesPeer();
    ServicesPeer(const ServicesPeer&) = delete;
    ServicesPeer& operator=(const ServicesPeer&) = delete;

    bool isRunning() const { return m_port != 0; }
    uint16_t port() const { return m_port; }

    // The folder of the certificates, and one file in it; empty when they could not be made.
    static const std::string& certificateFolder();
    static std::string certificate(const std::string& name);

    // The log lines so far.
    std::vector<std::string> log() const;
    // The log lines that contain every fragment (texts of the JSON, such as "\"dir\": \"in\"").
    std::vector<std::string> lines(const std::vector<std::string>& fragments) const;
    // Waits, bounded, until at least count lines contain every fragment; false when they
    // did not come.
    bool waitFor(const std::vector<std::string>& fragments, size_t count = 1) const;
    // Ends the peer now.
    void stop();

    // Parts of one line of the log.
    static std::string field(const std::string& line, const std::string& name);
    static std::string hex(const std::string& bytes);

private:
    void start(const std::string& scriptJson, const Options& options);

    std::string m_dir;
    int m_pid = -1;
    uint16_t m_port = 0;
};
