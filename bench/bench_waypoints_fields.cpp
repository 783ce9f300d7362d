// The dashboard's field feeding and the waypoint file's save:
// - FieldUpdate: updateDataFields over 120 registered providers per fix, against a plain
//   table of std::function making the same 120 calls (the time per iteration is the time
//   per fix, against the goal of 50 us);
// - WaypointSave: WaypointStore::save of 10,000 waypoints (the guarded atomic replace with
//   its fsync), against python3 writing the same bytes with os.fsync and a rename (the
//   interpreter's start timed alone is taken off).
#include "exchange/WaypointStore.h"
#include "gps/GpsFix.h"
#include "os/io/DeviceRoot.h"
#include "os/io/FileSystem.h"
#include "screens/DataFields.h"
#include "ui/DataFolders.h"
#include "support/NullDataFolders.h"
#include "ui/settings/Settings.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int kFields = 120;
constexpr int kWaypoints = 10000;

// Does as little as possible per call, one addition, so that the measured time is mostly the cost
// of reaching the providers.
class SumProvider : public DataFieldProvider {
public:
    explicit SumProvider(double* sink) : m_sink(sink) {}
    void onGpsUpdate(const TimedGpsFix& fix) override { *m_sink += fix.fix.speed; }
    void valueText(os::String&, os::String&, const UnitOptions&) override {}

private:
    // Not owned and shared by all providers of a benchmark, so the variable must outlive them.
    // Each benchmark declares it before it creates any provider.
    double* m_sink;
};

// Returns "field0" to "field119" as pointers that stay valid for the whole program. The list is
// filled completely before the first pointer is handed out; growing it later could move the
// strings and leave earlier pointers dangling.
const char16_t* fieldId(int i)
{
    static std::vector<std::u16string> ids;
    if (ids.empty()) {
        for (int n = 0; n < kFields; ++n) {
            std::string id = "field" + std::to_string(n);
            ids.emplace_back(id.begin(), id.end());
        }
    }
    return ids[size_t(i)].c_str();
}

// The order is fixed: create the fields, register the providers, feed the fixes, destroy the
// fields. The library may call this function several times while it looks for an iteration count,
// so each call has to set up and tear down completely.
void FieldUpdate_ours(benchmark::State& state)
{
    double sink = 0;
    createDataFields(Settings::instance());
    // The second argument cycles through 0 to 13, which gives the first eight values nine
    // providers and the others eight. The last argument is true for every fifth provider, 24 in
    // all.
    for (int i = 0; i < kFields; ++i)
        registerDataField(new SumProvider(&sink), uint32_t(i % 14), fieldId(i), StaticText{u"f", nullptr},
            StaticText{}, false, i % 5 == 0);
    TimedGpsFix fix;
    // The flags mark position and speed as present, to go with the speed set on the next line.
    fix.fix.flags = GpsFix::PositionValid | GpsFix::SpeedValid;
    fix.fix.speed = 1.0f;
    for (auto _ : state) {
        updateDataFields(fix);
        benchmark::DoNotOptimize(sink);
    }
    destroyDataFields();
}

// Same providers and same fix, but reached through a vector of function objects, which sets a
// lower bound for plain indirect calls.
void FieldUpdate_std(benchmark::State& state)
{
    double sink = 0;
    std::vector<std::function<void(const TimedGpsFix&)>> table;
    // Kept beside the table because the lambdas hold bare pointers; the providers are deleted
    // through this vector after the loop.
    std::vector<SumProvider*> providers;
    for (int i = 0; i < kFields; ++i) {
        providers.push_back(new SumProvider(&sink));
        DataFieldProvider* p = providers.back();
        table.push_back([p](const TimedGpsFix& fix) { p->onGpsUpdate(fix); });
    }
    TimedGpsFix fix;
    fix.fix.flags = GpsFix::PositionValid | GpsFix::SpeedValid;
    fix.fix.speed = 1.0f;
    for (auto _ : state) {
        for (auto& call : table)
            call(fix);
        benchmark::DoNotOptimize(sink);
    }
    for (SumProvider* p : providers)
        delete p;
}

class BenchFolders : public NullDataFolders {
public:
    // The device path of the GPS folder that SaveFixture creates below its temporary root.
    os::Path gpsDataFolder() override { return os::Path(os::String(u"\\GPS")); }
};

