// The services session over TLS against the services test server on loopback: the round
// trip of a 64-byte channel-6 packet that the server echoes, and a connect with its
// handshake. Peers: a python3 ssl client doing the same framed exchange, and
// openssl s_time -new against the same server.

#include "os/net/HostAddress.h"
#include "os/net/Socket.h"
#include "os/net/SocketStreams.h"
#include "os/net/TlsCertificates.h"
#include "os/net/TlsSocket.h"
#include "support/ServicesPeer.h"
#include "services/session/WakeableTlsSocket.h"
#include "support/SessionDoubles.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace {

// Times packet echoes and new connections, giving each benchmark function its own server and
// skipping with an error when that is not running. Our round trip starts a session first, then
// sends one packet per iteration and waits for its echo. Our connect case times only the connect
// call. The two peers are shell commands: their printed output is captured through a pipe, parsed
// for seconds and reported as manual time per operation.
constexpr int pythonRoundTrips = 200;

// The services test server of one run, alive for all of it.
class BenchPeer : public ServicesPeer {
public:
    BenchPeer()
        : ServicesPeer("{}", options())
    {
    }

private:
    // Static because it runs while the base class is being constructed, before the BenchPeer
    // object exists.
    static Options options()
    {
        Options options;
        options.lifetimeSeconds = 600;
        return options;
    }
};

// The caller receives the heap-made socket: BM_ConnectOurs deletes it, while the round trip hands
// it to SocketStreams and does not delete it itself.
os::TlsSocket* benchSocket(uint16_t port)
{
    auto* chain = new os::TlsCaChain;
    chain->addFile(ServicesPeer::certificate("ca.crt").c_str());
    return new session::WakeableTlsSocket(new os::HostAddress(u"localhost", port), nullptr, chain);
}

// Collects standard output only, and returns an empty string if the command cannot be started.
std::string commandOutput(const std::string& command)
{
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        // fgets returns at most 255 characters a call; appending joins longer lines again.
        while (fgets(buffer, sizeof buffer, pipe))
            out += buffer;
        pclose(pipe);
    }
    return out;
}

void BM_SessionRoundTripOurs(benchmark::State& state)
{
    BenchPeer peer;
    if (!peer.isRunning()) {
        state.SkipWithError("no services test server");
        return;
    }
    sessiontest::PumpedPort port;
    os::SocketStreams streams(benchSocket(peer.port()), nullptr);
    sessiontest::TestSession session(&streams, 0, port);
    sessiontest::RecordingHandler handler;
    sessiontest::QueueProducer producer;
    sessiontest::RecordingListener listener;
    session.setChannelHandler(&handler, 6);
    // Producer and handler share channel 6, so the echo of a queued packet comes back to this
    // handler.
    session.setChannelProducer(&producer, 6);
    session.addListener(&listener);
    // Waiting here keeps connecting and session start out of the timed loop.
    if (!port.pumpUntil([&] { return listener.count("started") > 0; })) {
        state.SkipWithError("no session");
        return;
    }
    const std::string payload(64, 'x');
    size_t echoes = 0;
    for (auto _ : state) {
        producer.queue(payload);
        // The packet is queued before the wake, so there is something to send when the session
        // reacts.
        session.wake();
        // The argument is the running total of echoes, 1, then 2, and so on, not one per
        // iteration.
        handler.waitFor(++echoes);
    }
    // Listener, producer and handler are declared after the session and so destroyed before it;
    // detaching and stopping happen while they still exist.
    session.removeListener(&listener);
    session.stop();
}

void BM_SessionRoundTripPython(benchmark::State& state)
{
    BenchPeer peer;
    if (!peer.isRunning()) {
        state.SkipWithError("no services test server");
        return;
    }
    const std::string command = "python3 '" + std::string(KESTRUN_SOURCE_DIR) + "/tests/services/services_client.py' " +
                                std::to_string(peer.port()) + " '" + ServicesPeer::certificate("ca.crt") + "' " +
                                std::to_string(pythonRoundTrips) + " 64";
    for (auto _ : state) {
        const double seconds = std::atof(commandOutput(command).c_str());
        // The client's own figure is used rather than a clock around the command: 0.02 s for 200
        // trips is 100 microseconds each.
        state.SetIterationTime(seconds / pythonRoundTrips);
    }
}

void BM_ConnectOurs(benchmark::State& state)
{
    BenchPeer peer;
    if (!peer.isRunning()) {
        state.SkipWithError("no services test server");
        return;
    }
    for (auto _ : state) {
        os::TlsSocket* socket = benchSocket(peer.port());
        const auto start = std::chrono::steady_clock::now();
        const bool connected = socket->connect(nullptr);
        // Loading the CA file, creating the socket and deleting it all fall outside this span.
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        // Deleted before the result is checked, so a failed connect also frees it.
        delete socket;
        if (!connected) {
            state.SkipWithError("connect failed");
            return;
        }
    }
}

void BM_ConnectOpensslSTime(benchmark::State& state)
{
    BenchPeer peer;
    if (!peer.isRunning()) {
        state.SkipWithError("no services test server");
        return;
    }
    const std::string command = "openssl s_time -connect 127.0.0.1:" + std::to_string(peer.port()) +
                                " -new -time 3 -CAfile '" + ServicesPeer::certificate("ca.crt") + "' 2>/dev/null";
    for (auto _ : state) {
        // "N connections in T.TTs; ..." of the -new run.
        const std::string out = commandOutput(command);
        unsigned connections = 0;
        double seconds = 0;
        const size_t at = out.find(" connections in ");
        // Steps back to the start of the matching line. If there is no newline before it, the line
        // starts at offset 0.
        const size_t begin = out.rfind('\n', at);
        if (at == std::string::npos
            || std::sscanf(out.c_str() + (begin == std::string::npos ? 0 : begin + 1), "%u connections in %lfs",
                           &connections, &seconds) != 2
            || connections == 0) {
            state.SkipWithError("openssl s_time gave no count");
            return;
        }
        // For example, 900 connections in 1.5 s give about 1.67 ms each.
        state.SetIterationTime(seconds / connections);
    }
}

}

// Wall time, because this thread mostly waits for the echo and CPU time would miss that.
BENCHMARK(BM_SessionRoundTripOurs)->Name("SessionRoundTrip/ours")->UseRealTime()->Unit(benchmark::kMicrosecond)->Iterations(200);
BENCHMARK(BM_SessionRoundTripPython)->Name("SessionRoundTrip/python_ssl")->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(3);
BENCHMARK(BM_ConnectOurs)->Name("Connect/ours")->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(100);
// One iteration is enough: the command itself connects repeatedly for three seconds and yields an
// average.
BENCHMARK(BM_ConnectOpensslSTime)->Name("Connect/openssl_s_time")->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(1);
