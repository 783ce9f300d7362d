// The image cache's hit path beside an std::unordered_map + std::list LRU under an
// std::mutex ("CacheHit/ours", "CacheHit/std"), and a full load of a 1,200-entry skin
// package beside listing it with libzip ("SkinLoad/ours", "SkinLoad/libzip"), and the same
// for the built-in skin, whose full load also opens the style's fonts
// ("BuiltInSkinLoad/ours", "BuiltInSkinLoad/libzip").

#include "../tests/skin/SkinTree.h"

#include "os/io/DeviceRoot.h"
#include "os/sys/Screen.h"
#include "skin/SkinPackage.h"
#include "skin/SkinStyle.h"
#include "skin/images/ImageCache.h"
#include "skin/text/Font.h"

#include <benchmark/benchmark.h>
#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace {

// Sets up equal work for each pair and times it. Both caches are filled with the same box keys
// before timing and then read in the same scattered order. The skin cases share one package, built
// on first use in a temporary folder that becomes the device root, so our loader opens it by
// device path and libzip by the host path of the same file. Each of our loads ends by releasing
// the current style, so the next starts without it.
constexpr uint32_t kKeys = 200;

std::vector<ImageKey> boxKeys()
{
    std::vector<ImageKey> keys;
    for (uint32_t i = 0; i < kKeys; ++i) {
        ImageKey key;
        // Opaque, with i in the lowest byte, so the fill alone makes each key distinct: key 199 is
        // 0xFF0000C7. More than 256 keys would spill into the next byte, still without duplicates.
        uint32_t fill = 0xFF000000u | i, none = 0;
        ImageKey::initRoundedBox(key, ImageSize{8, 8}, fill, none, none, 0, 2, 15, none, 0);
        keys.push_back(key);
    }
    return keys;
}

void CacheHitOurs(benchmark::State& state)
{
    os::Screen::setSize(480, 800);
    ImageCache cache;
    std::vector<ImageKey> keys = boxKeys();
    // The first lookup of each key creates its picture, leaving the timed loop to measure hits.
    for (const ImageKey& key : keys)
        cache.get(key);
    uint32_t i = 0;
    for (auto _ : state) {
        ImageRef picture = cache.get(keys[i]);
        benchmark::DoNotOptimize(picture.get());
        picture.release();
        // 37 and 200 share no factor, so the walk (0, 37, 74, 111, 148, 185, 22, ...) visits all
        // 200 keys before repeating.
        i = (i + 37) % kKeys;
    }
}

// Uses the key's own hash function, so the standard map gets no weaker hash of its own.
struct KeyHash {
    size_t operator()(const ImageKey& key) const { return ImageKey::hash(key); }
};

struct Picture {
    // 64 pixels match the 8 x 8 boxes of boxKeys.
    std::vector<uint32_t> pixels = std::vector<uint32_t>(64);
};

// The usual LRU: a map to list positions, the list in order of use, one mutex.
class StdLru {
public:
    std::shared_ptr<Picture> get(const ImageKey& key)
    {
        // Held for the whole call, so the list and the index change together: each list node has
        // exactly one index entry.
        std::lock_guard<std::mutex> lock(m_mutex);
        auto found = m_index.find(key);
        if (found != m_index.end()) {
            // splice relinks the node without copying it, and iterators stay valid, so the index
            // entry needs no update.
            m_entries.splice(m_entries.begin(), m_entries, found->second);
            return found->second->second;
        }
        // The limit equals the number of keys, so this benchmark fills the cache without evicting.
        if (m_entries.size() >= kKeys) {
            // The index entry goes first, because its key is read from the list node that pop_back
            // destroys.
            m_index.erase(m_entries.back().first);
            m_entries.pop_back();
        }
        m_entries.emplace_front(key, std::make_shared<Picture>());
        m_index[key] = m_entries.begin();
        // The returned shared_ptr keeps the picture alive even if its entry is evicted later.
        return m_entries.front().second;
    }

private:
    using Entries = std::list<std::pair<ImageKey, std::shared_ptr<Picture>>>;
    std::mutex m_mutex;
    Entries m_entries;
    std::unordered_map<ImageKey, Entries::iterator, KeyHash> m_index;
};

void CacheHitStd(benchmark::State& state)
{
    StdLru cache;
    std::vector<ImageKey> keys = boxKeys();
    for (const ImageKey& key : keys)
        cache.get(key);
    uint32_t i = 0;
    for (auto _ : state) {
        std::shared_ptr<Picture> picture = cache.get(keys[i]);
        benchmark::DoNotOptimize(picture.get());
        picture.reset();
        i = (i + 37) % kKeys;
    }
}