// Prepares a folder of its own, fills a store with the waypoints and keeps a copy of the saved
// file, so that both save benchmarks write the same bytes.
struct SaveFixture {
    SaveFixture()
    {
        // A writable array and not a pointer to a literal, because mkdtemp replaces the six X
        // characters in place. The name is copied into root only after that.
        char folder[] = "/tmp/kestrun-bench-wpts-XXXXXX";
        if (!::mkdtemp(folder))
            std::abort();
        root = folder;
        std::filesystem::create_directories(root + "/GPS");
        if (!os::setDeviceRoot(root))
            std::abort();
        // The folders and the device root must be set before the first save, which needs them to
        // find its file.
        store.setFolders(&folders);
        for (int i = 0; i < kWaypoints; ++i) {
            const os::String name = os::String::format(u"Waypoint %d", i);
            // The day is 1 + i % 28, so it is valid in any month. The largest coordinate is
            // 9,999,000, well within 32 bits.
            store.create({i * 1000, -i * 700}, os::DateTime(2024, 1, 1 + i % 28, 8, 0, i % 60, 0, true), float(i),
                true, name.c_str(), u"a waypoint of the benchmark", true);
        }
        // This first save is not timed. It produces the file that is copied to expected.bin as the
        // input of the Python side.
        store.save();
        std::filesystem::copy_file(root + "/GPS/DataWpts.02.bin", root + "/expected.bin");
    }
    // The fixture is a static object, so the folder is removed when the program ends.
    ~SaveFixture() { std::filesystem::remove_all(root); }
    std::string root;
    // Declared before the store, which is given a pointer to it: members are destroyed in reverse
    // order, so the store goes first.
    BenchFolders folders;
    WaypointStore store;
};

SaveFixture& saveFixture()
{
    static SaveFixture fixture;
    return fixture;
}

// The fixture is fetched before the loop, so filling the store is not part of the time.
void WaypointSave_ours(benchmark::State& state)
{
    SaveFixture& f = saveFixture();
    for (auto _ : state)
        f.store.save();
}

// Runs a shell command and returns its wall time, shell included. The steady clock is not affected
// by changes of the system time, and a command that fails ends the benchmark run.
double seconds(const std::string& command)
{
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0)
        std::abort();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void WaypointSave_python(benchmark::State& state)
{
    SaveFixture& f = saveFixture();
    // Writes a temporary file, syncs it, renames it over the target and then syncs the folder, so
    // that the rename itself reaches the disk too.
    const std::string script = "import os,sys; d=open(sys.argv[1],'rb').read(); t=sys.argv[2]+'.tmp'; "
                               "o=open(t,'wb'); o.write(d); o.flush(); os.fsync(o.fileno()); o.close(); "
                               "os.replace(t, sys.argv[2]); "
                               "fd=os.open(os.path.dirname(sys.argv[2]), os.O_RDONLY); os.fsync(fd); os.close(fd)";
    // The script is passed to the shell in double quotes, so it may use only single quotes inside
    // and no characters that the shell expands there.
    const std::string command = "/usr/bin/python3 -c \"" + script + "\" " + f.root + "/expected.bin " + f.root +
        "/GPS/peer.bin";
    const std::string startOnly = "/usr/bin/python3 -c \"import os,sys\"";
    for (auto _ : state) {
        const double whole = seconds(command);
        const double start = seconds(startOnly);
        // Takes off the interpreter's start: 30 ms in total and 20 ms for the start alone give 10
        // ms. If noise makes the start the longer one, the whole time is reported, so the result
        // never becomes zero or negative.
        state.SetIterationTime(whole > start ? whole - start : whole);
    }
}

}  // namespace

BENCHMARK(FieldUpdate_ours)->Name("FieldUpdate/ours");
BENCHMARK(FieldUpdate_std)->Name("FieldUpdate/std");
// Saving spends much of its time waiting for the disk, which CPU time would not show.
BENCHMARK(WaypointSave_ours)->Name("WaypointSave/ours")->UseRealTime()->Unit(benchmark::kMillisecond);
// Manual time makes the library use the value given to SetIterationTime instead of its own clock,
// which would include the second interpreter start.
BENCHMARK(WaypointSave_python)->Name("WaypointSave/python")->UseManualTime()->Unit(benchmark::kMillisecond);
