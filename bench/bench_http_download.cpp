// HTTP download of 256 MiB from a loopback server in this process: the program's client
// against libcurl in the same process, on the same server in the same run; the shared
// main prints ours / libcurl.

#include "os/net/HttpClient.h"
#include "os/net/HttpRequest.h"
#include "os/net/HttpResponse.h"
#include "os/net/Url.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Both benchmarks compare the bytes they received with this size, so a truncated transfer is
// reported as an error instead of passing for a fast run.
constexpr uint64_t bodyBytes = 256ull << 20;

// Answers every connection with a 256 MiB body of a repeated 1 MiB block, then closes.
class LoopbackServer {
public:
    // The port in address stays 0, so bind lets the kernel choose a free one and getsockname reads
    // it back for url(). The socket already listens before the thread starts, so a client that
    // connects early waits in the backlog.
    LoopbackServer()
        : m_block(1 << 20, 'k')
    {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int on = 1;
        setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        listen(m_fd, 8);
        socklen_t length = sizeof(address);
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }

    ~LoopbackServer()
    {
        // The flag is set before shutdown wakes a blocked accept, so serve() ends whether it is
        // waiting or between connections. The join then keeps the members alive until the thread
        // has stopped using them.
        m_stop = true;
        shutdown(m_fd, SHUT_RDWR);
        close(m_fd);
        m_thread.join();
    }

    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/big"; }

private:
    void serve()
    {
        while (!m_stop) {
            int peer = accept(m_fd, nullptr, nullptr);
            if (peer < 0)
                return;
            std::string request;
            char buffer[4096];
            // The search runs over everything received so far, so a blank line split between two
            // recv calls is still found.
            while (request.find("\r\n\r\n") == std::string::npos) {
                ssize_t got = recv(peer, buffer, sizeof(buffer), 0);
                if (got <= 0)
                    break;
                request.append(buffer, size_t(got));
            }
            std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(bodyBytes) + "\r\n\r\n";
            // MSG_NOSIGNAL turns a client that hangs up early into a failed send; without it
            // SIGPIPE would end the whole benchmark process.
            bool ok = send(peer, head.data(), head.size(), MSG_NOSIGNAL) == ssize_t(head.size());
            for (uint64_t sent = 0; ok && sent < bodyBytes;) {
                ssize_t n = send(peer, m_block.data(), m_block.size(), MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += uint64_t(n);
                // A partial send leaves the block offset; the body is the same byte throughout.
            }
            close(peer);
        }
    }

    std::vector<char> m_block;
    int m_fd = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

LoopbackServer& server()
{
    // Both benchmarks call this before their timing loops, so starting the socket and thread is
    // not timed. The instance is destroyed at process exit, which joins the thread.
    static LoopbackServer instance;
    return instance;
}

// Widening one char at a time is correct only for ASCII text, which is all that url() produces.
os::String wide(const std::string& text)
{
    os::String out;
    for (char c : text)
        out.append(os::Char(c));
    return out;
}

void BM_HttpClientDownload(benchmark::State& state)
{
    os::Url url(wide(server().url()));
    std::vector<char> buffer(64 * 1024);
    for (auto _ : state) {
        // The client is built inside the timed loop, as the curl handle is below, so both sides
        // pay for their setup on each download.
        os::HttpClient client(nullptr, nullptr);
        os::HttpResponse* response = client.get(os::HttpRequest(url, 1));
        if (!response) {
            state.SkipWithError("request failed");
            return;
        }
        uint64_t total = 0;
        for (;;) {
            uint32_t got = response->read(buffer.data(), uint32_t(buffer.size()));
            if (got == 0)
                break;
            total += got;
        }
        // A read of 0 ends the loop above whatever its cause, so only the total tells a complete
        // body from a broken one.
        if (total != bodyBytes) {
            state.SkipWithError("short body");
            return;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations() * bodyBytes));
}

// libcurl treats a result other than size * count as a write error and aborts the transfer, so the
// full amount is reported although the data is only counted.
size_t countBody(char*, size_t size, size_t count, void* total)
{
    *static_cast<uint64_t*>(total) += size * count;
    return size * count;
}

void BM_CurlDownload(benchmark::State& state)
{
    curl_global_init(CURL_GLOBAL_DEFAULT);
    std::string url = server().url();
    for (auto _ : state) {
        CURL* curl = curl_easy_init();
        uint64_t total = 0;
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, countBody);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &total);
        CURLcode result = curl_easy_perform(curl);
        curl_easy_cleanup(curl);
        // Leaving the loop with break rather than return still reaches curl_global_cleanup, which
        // pairs with the init above.
        if (result != CURLE_OK || total != bodyBytes) {
            state.SkipWithError("libcurl download failed");
            break;
        }
    }
    curl_global_cleanup();
    state.SetBytesProcessed(int64_t(state.iterations() * bodyBytes));
}

}

// Real time is used because the server works in another thread and time spent waiting on the
// socket would not show up as CPU time of this one.
BENCHMARK(BM_HttpClientDownload)->Name("HttpDownload/ours")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_CurlDownload)->Name("HttpDownload/libcurl")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
