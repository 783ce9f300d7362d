// The main of every benchmark program: the console report, then one "ratio" line per pair
// of runs, time ours / time peer (below 1 = ours faster).
//
// Runs pair by name: "<Case>/ours[/args]" with "<Case>/<peer>[/args]", the peer's name
// differing only in the component where ours has "ours". Single-threaded runs compare CPU
// time; runs timed by real or manual time compare that time, and the line names which. With repetitions the mean
// is compared. A run that reports its own "ratio" counter has that counter printed too.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <ostream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::vector<std::string> split(const std::string& name)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t slash = name.find('/', start);
        parts.push_back(name.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos)
            return parts;
        start = slash + 1;
    }
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Colours only on a terminal, so that a piped report reads as plain text.
    RatioReporter() : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred)
                continue;
            const bool aggregate = run.run_type == Run::RT_Aggregate;
            if (aggregate && run.aggregate_name != "mean")
                continue;
            std::string name = run.run_name.function_name;
            if (!run.run_name.args.empty())
                name += "/" + run.run_name.args;
            const bool realTime = !run.run_name.time_type.empty();
            Entry& entry = m_entries[name];
            // The mean outranks single repetitions; among repetitions the last counts.
            if (entry.fromMean && !aggregate)
                continue;
            entry.time = realTime ? run.GetAdjustedRealTime() : run.GetAdjustedCPUTime();
            entry.fromMean = aggregate;
            // Manual time is whatever clock the run timed itself with (its label says which).
            entry.clock = !realTime ? "cpu" : run.run_name.time_type == "manual_time" ? "manual" : "real";
            auto counter = run.counters.find("ratio");
            if (counter != run.counters.end())
                entry.ownRatio = counter->second.value;
            if (m_order.empty() || m_order.back() != name) {
                bool seen = false;
                for (const std::string& known : m_order)
                    seen = seen || known == name;
                if (!seen)
                    m_order.push_back(name);
            }
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        for (const std::string& name : m_order) {
            const Entry& ours = m_entries[name];
            if (ours.ownRatio >= 0)
                line("ratio %-44s %8.3f  (its own ratio counter)\n", name.c_str(), ours.ownRatio);
            const std::vector<std::string> parts = split(name);
            for (size_t i = 0; i < parts.size(); ++i) {
                if (parts[i] != "ours")
                    continue;
                for (const std::string& other : m_order) {
                    const std::vector<std::string> peer = split(other);
                    if (other == name || peer.size() != parts.size() || peer[i] == "ours")
                        continue;
                    bool same = true;
                    for (size_t k = 0; k < parts.size() && same; ++k)
                        same = k == i || peer[k] == parts[k];
                    const Entry& theirs = m_entries[other];
                    if (!same || theirs.time <= 0)
                        continue;
                    std::string key;
                    for (size_t k = 0; k < parts.size(); ++k) {
                        if (k != i)
                            key += (key.empty() ? "" : "/") + parts[k];
                    }
                    line("ratio %-44s %8.3f  (ours / %s, %s time)\n", key.c_str(), ours.time / theirs.time,
                         peer[i].c_str(), ours.clock);
                }
            }
        }
        GetOutputStream().flush();
    }

private:
    // One line on the console report's own stream, after what it has written.
    template <typename... Args>
    void line(const char* format, Args... args)
    {
        char text[256];
        std::snprintf(text, sizeof text, format, args...);
        GetOutputStream() << text;
    }

    struct Entry {
        double time = 0;
        bool fromMean = false;
        const char* clock = "cpu";
        double ownRatio = -1;
    };
    std::map<std::string, Entry> m_entries;
    std::vector<std::string> m_order;
};

}

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