// A complete package of about 1,200 entries in a device root, made once.
struct Package {
    Package()
    {
        char folder[] = "/tmp/kestrun-bench-skin-XXXXXX";
        if (!::mkdtemp(folder))
            std::abort();
        root = folder;
        SkinTree tree(root / "tree");
        // The folder name corresponds to the ScreenKey{480, 800, 254} that the load benchmarks
        // pass.
        tree.complete("480x800x254");
        for (int n = 1; n <= 40; ++n)
            tree.picture("480x800x254/wp" + std::to_string(n) + ".png");
        // Without a package there is nothing to measure, so a failed setup ends the process.
        if (!tree.zip(root / "skin.qs2"))
            std::abort();
        if (!os::setDeviceRoot(root.string()))
            std::abort();
    }
    ~Package()
    {
        std::error_code ignored;
        // The error_code overload reports failure instead of throwing, which would terminate the
        // process from a destructor.
        std::filesystem::remove_all(root, ignored);
    }
    std::filesystem::path root;
};

Package& package()
{
    // Built on the first call and destroyed at normal process exit, which removes the temporary
    // folder.
    static Package made;
    return made;
}

void SkinLoadOurs(benchmark::State& state)
{
    package();
    for (auto _ : state) {
        // A new object each time, so no index is carried over from the previous load.
        SkinPackage skin(nullptr);
        int32_t result = skin.load(os::Path(os::String(u"\\skin.qs2")), ScreenKey{480, 800, 254}, false);
        if (result != SkinPackage::loaded)
            state.SkipWithError("the package did not load");
        SkinStyle::releaseCurrent();
    }
}

// The built-in skin copied into the package's device root once.
const char* const builtInName = "builtin.qs2";

void builtInPackage()
{
    std::error_code ignored;
    // Overwriting lets this be called repeatedly: two benchmarks use it, and the library may run a
    // function several times to settle its iteration count. A copy error is not reported here but
    // shows when the package is opened.
    std::filesystem::copy_file(KESTRUN_BUILT_IN_SKIN, package().root / builtInName,
                               std::filesystem::copy_options::overwrite_existing, ignored);
}

void BuiltInSkinLoadOurs(benchmark::State& state)
{
    builtInPackage();
    os::Screen::setSize(480, 800);
    for (auto _ : state) {
        // Index, required check, style text, and the fonts of the style opened.
        SkinPackage skin(nullptr);
        int32_t result = skin.load(os::Path(os::String(u"\\builtin.qs2")), ScreenKey{480, 800, 254}, false);
        // The order matters: the style is checked for null before its font is asked for a line
        // height.
        if (result != SkinPackage::loaded || !SkinStyle::current() || SkinStyle::current()->font(4)->lineHeight() <= 0)
            state.SkipWithError("the built-in skin did not load");
        SkinStyle::releaseCurrent();
    }
    state.counters["bytes"] = double(std::filesystem::file_size(KESTRUN_BUILT_IN_SKIN));
}

void listWithLibzip(benchmark::State& state, const std::string& path)
{
    for (auto _ : state) {
        int error = 0;
        // Reopened each iteration, so the archive's directory is read every time, as in our load.
        zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
        if (!archive) {
            state.SkipWithError("libzip did not open the package");
            break;
        }
        zip_int64_t count = zip_get_num_entries(archive, 0);
        size_t total = 0;
        for (zip_int64_t i = 0; i < count; ++i)
            if (const char* name = zip_get_name(archive, zip_uint64_t(i), 0))
                total += std::strlen(name);
        benchmark::DoNotOptimize(total);
        // Closes the archive without writing anything back.
        zip_discard(archive);
    }
}

void SkinLoadLibzip(benchmark::State& state)
{
    listWithLibzip(state, (package().root / "skin.qs2").string());
}

void BuiltInSkinLoadLibzip(benchmark::State& state)
{
    builtInPackage();
    listWithLibzip(state, (package().root / builtInName).string());
}

BENCHMARK(CacheHitOurs)->Name("CacheHit/ours");
BENCHMARK(CacheHitStd)->Name("CacheHit/std");
BENCHMARK(SkinLoadOurs)->Name("SkinLoad/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(SkinLoadLibzip)->Name("SkinLoad/libzip")->Unit(benchmark::kMillisecond);
BENCHMARK(BuiltInSkinLoadOurs)->Name("BuiltInSkinLoad/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BuiltInSkinLoadLibzip)->Name("BuiltInSkinLoad/libzip")->Unit(benchmark::kMillisecond);

}
