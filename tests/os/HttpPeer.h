#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A scripted HTTP server on 127.0.0.1 (tests/os/http_peer.py) for one test: started by the
// constructor, ended by the destructor. The script is the JSON the peer takes.
class HttpPeer {
public:
    explicit HttpPeer(const std::string& scriptJson);
    ~HttpPeer();
    HttpPeer(const HttpPeer&) = delete;
    HttpPeer& operator=(const HttpPeer&) = delete;

    bool isRunning() const { return m_port != 0; }
    uint16_t port() const { return m_port; }
    std::string url(const std::string& path) const;
    // Waits (bounded) for the peer to finish and returns the requests it read, byte for byte.
    std::vector<std::string> requests();

private:
    void finish();

    std::string m_dir;
    int m_pid = -1;
    uint16_t m_port = 0;
};

// A JSON string literal of raw bytes (each byte one character).
std::string jsonText(const std::string& bytes);
